/*
 * Turns a caught exception into a status: an InterProcessLockError gives kBoardLockUnusable, every
 * other exception the given fallback.
 */
#include "ExceptionStatus.h"

#include "vexa/templates/platform/InterProcessLock.h"

namespace vexa::genicam::status {

int32_t OfException(const std::exception& error, int32_t otherwise) {
  return dynamic_cast<const templates::platform::InterProcessLockError*>(&error) != nullptr
             ? kBoardLockUnusable
             : otherwise;
}

}  // namespace vexa::genicam::status
