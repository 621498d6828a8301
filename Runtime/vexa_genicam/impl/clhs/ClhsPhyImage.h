// The register image of the external PHYs of the Camera Link HS MDIO board: 280 words for
// 1.0xCC00 to 1.0xCD17, device data of the PHY that the installation provides in a text file
// beside the design profiles (<installation>/bin/designs/clhs_x2_phy.image). The file holds one
// word per line in hexadecimal ("0x20C5"); "#" starts a comment.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vexa::genicam::clhs {

constexpr size_t kPhyImageWords = 280;

// Where the installation keeps the image; empty when no installation directory is known.
std::string PhyImagePath();

// Reads and checks the image file: exactly 280 words of 16 bits, the known first four and last
// six words in place. True with *words filled; false with *why telling what is wrong.
bool LoadPhyImage(const std::string& path, std::vector<uint16_t>* words, std::string* why);
// The same check over the file's text.
bool ParsePhyImage(std::istream& text, std::vector<uint16_t>* words, std::string* why);

}  // namespace vexa::genicam::clhs
