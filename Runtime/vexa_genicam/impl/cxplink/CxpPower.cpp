// Power over CoaXPress: switches the power of selected ports and waits only when the
// power-enable register actually changed.
#include "StatusCodes.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kOk;

// Level 2 record whose key part carries the board description and, when maskText is not empty,
// ",port-mask=" + maskText.
void CxpController::PowerRecord(const std::string& maskText, const std::string& message) {
  // The key-part lambda appends the mask only when one is given, so a record passed an empty
  // maskText shows the board description alone.
  LogWithPairs(
      GetLogger(), 2,
      [&] {
        std::string pairs = BoardLogPrefix(GetHalDevice());
        if (!maskText.empty()) pairs += ",port-mask=" + maskText;
        return pairs;
      },
      [&] { return message; });
}

int CxpController::PowerOn(uint32_t portMask) {
  // The settle sleep below happens while this recursive lock is held, so any other call that takes
  // lock_ waits for the power-up time as well.
  RecursiveLockGuard guard(lock_);
  PowerRecord(std::to_string(portMask), "Enabling power over CXP");
  const CxpControllerImpl::PowerChange change = Firmware().EnablePortPower(portMask);
  if (change.status != kOk) {
    Record(5, [&] { return "Switching power over CXP failed: " + std::to_string(change.status); });
  } else if (change.changed) {
    // Logs the mask as it is after the switch, not the mask that was requested.
    PowerRecord(std::to_string(change.newMask), "Power state changed; waiting " +
                                                    std::to_string(settings_.waitAfterPowerupMs) +
                                                    " ms for camera(s) to power up");
    SleepMs(settings_.waitAfterPowerupMs);
  } else {
    // An unchanged power-up is logged without a mask, while the unchanged power-down below logs
    // the requested mask.
    PowerRecord("", "Power state unchanged");
  }
  // The firmware status is returned as it is; the wait never changes it.
  return change.status;
}

int CxpController::PowerOff(uint32_t portMask) {
  RecursiveLockGuard guard(lock_);
  PowerRecord(std::to_string(portMask), "Disabling power over CXP");
  const CxpControllerImpl::PowerChange change = Firmware().DisablePortPower(portMask);
  if (change.status != kOk) {
    Record(5, [&] { return "Switching power over CXP failed: " + std::to_string(change.status); });
  } else if (change.changed) {
    PowerRecord(std::to_string(change.newMask), "Power state changed; waiting " +
                                                    std::to_string(settings_.waitAfterPowerdownMs) +
                                                    " ms after camera(s) power down");
    // The power-down wait uses its own setting, separate from the power-up wait.
    SleepMs(settings_.waitAfterPowerdownMs);
  } else {
    PowerRecord(std::to_string(portMask), "Power state unchanged");
  }
  return change.status;
}

}  // namespace vexa::genicam
