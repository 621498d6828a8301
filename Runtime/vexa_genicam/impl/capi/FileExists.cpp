#include "capi/FileExists.h"

#include <cstdio>

namespace vexa::genicam::capi {

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace vexa::genicam::capi
