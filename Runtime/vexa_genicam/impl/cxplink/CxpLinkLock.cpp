// Speed detection and link locking: transceivers set to a bit rate, lock awaited, the camera
// behind each locked link checked through its Standard register, link-health baseline renewed.
#include <vector>

#include "StatusCodes.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kLinkNotUp;
using status::kLinkTimeout;
using status::kLockRetry;
using status::kNoCamera;
using status::kOk;

namespace {

// Number of full reset, bit-rate and lock-wait sequences tried; a further sequence runs only while
// WaitForLinkLock returns kLockRetry.
constexpr int kLockAttempts = 3;
// Pause between letting the control cores of the locked links run and reading the Standard
// register of their cameras.
constexpr uint32_t kMagicSettleMs = 2;
// Rates at or above this value (10000 and 12500 here) form one group and all lower rates another;
// a change between the groups lengthens the pause between the uplink and downlink settings.
constexpr uint32_t kHighRateThreshold = 10000;

// Candidate list: `preferred` first (when not 0), then `rates` without its first repetition of
// `preferred`.
std::vector<uint32_t> Candidates(uint32_t preferred, const std::vector<uint32_t>& rates) {
  std::vector<uint32_t> out;
  if (preferred != 0) out.push_back(preferred);
  // With no preferred rate nothing is skipped. Example: preferred 5000 and rates {6250, 5000,
  // 2500} give {5000, 6250, 2500}; a preferred rate absent from `rates` is only put in front.
  bool removed = preferred == 0;
  for (uint32_t rate : rates) {
    if (!removed && rate == preferred) {
      removed = true;
      continue;
    }
    out.push_back(rate);
  }
  return out;
}

}  // namespace

// With `lockedMask` given, a partial lock succeeds and reports its ports, and no locked port gives
// kLinkTimeout; without it, every port of `portMask` must lock. `waitMs` is the least pause
// between the uplink and downlink bit-rate settings.
int CxpController::LockLinksAtSpeed(uint32_t portMask, uint32_t speed, uint32_t* lockedMask,
                                    uint32_t waitMs) {
  // The whole relock under the link locks of its ports, which the link-health check of each
  // port takes too: the board's monitoring thread waits for the renewed baseline instead of
  // judging a link that is being brought up, or reading a baseline half written. The links of
  // other ports, and the register accesses of their cameras, are not held up.
  const LinkHold hold(*this, portMask);
  // Control cores are addressed by applet port bits, while transceivers and link masks use
  // physical port bits.
  const uint32_t appletMask = MapPhysicalMaskToApplet(portMask);
  uint32_t locked = 0;
  uint32_t pause = waitMs;
  if (IsHighSpeedBoard()) {
    const uint32_t portCount = impl_->GetPortCount();
    for (uint32_t port = 0; port < portCount; ++port) {
      if ((portMask & (1u << port)) == 0) continue;
      const uint32_t current = GetDownlinkSpeed(port);
      // An unknown current rate (0) or a move across the threshold, as from 6250 to 12500, raises
      // the pause to at least the configured uplink-change wait.
      if (current == 0 || (current >= kHighRateThreshold) != (speed >= kHighRateThreshold)) {
        pause = std::max(pause, settings_.waitAfterUplinkSpeedChangedMs);
      }
    }
  }

  int status = kOk;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    status = impl_->SetControlCoreReset(appletMask, kCoreResetHold);
    if (status != kOk) break;
    TraceLine("[CXP::LockLinksAtSpeed] ... CXP control core reset.");
    status = impl_->SetUplinkBitRate(portMask, speed);
    if (status != kOk) break;
    TraceLine("[CXP::LockLinksAtSpeed] ... Uplink transceiver bitrate set.");
    // The pause is taken only on the first attempt, because `pause` is cleared once the downlink
    // rate is set.
    if (pause != 0) {
      Record(2, [&] { return "Waiting " + std::to_string(pause) + " milliseconds"; });
      SleepMs(pause);
    }
    status = impl_->SetDownlinkBitRate(portMask, speed);
    if (status != kOk) break;
    pause = 0;
    TraceLine("[CXP::LockLinksAtSpeed] ... Downlink transceiver bitrate set.");
    status = impl_->SetControlCoreReset(appletMask, kCoreResetReceive);
    if (status != kOk) break;
    TraceLine("[CXP::LockLinksAtSpeed] ... CXP control core reset.");
    status = impl_->WaitForLinkLock(portMask, &locked);
    TraceLine("[CXP::LockLinksAtSpeed] ... Waiting for link synchronisation done.");
    // Any status other than kLockRetry ends the attempts; after the last retry, kLockRetry stays
    // the status and the register check below is skipped.
    if (status != kLockRetry) break;
  }

  if (status == kOk && locked != 0) {
    const uint32_t lockedApplet = MapPhysicalMaskToApplet(locked);
    Record(2, [&] {
      return "Waiting " + std::to_string(settings_.waitAfterLinkLockFoundMs) + " milliseconds";
    });
    SleepMs(settings_.waitAfterLinkLockFoundMs);
    // Only the cores of the locked links are released to run; the others stay in the receive
    // state.
    status = impl_->SetControlCoreReset(lockedApplet, kCoreRunning);
    if (status != kOk) Record(5, [] { return std::string("Resetting CXP control core failed."); });
    TraceLine("[CXP::LockLinksAtSpeed] ... CXP control core reset.");

    if (status != kOk || settings_.skipRegisterCheckOnLinkConfig) {
      Record(2, [] { return std::string("CXP Standard Magic Value verification skipped"); });
    } else {
      SleepMs(kMagicSettleMs);
      uint32_t failedApplet = 0;
      for (uint32_t q = 0; q < 4; ++q) {
        if ((lockedApplet & (1u << q)) == 0) continue;
        uint32_t value = 0;
        // A failed read and a wrong value both count as failed register communication for that
        // link.
        status = ReadLinkRegister(q, kRegStandard, &value);
        if (status == kOk && value == kStandardMagic) {
          Record(2,
                 [&] { return "CXP Standard Magic Value verified on link " + std::to_string(q); });
        } else {
          Record(4, [&] {
            return "Link " + std::to_string(q) + " locked at " +
                   Gbps(GetDownlinkSpeed(MapAppletPortToPhysical(q))) +
                   " Gbit/s, but register communication failed";
          });
          failedApplet |= 1u << q;
        }
      }
      // Links whose camera did not answer correctly are dropped from the locked set, after
      // conversion from applet bits back to physical bits.
      locked &= ~MapAppletMaskToPhysical(failedApplet);
      TraceLine("[CXP::LockLinksAtSpeed] ... Verified CXP Standard Magic Value.");
    }
  }

  // Baselines are renewed for every requested port on every path, including failed ones, so the
  // health check starts from the state just set.
  RenewLinkBaselines(portMask, locked);

  if (lockedMask != nullptr) {
    if (locked == 0) {
      Record(2, [] { return std::string("Wait for link up failed!"); });
      status = kLinkTimeout;
    }
    *lockedMask = locked;
  } else if (locked != portMask) {
    Record(5, [] { return std::string("Wait for link up failed!"); });
    return kLinkTimeout;
  }
  if (status != kOk) return status;
  Record(2, [&] {
    uint32_t lowest = 0;
    while (lowest < 31 && (portMask & (1u << lowest)) == 0) ++lowest;
    return "Links locked at " + Gbps(GetDownlinkSpeed(lowest)) + " Gbit/s on ports [" +
           PortMaskToText(locked, " ") + "]";
  });
  return kOk;
}

