// The simulated camera's GenICam description: the XML text compiled into the library and
// the zip archive the camera serves from its memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_sim::cxp {

// The description XML as written in camera/VexaSimCxpCamera.xml.
std::string CameraDescriptionXml();
// File name inside the archive and in the "Local:" URL.
const char* CameraDescriptionFileName();  // "VexaSimCxpCamera.zip"
// The zip archive holding the XML (deflated), built once.
const std::vector<uint8_t>& CameraDescriptionZip();

}  // namespace vexa_sim::cxp
