// Discovery: core and link reset, then speed detection, topology, camera information and the
// final link of every camera, and the port LEDs showing the outcome.
#include "BoardPorts.h"
#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBitRates.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kInvalidBuffer;
using status::kInvalidLinkSpeed;
using status::kInvalidPortMask;
using status::kOk;

int CxpController::Discovery(uint32_t /*timeout*/, uint32_t speed, uint32_t portMask,
                             uint32_t flags) {
  RecursiveLockGuard guard(lock_);
  // Every port's link is brought up anew: no link check judges one meanwhile.
  const LinkHold links(*this, 0xF);
  Located(1, __LINE__, [] { return std::string("Starting Discovery "); });
  int status = IsValidSpeed(speed);
  if (status != kOk) {
    Record(5, [&] { return "Invalid user speed " + std::to_string(speed); });
    return status;
  }
  const uint32_t portCount = impl_->GetPortCount();
  const uint32_t all = (1u << portCount) - 1;
  if ((portMask & all) != all) {
    Record(5, [&] {
      return "Invalid port mask " + Hex(portMask) +
             ": a scan takes every port of the board, which has " + BoardPortsText(portCount);
    });
    return kInvalidPortMask;
  }

  status = kInvalidBuffer;
  DiscoveryInfo* info = GetDiscoveryInfo(false);
  if (info != nullptr) {
    info->Reset();
    GetDiscoveryInfo(true);
    const uint32_t effectiveFlags =
        flags | (settings_.useConnectionConfigDefault ? kFlagUseConnectionConfigDefault : 0);
    Record(2, [&] {
      return "Starting discovery; port mask " + Hex(all) + "; links " + std::to_string(portCount) +
             "; flags " + Hex(effectiveFlags);
    });
    // What another handle or program has up is taken as it is; the rest is brought up anew.
    lockedPortMask_ = 0;
    detectedSpeeds_.clear();
    linksTakenAsTheyWere_ = TakeLinksInUse(all);
    const uint32_t bringUp = all & ~linksTakenAsTheyWere_;
    status = PerformCoreReset(bringUp);
    if (status == kOk) status = PerformLinkReset(portMask & bringUp);
    if (status == kOk) {
      Located(1, __LINE__, [] { return std::string("Starting PerformSpeedDetect"); });
      DetectSpeeds(speed, bringUp);
      status = DetectedAnySpeed();
      Located(1, __LINE__, [&] { return "Ending PerformSpeedDetect " + std::to_string(status); });
    }
    if (status == kOk) status = ScanTopology(info);
    if (status == kOk) {
      // A camera that fails leaves the others working: unless there is no camera at all, the
      // final link (and the port mapping) is set for every camera; the first failure stays the
      // result.
      status = SaveCameraInfo(info, effectiveFlags);
      if (status != kInvalidBuffer) {
        const int finalLink = SetFinalLink(info, speed, effectiveFlags);
        if (status == kOk) status = finalLink;
      }
    }
    for (uint32_t port = 0; port < portCount; ++port) {
      impl_->SetPortLedMode(info->GetPortAppletPort(port) == -1 ? kLedNoCamera : kLedCamera, port);
    }
  }
  Located(1, __LINE__, [&] { return "Ending Discovery " + std::to_string(status); });
  return status;
}

int CxpController::IsValidSpeed(uint32_t speed) {
  Located(1, __LINE__, [] { return std::string("Starting IsValidSpeed"); });
  const int result =
      speed == 0 || RunsCoaXPressBitRate(GetBoardType(), speed) ? kOk : kInvalidLinkSpeed;
  Located(1, __LINE__, [&] { return "Ending IsValidSpeed " + std::to_string(result); });
  return result;
}

