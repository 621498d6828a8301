// The start-up resolver of the operator ids: asks grabcore once for the id of every operator
// path, in the list's order, and keeps each answer in its slot.
#include "FgFkWrapperImpl.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::wrapper {

using tools::logging::kLevelWarning;
using tools::logging::Logger;
using tools::logging::ThreadRecord;

void FgFkWrapperImpl::resolveOperatorIds() {
  for (std::size_t slot = 0; slot < kOperatorPathCount; ++slot) {
    const char* path = kOperatorPathNames[slot];
    const std::int32_t id = resolveOperatorId(path);
    operatorIds_.ids[slot] = id;
    if (id > 0) continue;
    Logger* logger = getLogger();
    if (logger->IsEnabled(kLevelWarning)) {
      const std::string text =
          ThreadRecord(std::string("cannot retrieve FK id for FK parameter: '") + path + "'");
      logger->Log(kLevelWarning, text.c_str(), 0, 0);
    }
  }
}

}  // namespace vexa::wrapper
