// Camera power and the board event callback: Vgc_powerSwitch, Vgc_powerSwitchExt,
// Vgc_RegisterEventCallback.
#include <string>

#include "BoardPorts.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "model/VGCBoardInterface.h"

namespace {

using namespace vexa::genicam::capi;
namespace status = vexa::genicam::status;

// The command of Vgc_powerSwitch: off, then on again.
constexpr uint32_t kPowerCycle = 2;

// Checks mask and board (the mask first) and hands the command to the board's controller: 0,
// -1208 a mask that names none of the board's ports, or the code of a switch the hardware
// refused.
int32_t SwitchPower(VgcBoardHandle* board, uint32_t portMask, uint32_t command,
                    const ApiArgumentFormatter& args) {
  if (portMask == 0) {
    LogFailure(args, "Invalid Port Mask ");
    return status::kInvalidPortMask;
  }
  if (board == nullptr) {
    LogFailure(args, "Invalid board handle");
    return status::kInvalidBoard;
  }
  const vexa::genicam::SharedHold entry(board->EntryLock());
  const int32_t result = board->Controls().PowerControl(portMask, command);
  if (result == status::kInvalidPortMask) {
    auto* controller = board->GetController();
    const uint32_t ports = controller != nullptr ? controller->GetPortCount() : 0;
    LogFailureWith(args, [&] {
      return "Invalid port mask " + vexa::genicam::PortMaskText(portMask) +
             ": it names none of the board's " + vexa::genicam::BoardPortsText(ports);
    });
  }
  return result;
}

ApiArgumentFormatter PowerArgumentText(VgcBoardHandle* const& board, const uint32_t& portMask) {
  return [&board, &portMask] {
    return ",port-mask=" + std::to_string(portMask) + FormatHandle(kBoardHandleType, board);
  };
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_powerSwitch(VgcBoardHandle* board, uint32_t portMask) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = PowerArgumentText(board, portMask);
    VGC_TRACE_CALL(trace, "Vgc_powerSwitch", args);
    return trace.Return(SwitchPower(board, portMask, kPowerCycle, args));
  });
}

extern "C" VGC_EXPORT int32_t Vgc_powerSwitchExt(VgcBoardHandle* board, uint32_t portMask,
                                                 uint32_t command) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = PowerArgumentText(board, portMask);
    VGC_TRACE_CALL(trace, "Vgc_powerSwitchExt", args,
                   [&] { return "Command: " + std::to_string(command); });
    return trace.Return(SwitchPower(board, portMask, command, args));
  });
}

// Takes no entry lock: it may wait for the board's running callback, which may scan the board.
extern "C" VGC_EXPORT int32_t Vgc_RegisterEventCallback(VgcBoardHandle* board,
                                                        VgcEventCallback callback, void* userData) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) return status::kInvalidBoard;
    board->RegisterEventCallback(callback, userData);
    return status::kOk;
  });
}
