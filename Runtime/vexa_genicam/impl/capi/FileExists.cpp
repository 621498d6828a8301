/*
 * Answers whether a path names a file that opens for reading.
 */
#include "capi/FileExists.h"

#include <fstream>

namespace vexa::genicam::capi {

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  return std::ifstream(path).is_open();
}

}  // namespace vexa::genicam::capi
