#include "capi/ExportGuard.h"

#include <string>

#include "capi/ApiTrace.h"

namespace vexa::genicam::capi {

void LogExceptionAtExport(const char* what) noexcept {
  try {
    LogFailure(what != nullptr ? (std::string("Exception: ") + what).c_str() : "Exception");
  } catch (...) {
    // Out of memory even for the line: the code alone reports it.
  }
}

}  // namespace vexa::genicam::capi
