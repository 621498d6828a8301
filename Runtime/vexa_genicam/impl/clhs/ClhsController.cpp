// Construction and destruction of the Camera Link HS controller, its small interface slots and
// its board properties.
#include "clhs/ClhsController.h"

#include <vexa/templates/platform/Clock.h>
#include <vexa/tools/logging/LogRecord.h>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "outside/BoardTypes.h"

namespace vexa::genicam {

namespace {

using vexa::templates::platform::SleepMilliseconds;

constexpr const char* kLoggerName = "vexa.genicam.ClhsController";
constexpr uint64_t kReservedRegisters[] = {0x10000, 0x10004, 0x10008, 0x10010, 0x10014,
                                           0x10018, 0x1001C, 0x10128, 0x10174};

// The applet nibble of port in a 64-bit register value.
uint32_t Nibble(uint64_t value, uint32_t port) {
  return port < 16 ? static_cast<uint32_t>((value >> (4 * port)) & 0xF) : 0;
}

// MDIO address packed in a board property's index: PHY in bits 24-31, device in 16-23,
// register in 0-15.
uint8_t IndexPhy(uint32_t index) {
  return static_cast<uint8_t>(index >> 24);
}
uint8_t IndexDevice(uint32_t index) {
  return static_cast<uint8_t>(index >> 16);
}
uint16_t IndexRegister(uint32_t index) {
  return static_cast<uint16_t>(index);
}

// The lock of the resets of a channel's link (ClhsController::linkResets_).
NamedLock MakeLinkResetsLock(uint32_t boardIndex, uint32_t channel, Logger* logger) {
  return NamedLock(CameraPortExchange::LockName(boardIndex, channel) + ".resets",
                   {"The lock of the resets of camera port " + std::to_string(channel) +
                        "'s link of board " + std::to_string(boardIndex),
                    "one bring-up or reset of the link, seconds at a time"},
                   ClhsController::kExchangeWaitMs, logger);
}

}  // namespace

ClhsController::ClhsController(VHalDevice* board, KelDesign* design, VGCInterface* owner,
                               bool fecEnable, bool forceLinkReset, uint32_t channelMask,
                               std::vector<uint16_t> phyImage)
    : FirmwareControllerBase(board, design, owner),
      logger_(GetNamedLogger(kLoggerName)),
      registerAccess_(std::make_unique<clhs::ClhsRegisterAccess>(board, design)),
      forceLinkReset_(forceLinkReset),
      channelMask_(channelMask),
      phyImage_(std::move(phyImage)),
      exchangeLocks_{{GetBoardIndex(), 0, kExchangeWaitMs, logger_},
                     {GetBoardIndex(), 1, kExchangeWaitMs, logger_}},
      linkResets_{MakeLinkResetsLock(GetBoardIndex(), 0, logger_),
                  MakeLinkResetsLock(GetBoardIndex(), 1, logger_)},
      // A channel that another uses is taken as set up only where the board agrees with its
      // record: the global reset, which its set-up ends with (and one that begins clears), is
      // marked done.
      users_(GetBoardIndex(), clhs::kChannelCount, ExchangeOfPort(), logger_,
             BoardPortUsers::kSetUpWaitMs,
             [this](uint32_t mask, uint32_t recordedMask) {
               return registerAccess_->IsGlobalResetDone() ? mask & recordedMask : 0;
             }),
      fecEnable_(fecEnable) {
  try {
    {
      // Every set-up of the channels runs under the controller lock (users_). Nothing else can
      // wait for it yet, while the set-up may wait for another handle's or program's.
      RecursiveLockGuard guard(lock_);
      users_.SetUpAlone(kBothPorts, [this](uint32_t aloneMask, uint32_t recordedMask) {
        ResetAllChannels(channelMask_, aloneMask, recordedMask, forceLinkReset_, false, 10, 0, 0,
                         0, 0);
        if (aloneMask == kBothPorts) SetPortMapping(port_mapping::kIdentity);
        return aloneMask;
      });
    }
    StartLinkStateThreads(channelMask_);
  } catch (...) {
    // The threads already started poll this controller: they end before it is freed.
    StopLinkStateThreads(0xFF);
    throw;
  }
}

ClhsController::~ClhsController() {
  // The threads end before the channels are left (users_), so none sets a channel up after.
  StopLinkStateThreads(0xFF);
}

Logger* ClhsController::GetLogger() {
  return logger_;
}

void ClhsController::Log(uint32_t level, const std::string& message) {
  vexa::tools::logging::LogThreadRecord(GetLogger(), level, message);
}

void ClhsController::PostCreate() {
  SleepMilliseconds(250);
}

bool ClhsController::IsMdioBoard() const {
  return vexa::boards::IsMdioBoard(GetBoardType());
}

uint32_t ClhsController::GetResponseTimeout(uint32_t timeoutMs) const {
  return timeoutMs != 0 ? timeoutMs : responseTimeoutMs_.load();
}

uint32_t ClhsController::GetChannelPort(uint32_t channel) {
  RecursiveLockGuard guard(lock_);
  uint64_t value = 0;
  Registers().Read(Registers().Board().discoverySelectRead, &value);
  return Nibble(value, channel);
}

void ClhsController::SetChannelLed(uint32_t channel, uint32_t value) {
  if (channel >= clhs::kChannelCount) return;
  RecursiveLockGuard guard(lock_);
  if (IsMdioBoard()) return;
  Registers().Write(Registers().Channel(channel).ledModeWrite, value);
}

DiscoveryInfo* ClhsController::GetDiscoveryInfo(bool) {
  return registerAccess_->GetDiscoveryInfo();
}

int ClhsController::GetAppletExtensionId(uint32_t index) {
  uint64_t value = 0;
  if (registerAccess_->Read(registerAccess_->Board().appletExtensionId, &value) != 0) return 0;
  return static_cast<int>(Nibble(value, index));
}

int ClhsController::GetAppletMasterId(uint32_t index) {
  uint64_t value = 0;
  if (registerAccess_->Read(registerAccess_->Board().appletMasterId, &value) != 0) return 0;
  return static_cast<int>(Nibble(value, index));
}

int ClhsController::SetPortMapping(PortMapping mapping) {
  RecursiveLockGuard guard(lock_);
  // The write holds both X-Cores: not in the middle of an exchange.
  const CameraPortExchangesHold exchanges(clhs::kChannelCount, 0x3, ExchangeOfPort());
  // A mapping the board has already changes no routing: no X-Core is held for it, so a scan
  // leaves the cores that other handles and programs run as they are.
  uint64_t current = 0;
  if (registerAccess_->Read(registerAccess_->Board().discoverySelectRead, &current) == 0 &&
      current == mapping) {
    return 0;
  }
  return Registers().WriteDiscoverySelect(mapping);
}

PortMapping ClhsController::GetPortMapping() {
  uint64_t value = 0;
  if (registerAccess_->Read(registerAccess_->Board().discoverySelectRead, &value) != 0) return 0;
  return value;
}

bool ClhsController::IsReservedRegister(uint64_t address) {
  for (uint64_t reserved : kReservedRegisters) {
    if (reserved == address) return true;
  }
  return false;
}

void ClhsController::SuspendLinkWatch(uint32_t channelMask) {
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask >> channel & 1) != 0) linkWatchSuspensions_[channel].fetch_add(1);
  }
}

