/*
 * Builds the CoaXPress link controller and holds its small shared pieces. The constructor reads
 * the timing settings from the tweak properties and logs them. It then builds the firmware access
 * layer with callbacks back into this controller's downlink and uplink speed setters, and stamps
 * every port's link-health baseline with the build time. LinkHold takes the per-port link locks in
 * one fixed order, and the getters copy the last detection's outcome under the controller's lock.
 * The link code's own register accesses go straight to the firmware access layer with a fixed 200
 * ms time-out.
 */
#include "cxplink/CxpController.h"

#include <sstream>

#include <vexa/templates/platform/Clock.h>
#include <vexa/templates/platform/TweakProperties.h>

#include "cxp/CBufferRW.h"
#include "cxp/CxpControllerImpl.h"
#include "outside/BoardTypes.h"

namespace vexa::genicam {

using templates::platform::TweakProperties;

namespace cxplink {

std::string Gbps(uint32_t mbps) {
  std::ostringstream text;
  // Floating division keeps the fraction: 1250 prints as 1.25, 6250 as 6.25.
  text << mbps / 1000.0;
  return text.str();
}

void SleepMs(uint32_t ms) {
  if (ms != 0) templates::platform::SleepMilliseconds(ms);
}

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

int64_t MonotonicNanoseconds() {
  templates::platform::MonotonicTime now;
  templates::platform::GetMonotonicTime(0, &now);
  // Seconds and nanoseconds are folded into one count: 2 s and 5 ns give 2000000005.
  return now.seconds * 1000000000LL + now.nanoseconds;
}

uint32_t MbpsOfConfig(uint32_t config) {
  // Only the low 16 bits carry the speed code; the high half, which the link code reads as the
  // link count, is dropped.
  return static_cast<uint32_t>(
      cxp::CBufferRW::SpeedCodeToMbps(static_cast<uint16_t>(config & 0xFFFF)));
}

}  // namespace cxplink

namespace {

// Time-out of the link code's own camera accesses.
constexpr uint32_t kLinkAccessTimeoutMs = 200;

// A wait or threshold setting; a negative value (which as a count would mean weeks) gives the
// default instead.
uint32_t ReadCount(const char* key, uint32_t fallback) {
  const int value = TweakProperties::Get<int>(key);
  // Zero stays zero, which for a wait means no pause; only a negative value takes the default.
  return value < 0 ? fallback : static_cast<uint32_t>(value);
}

const char* OnOff(bool value) {
  return value ? "On" : "Off";
}

}  // namespace

CxpController::CxpController(VHalDevice* halDevice, KelDesign* designHandle, VGCInterface* owner,
                             uint32_t /*unused*/, bool powerOn)
    : FirmwareControllerBase(halDevice, designHandle, owner),
      logger_(GetNamedLogger("vexa.genicam.CxpController")) {
  ReadSettings();
  EchoSettings();
  CxpSpeedStore speeds;
  // Both callbacks capture this; impl_ is a member, so whatever it keeps of them is destroyed with
  // the controller.
  speeds.setDownlink = [this](uint32_t port, uint32_t mbps) { SetDownlinkSpeed(port, mbps); };
  speeds.setUplink = [this](uint32_t port, uint32_t value) { SetUplinkSpeed(port, value); };
  impl_ = std::make_unique<CxpControllerImpl>(std::move(speeds), halDevice, designHandle,
                                              GetBoardType());
  // One clock reading serves all ports, so each baseline's error rate is measured from
  // construction until its link locks and renews it; the object is still being built, so no link
  // lock is taken.
  const int64_t now = cxplink::MonotonicNanoseconds();
  for (uint32_t port = 0; port < impl_->GetPortCount(); ++port) {
    links_[port].baseline.timeNs = now;
  }
  // 0xF sets bits 0 to 3, so power goes on for all four ports.
  if (powerOn) PowerOn(0xF);
}

// The firmware access layer leaves the LEDs of the ports whose last user this handle was in their
// idle mode and closes the packet logs; the ports' power stays as it is.
CxpController::~CxpController() = default;

void CxpController::ReadSettings() {
  const CxpControllerSettings defaults;
  CxpControllerSettings& s = settings_;
  // Read as a signed count as well: a negative time-out taken as unsigned would let every
  // unanswered camera access wait for weeks.
  s.commandAckTimeoutMs = ReadCount("CXP::CommandAckTimeout", defaults.commandAckTimeoutMs);
  s.waitAfterLinkResetOnEachPortMs =
      ReadCount("CXP::WaitAfterLinkResetOnEachPort", defaults.waitAfterLinkResetOnEachPortMs);
  s.waitAfterLinkResetDoneMs =
      ReadCount("CXP::WaitAfterLinkResetDone", defaults.waitAfterLinkResetDoneMs);
  s.waitAfterLinkLockFoundMs =
      ReadCount("CXP::WaitAfterLinkLockFound", defaults.waitAfterLinkLockFoundMs);
  s.waitAfterCameraConfigDoneMs =
      ReadCount("CXP::WaitAfterCameraConfigDone", defaults.waitAfterCameraConfigDoneMs);
  s.waitAfterUplinkSpeedChangedMs =
      ReadCount("CXP::WaitAfterUplinkSpeedChanged", defaults.waitAfterUplinkSpeedChangedMs);
  s.waitAfterPowerupMs = ReadCount("CXP::WaitAfterPowerup", defaults.waitAfterPowerupMs);
  s.waitAfterPowerdownMs = ReadCount("CXP::WaitAfterPowerdown", defaults.waitAfterPowerdownMs);
  s.errorsPerMillisecondBeforeDesync =
      ReadCount("CXP::ErrorsPerMillisecondBeforeDesync", defaults.errorsPerMillisecondBeforeDesync);
  // The flags come straight from the table: only the counts have a negative case that needs the
  // defaults.
  s.useConnectionConfigDefault = TweakProperties::Get<bool>("CXP::UseConnectionConfigDefault");
  s.receiveAckPacketOnLinkConfig = TweakProperties::Get<bool>("CXP::ReceiveAckPacketOnLinkConfig");
  s.skipRegisterCheckOnLinkConfig =
      TweakProperties::Get<bool>("CXP::SkipRegisterCheckOnLinkConfig");
}

void CxpController::EchoSettings() {
  const CxpControllerSettings& s = settings_;
  const std::string ms = "(ms) = ";
  // Tab counts pad the names so the values line up in one column of the log.
  auto tabs = [](int n) { return std::string(static_cast<size_t>(n), '\t'); };
  const std::pair<std::string, std::string> rows[] = {
      {"Using VEXA_CXP_COMMAND_ACK_TIMEOUT" + tabs(6) + ms, std::to_string(s.commandAckTimeoutMs)},
      {"Using VEXA_CXP_WAIT_AFTER_LINK_RESET_ON_EACH_PORT" + tabs(3) + ms,
       std::to_string(s.waitAfterLinkResetOnEachPortMs)},
      {"Using VEXA_CXP_WAIT_AFTER_LINK_RESET_DONE" + tabs(5) + ms,
       std::to_string(s.waitAfterLinkResetDoneMs)},
      {"Using VEXA_CXP_WAIT_AFTER_LINK_LOCK_FOUND" + tabs(5) + ms,
       std::to_string(s.waitAfterLinkLockFoundMs)},
      {"Using VEXA_CXP_WAIT_AFTER_CAMERA_CONFIG_CHANGED" + tabs(3) + ms,
       std::to_string(s.waitAfterCameraConfigDoneMs)},
      {"Using VEXA_CXP_WAIT_AFTER_UPLINK_SPEED_CHANGED" + tabs(3) + ms,
       std::to_string(s.waitAfterUplinkSpeedChangedMs)},
      {"Using VEXA_CXP_WAIT_AFTER__AFTER_POWERUP" + tabs(5) + ms,
       std::to_string(s.waitAfterPowerupMs)},
      {"Using VEXA_CXP_WAIT_AFTER__AFTER_POWERDOWN" + tabs(4) + ms,
       std::to_string(s.waitAfterPowerdownMs)},
      {"Using VEXA_CXP_ERRORS_PER_MS_BEFORE_DESYNC" + tabs(4) + ms,
       std::to_string(s.errorsPerMillisecondBeforeDesync)},
      {"Using VEXA_CXP_USE_CONNECTION_CONFIG_DEFAULT" + tabs(5) + " = ",
       OnOff(s.useConnectionConfigDefault)},
      {"Using VEXA_CXP_RECEIVE_ACK_PACKET_AFTER_CAMERA_CONFIG_CHANGED  = ",
       OnOff(s.receiveAckPacketOnLinkConfig)},
      {"Using VEXA_CXP_SKIP_REGISTER_CHECK_AFTER_LINK_LOCK_FOUND       = ",
       OnOff(s.skipRegisterCheckOnLinkConfig)},
  };
  // Each row is one level-3 record, its text joined only when that level is enabled.
  for (const auto& row : rows) Record(3, [&] { return row.first + row.second; });
}

bool CxpController::IsHighSpeedBoard() const {
  return vexa::boards::IsHighSpeedCoaXPressBoard(GetBoardType());
}

Logger* CxpController::GetLogger() {
  return logger_;
}

CxpController::LinkHold::LinkHold(const CxpController& controller,
                                  uint32_t portMask) NO_THREAD_SAFETY_ANALYSIS
    : controller_(controller),
      portMask_(portMask & 0xF) {
  for (uint32_t port = 0; port < 4; ++port) {
    // Ascending order is the single order every holder uses, so two holds with overlapping masks
    // cannot deadlock against each other.
    if ((portMask_ & (1u << port)) != 0) controller_.links_[port].lock.Lock();
  }
}

CxpController::LinkHold::~LinkHold() NO_THREAD_SAFETY_ANALYSIS {
  // port-- > 0 visits 3, 2, 1, 0: the locks are released in reverse of the order they were taken.
  for (uint32_t port = 4; port-- > 0;) {
    if ((portMask_ & (1u << port)) != 0) controller_.links_[port].lock.Unlock();
  }
}

uint32_t CxpController::GetLockedPortMask() const {
  RecursiveLockGuard guard(lock_);
  return lockedPortMask_;
}

uint32_t CxpController::GetLinksTakenAsTheyWere() const {
  RecursiveLockGuard guard(lock_);
  return linksTakenAsTheyWere_;
}

std::map<uint32_t, uint32_t> CxpController::GetDetectedPortSpeeds() const {
  RecursiveLockGuard guard(lock_);
  // The map is returned by value, so the caller's copy does not change with later detections.
  return detectedSpeeds_;
}

uint32_t CxpController::AccessTimeout(uint32_t timeout) const {
  // With the 300 ms default, a caller's 100 gives 300 and a caller's 1000 stays 1000.
  return std::max(timeout, settings_.commandAckTimeoutMs);
}

int CxpController::ReadCameraRegister(uint32_t port, uint32_t address, uint32_t* value) {
  return impl_->ReadMemory(port, address, value, 4, true, kLinkAccessTimeoutMs, kLinkWaitBudgetMs);
}

int CxpController::ReadLinkRegister(uint32_t port, uint32_t address, uint32_t* value) {
  int status = ReadCameraRegister(port, address, value);
  // One first read plus kLinkReadTries - 1 retries, three reads at most; the last read's status is
  // returned, so a success on any try gives 0.
  for (int tried = 1; status != 0 && tried < kLinkReadTries; ++tried) {
    status = ReadCameraRegister(port, address, value);
  }
  return status;
}

int CxpController::WriteCameraRegister(uint32_t port, uint32_t address, uint32_t value,
                                       uint32_t ackMode) {
  return impl_->WriteRegisterValue(port, address, value, true, ackMode, kLinkAccessTimeoutMs,
                                   kLinkWaitBudgetMs);
}

// Example: mask 0b1010 with ", " gives "1, 3"; a mask with none of bits 0 to 3 gives an empty
// string.
std::string CxpController::PortMaskToText(uint32_t mask, const std::string& separator) {
  std::string text;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    if (!text.empty()) text += separator;
    text += static_cast<char>('0' + i);
  }
  return text;
}

}  // namespace vexa::genicam