int CxpController::PerformCoreReset(uint32_t portMask) {
  Located(1, __LINE__, [] { return std::string("Starting PerformCoreReset"); });
  // A scan that brings every port up anew routes them as it finds them: the identity mapping. One
  // that takes links as other users have them up keeps their routing.
  const uint32_t portCount = impl_->GetPortCount();
  const uint32_t all = (1u << portCount) - 1;
  if ((portMask & all) == all) SetPortMapping(port_mapping::kIdentity);
  impl_->SetControlCoreReset(portMask, kCoreResetFull);
  impl_->SetControlCoreReset(portMask, kCoreResetHold);
  if (IsHighSpeedBoard()) {
    Record(2, [] { return std::string("Resetting link speed"); });
    impl_->SetUplinkBitRate(portMask, 3125);
    Record(2, [&] {
      return "Waiting " + std::to_string(settings_.waitAfterUplinkSpeedChangedMs) + " milliseconds";
    });
    SleepMs(settings_.waitAfterUplinkSpeedChangedMs);
    impl_->SetDownlinkBitRate(portMask, 3125);
  }
  Located(1, __LINE__, [] { return std::string("Ending PerformCoreReset 0"); });
  return kOk;
}

int CxpController::PerformLinkReset(uint32_t portMask) {
  Located(1, __LINE__, [] { return std::string("Starting PerformLinkReset"); });
  const uint32_t portCount = impl_->GetPortCount();
  for (uint32_t port = 0; port < portCount; ++port) {
    if ((portMask & (1u << port)) == 0) continue;
    impl_->SetPortLedMode(kLedLinkReset, port);
    Record(2, [&] { return "Performing link reset on port " + std::to_string(port); });
    // A camera that resets its connection does not answer.
    WriteCameraRegister(port, kRegConnectionReset, 1, kCxpAckNone);
    Record(2, [&] {
      return "Waiting " + std::to_string(settings_.waitAfterLinkResetOnEachPortMs) +
             " milliseconds";
    });
    SleepMs(settings_.waitAfterLinkResetOnEachPortMs);
  }
  Record(2, [] { return std::string("Link reset done on all requested ports"); });
  Record(2, [&] {
    return "Waiting " + std::to_string(settings_.waitAfterLinkResetDoneMs) + " milliseconds";
  });
  SleepMs(settings_.waitAfterLinkResetDoneMs);
  Located(1, __LINE__, [] { return std::string("Ending PerformLinkReset 0"); });
  return kOk;
}

uint32_t CxpController::TakeLinksInUse(uint32_t portMask) {
  const uint32_t shared = portMask & ~impl_->PortsUsedAlone(portMask);
  if (shared == 0) return 0;
  // Through the identity routing, as the scan reaches every camera.
  uint32_t routed = 0;
  for (uint32_t port = 0; port < 4; ++port) {
    if ((shared & (1u << port)) != 0 && MapPhysicalPortToApplet(port) == port) {
      routed |= 1u << port;
    }
  }
  uint32_t locked = 0;
  if (routed != 0) impl_->WaitForLinkLock(routed, &locked);
  uint32_t inUse = 0;
  for (uint32_t port = 0; port < 4; ++port) {
    if ((locked & (1u << port)) == 0) continue;
    uint32_t standard = 0;
    uint32_t config = 0;
    if (ReadLinkRegister(port, kRegStandard, &standard) != kOk || standard != kStandardMagic ||
        ReadLinkRegister(port, kRegConnectionConfig, &config) != kOk) {
      continue;
    }
    const uint32_t rate = MbpsOfConfig(config);
    if (rate == 0) continue;
    detectedSpeeds_[port] = rate;
    SetDownlinkSpeed(port, rate);
    inUse |= 1u << port;
  }
  lockedPortMask_ |= inUse;
  impl_->NoteCoresRunning(inUse);
  RenewLinkBaselines(inUse, inUse);
  if (inUse != 0) {
    Record(3, [&] {
      return "Links that other handles or programs use are taken as they are, on ports " +
             PortMaskToText(inUse, ", ");
    });
  }
  return inUse;
}

}  // namespace vexa::genicam
