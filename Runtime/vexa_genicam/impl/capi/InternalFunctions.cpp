// Vgc_callInternalFunction: numbered service operations outside the regular interface. They
// write no log records and take no use count of the library.
#include <cstdint>

#include "capi/ExportGuard.h"
#include "capi/MdioBridge.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"

namespace {

using vexa::genicam::capi::GuardExport;
using vexa::genicam::capi::MdioBridge;

constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;

// Function 1: resets the Ethernet PHYs of the selected camera ports of a board, which it
// opens on a frame-grabber record of its own.
int32_t ResetPhyOverMdio(void* argument) {
  const auto* arguments = static_cast<const ResetPhyArguments*>(argument);
  if (arguments == nullptr) return kFailed;
  MdioBridge bridge;
  if (!bridge.Open(arguments->boardIndex)) return kFailed;
  return bridge.ResetPhys(arguments->portMask) ? kOk : kFailed;
}

// Function 3: switches the connection trace of the board's link controller.
int32_t SetControllerSignal(void* argument) {
  const auto* arguments = static_cast<const ConnectionTraceArguments*>(argument);
  if (arguments == nullptr || arguments->board == nullptr) return kFailed;
  const vexa::genicam::SharedHold entry(arguments->board->EntryLock());
  arguments->board->Controls().SetConnectionTrace(arguments->enable != 0);
  return kOk;
}

struct InternalFunction {
  int32_t id;
  int32_t (*run)(void* argument);
};

constexpr InternalFunction kInternalFunctions[] = {{1, &ResetPhyOverMdio},
                                                   {3, &SetControllerSignal}};

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_callInternalFunction(int32_t functionId, void* argument,
                                                       void* /*reserved*/) {
  return GuardExport(__func__, [&]() -> int32_t {
    for (const InternalFunction& function : kInternalFunctions) {
      if (function.id != functionId) continue;
      try {
        return function.run(argument);
      } catch (...) {
        return kFailed;
      }
    }
    return kFailed;
  });
}
