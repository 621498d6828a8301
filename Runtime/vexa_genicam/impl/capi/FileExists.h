#pragma once

namespace vexa::genicam::capi {

// True when path is not null and the file it names opens for reading (a link counts by what it
// points to).
bool FileExists(const char* path);

}  // namespace vexa::genicam::capi