void ClhsController::ResumeLinkWatch(uint32_t channelMask) {
  for (uint32_t channel = 0; channel < clhs::kChannelCount; ++channel) {
    if ((channelMask >> channel & 1) != 0) linkWatchSuspensions_[channel].fetch_sub(1);
  }
}

uint32_t ClhsController::LinkWatchSuspensions(uint32_t channel) const {
  return channel < clhs::kChannelCount ? linkWatchSuspensions_[channel].load() : 0;
}

bool ClhsController::IsLinkSynchronized(uint32_t channel) {
  if (channel >= clhs::kChannelCount) return false;
  if (linkWatchSuspensions_[channel].load() != 0) return true;
  bool ready = false;
  {
    RecursiveLockGuard guard(threadsLock_);
    const LinkStateControllerThread* thread = linkStateThreads_[channel];
    ready = thread != nullptr && thread->GetState() == kLinkReady;
  }
  // A link configuration that began after the first look suspends the watch before it takes
  // the link down: a link seen down is also seen suspended, and is not reported lost.
  return ready || linkWatchSuspensions_[channel].load() != 0;
}

int32_t ClhsController::GetChannelLinkState(uint32_t channel) {
  if (channel >= clhs::kChannelCount) return status::kInvalidArgument;
  RecursiveLockGuard guard(threadsLock_);
  const LinkStateControllerThread* thread = linkStateThreads_[channel];
  return thread != nullptr ? thread->GetState() : 0;
}

bool ClhsController::HasLinkStateThread(uint32_t channel) {
  if (channel >= clhs::kChannelCount) return false;
  RecursiveLockGuard guard(threadsLock_);
  return linkStateThreads_[channel] != nullptr;
}

int ClhsController::SetBoardProperty(uint32_t id, uint32_t index, uint32_t value) {
  switch (id) {
    case kPropClhsFecEnable:
      fecEnable_ = value != 0;
      return 0;
    case kPropClhsReadMdio:
      return status::kAccessDenied;
    case kPropClhsWriteMdio: {
      // The data bits of a write's status word say nothing; an error bit is a failed write.
      const uint64_t result = registerAccess_->MdioWrite(
          IndexPhy(index), IndexDevice(index), IndexRegister(index), static_cast<uint16_t>(value));
      return clhs::ClhsRegisterAccess::IsMdioError(result) ? status::kInternal : 0;
    }
    case kPropClhsLinkDetectionEnable:
      if (index >= clhs::kChannelCount) return status::kInvalidPortMask;
      return EnableLinkStateThread(index, value != 0);
    default:
      return status::kUnknownProperty;
  }
}

int ClhsController::GetBoardProperty(uint32_t id, void* value, uint32_t, uint32_t* index) {
  if (value == nullptr) return status::kInvalidArgument;
  auto* out = static_cast<uint32_t*>(value);
  const bool needsIndex =
      id == kPropClhsReadMdio || id == kPropClhsLinkState || id == kPropClhsLinkDetectionEnable;
  if (needsIndex && index == nullptr) return status::kInvalidArgument;
  switch (id) {
    case kPropClhsFecEnable:
      *out = fecEnable_ ? 1 : 0;
      return 0;
    case kPropClhsReadMdio: {
      const uint64_t result =
          registerAccess_->MdioRead(IndexPhy(*index), IndexDevice(*index), IndexRegister(*index));
      if (clhs::ClhsRegisterAccess::IsMdioError(result)) return status::kInternal;
      *out = static_cast<uint32_t>(result & 0xFFFF);
      return 0;
    }
    case kPropClhsWriteMdio:
      return status::kAccessDenied;
    case kPropClhsLinkState:
      *out = static_cast<uint32_t>(GetChannelLinkState(*index));
      return 0;
    case kPropClhsLinkDetectionEnable:
      *out = HasLinkStateThread(*index) ? 1 : 0;
      return 0;
    default:
      return status::kUnknownProperty;
  }
}

}  // namespace vexa::genicam
