#include "capi/FileExists.h"

#include <filesystem>
#include <system_error>

namespace vexa::genicam::capi {

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace vexa::genicam::capi