// The link lock is recursive, so a caller that already holds it through LinkHold can renew here.
// Only ports 0 to 3 are handled.
void CxpController::RenewLinkBaselines(uint32_t portMask, uint32_t lockedMask) {
  for (uint32_t port = 0; port < 4; ++port) {
    if ((portMask & (1u << port)) == 0) continue;
    const RecursiveLockGuard link(links_[port].lock);
    LinkBaseline& baseline = links_[port].baseline;
    baseline.errorCount = impl_->GetNotInTableErrorCount(port);
    baseline.locked = (lockedMask & (1u << port)) != 0;
    baseline.timeNs = MonotonicNanoseconds();  // as of the count's read, as the link check takes it
  }
}

// Detection state is cleared first, so the result reflects only this run: kOk if any port got a
// speed, otherwise kNoCamera.
int CxpController::PerformSpeedDetect(uint32_t speed, uint32_t portMask) {
  Located(1, __LINE__, [] { return std::string("Starting PerformSpeedDetect"); });
  lockedPortMask_ = 0;
  detectedSpeeds_.clear();
  DetectSpeeds(speed, portMask);
  const int result = DetectedAnySpeed();
  Located(1, __LINE__, [&] { return "Ending PerformSpeedDetect " + std::to_string(result); });
  return result;
}

void CxpController::DetectSpeeds(uint32_t speed, uint32_t portMask) {
  // The resulting order is 3125, 1250, then 12500 and 10000 on high-speed boards, then 6250, 5000
  // and 2500, unless `speed` goes first.
  std::vector<uint32_t> rates = {3125, 1250};
  if (IsHighSpeedBoard()) rates.insert(rates.end(), {12500, 10000});
  rates.insert(rates.end(), {6250, 5000, 2500});

  uint32_t remaining = portMask;
  // Each rate is tried only on the ports still unlocked, and the loop ends once every port has a
  // speed.
  for (uint32_t candidate : Candidates(speed, rates)) {
    if (remaining == 0) break;
    Record(2, [&] { return "Trying to lock links at " + Gbps(candidate) + " Gbps"; });
    uint32_t locked = 0;
    // The returned status is not used here; only the set of locked ports decides the outcome.
    LockLinksAtSpeed(remaining, candidate, &locked, 0);
    if (locked == 0) continue;
    lockedPortMask_ |= locked;
    for (uint32_t port = 0; port < 4; ++port) {
      if ((locked & (1u << port)) != 0) detectedSpeeds_[port] = candidate;
    }
    remaining &= ~locked;
  }
}

int CxpController::DetectedAnySpeed() {
  if (!detectedSpeeds_.empty()) return kOk;
  Record(5, [] { return std::string("No physical connections found"); });
  Record(3, [] { return std::string("Try waiting for the camera to fully power up"); });
  Record(3, [] {
    return std::string(
        "If there were errors try connecting the camera links 1:1 to the frame grabber ports, or "
        "try using reverse order");
  });
  return kNoCamera;
}

// Rates are tried from the fastest down. A rate that locks every port gives kOk; a rate that locks
// only some ports ends the search with ReconfigurePartialLock for those ports; if no rate locks
// any port, the result is kLinkNotUp.
int CxpController::LockLinks(uint32_t portMask, uint32_t preferred) {
  std::vector<uint32_t> rates;
  if (IsHighSpeedBoard()) rates = {12500, 10000};
  rates.insert(rates.end(), {6250, 5000, 3125, 2500, 1250});
  for (uint32_t candidate : Candidates(preferred, rates)) {
    uint32_t locked = 0;
    const int status = LockLinksAtSpeed(portMask, candidate, &locked, 0);
    if (status == kOk && locked == portMask) return kOk;
    if (locked != 0) return ReconfigurePartialLock(locked, candidate);
  }
  return kLinkNotUp;
}

}  // namespace vexa::genicam
