// The common step of every operator accessor: one grabcore call with the operator id that the
// resolver found for the accessor's path.
#include <string>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::wrapper {

using tools::logging::kLevelError;
using tools::logging::Logger;
using tools::logging::ThreadRecord;

void FgFkWrapperImpl::readOperator(OperatorSlot slot, const char* path, void* value,
                                   std::uint32_t dma, std::int32_t type, bool throwOnError) {
  // A null buffer is rejected before the id is looked up: it is thrown as kInvalidArgument or
  // silently ignored.
  if (value == nullptr) {
    if (throwOnError) throw kInvalidArgument;
    return;
  }
  const std::int32_t id = operatorIds_[slot];
  const std::int32_t result = forwardGetParameterWithType(id, value, dma, type);
  // Any nonzero grabcore result counts as failure and goes to reportOperatorFailure with the id
  // that was used.
  if (result != 0) reportOperatorFailure(false, path, id, result, throwOnError);
}

void FgFkWrapperImpl::writeOperator(OperatorSlot slot, const char* path, const void* value,
                                    std::uint32_t dma, std::int32_t type, bool throwOnError) {
  if (value == nullptr) {
    if (throwOnError) throw kInvalidArgument;
    return;
  }
  const std::int32_t id = operatorIds_[slot];
  // Goes through writeDesign rather than the plain setter, so while a parameter change is
  // recording, the former value is read and kept for undo.
  const std::int32_t result = writeDesign(id, value, dma, type);
  if (result != 0) reportOperatorFailure(true, path, id, result, throwOnError);
}

void FgFkWrapperImpl::reportOperatorFailure(bool isSetter, const char* path, std::int32_t id,
                                            std::int32_t result, bool throwOnError) {
  Logger* logger = getLogger();
  // The message text is built only when error logging is on.
  if (logger->IsEnabled(kLevelError)) {
    const std::string text = ThreadRecord(
        std::string(isSetter ? "Setting" : "Getting") + " FK parameter '" + path +
        "' (ID: " + std::to_string(id) + ") failed: result = " + std::to_string(result));
    logger->Log(kLevelError, text.c_str(), 0, 0);
  }
  // The grabcore result itself is thrown, as an int32_t, after the log.
  if (throwOnError) throw result;
}

}  // namespace vexa::wrapper
