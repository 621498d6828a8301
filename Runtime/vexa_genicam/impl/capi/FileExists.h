#pragma once

namespace vexa::genicam::capi {

// True when path is not null and names an existing entry of the file system (a link counts
// by what it points to; a file that cannot be read is left to the loader to report).
bool FileExists(const char* path);

}  // namespace vexa::genicam::capi
