#pragma once

namespace vexa::genicam::capi {

// True when path is not null and the file opens for reading.
bool FileExists(const char* path);

}  // namespace vexa::genicam::capi
