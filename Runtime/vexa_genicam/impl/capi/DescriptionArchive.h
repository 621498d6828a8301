// GenICam description files may come zipped, from a camera or from disk: a ZIP archive whose
// first entry is the description.
#pragma once

#include "formats/ZipArchive.h"

namespace vexa::genicam::capi {

// True when the bytes begin with the signature of a ZIP local file header.
bool IsZipArchive(const vexa::core::ManagedDataArray& file);

// The first entry of the archive (its bytes and a closing zero byte), or null when the archive
// lists no entries or its first entry cannot be extracted.
vexa::core::ManagedDataArrayPtr ExtractDescription(const vexa::core::ManagedDataArrayPtr& archive);

}  // namespace vexa::genicam::capi
