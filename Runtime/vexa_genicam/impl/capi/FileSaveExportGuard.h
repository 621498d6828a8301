// The outermost frame of an export that saves one of the board's files (a low-level link
// profile): as GuardExport, but memory that runs out is a file not written.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "capi/ExportGuard.h"
#include "formats/TextFileSave.h"

namespace vexa::genicam::capi {

// Runs the body of the export named `call`, which saves a file of kind `what` (as its records
// name it) at `path` once the body has checked its arguments: as GuardExport, but memory that
// runs out answers -1006 with the one record of a file not saved (NotSavedForMemory), the earlier
// file as it was.
template <typename Body>
int32_t GuardFileSaveExport(const char* call, const char* what, const char* path,
                            Body&& body) noexcept {
  return GuardExport(call, [&]() -> int32_t {
    try {
      return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
      return NotSavedForMemory(what, path);
    }
  });
}

}  // namespace vexa::genicam::capi
