// Register look-up by name, the port master mask and the small register operations.
#include "clhs/ClhsRegisterAccess.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vexa/templates/platform/Clock.h>
#include <vexa/templates/platform/Environment.h>
#include <vexa/tools/logging/LogRecord.h>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "model/CameraPortLink.h"

namespace vexa::genicam::clhs {

namespace {

using vexa::templates::platform::SleepMilliseconds;
using vexa::tools::logging::kLevelError;
using vexa::tools::logging::kLevelInfo;
using vexa::tools::logging::ThreadRecord;

constexpr const char* kLoggerName = "vexa.genicam.ClhsController";
// This mask keeps bits 16 to 23 of the packet counter in place, unshifted, in pcsCounterSnapshot_.
constexpr uint64_t kPcsCounterBits = 0x00FF0000;
constexpr uint32_t kTxRevisionWord = 0x30014;
constexpr uint32_t kTxRevisionMasterBit = 0x80000;
constexpr uint32_t kControlCoreHold = 0x32;

// Per-channel registers: base name (suffix 0 or 1 added) and field.
struct ChannelRegisterName {
  const char* base;
  // This is a pointer to member, so one table loop can fill any field of a ChannelRegisters.
  uint32_t ChannelRegisters::*field;
};
// Each base name gets the channel digit added, so "PcsStatus_" is looked up as "PcsStatus_0" and
// "PcsStatus_1".
constexpr ChannelRegisterName kChannelRegisterNames[] = {
    {"ClhsTransceiverNotInTable_", &ChannelRegisters::notInTable},
    {"GtxSetup_", &ChannelRegisters::gtxSetup},
    {"PcsSetup_", &ChannelRegisters::pcsSetup},
    {"PcsStatus_", &ChannelRegisters::pcsStatus},
    {"PcsPacketCounter_", &ChannelRegisters::pcsPacketCounter},
    {"ClhsControlCoreReset_", &ChannelRegisters::controlCoreReset},
    {"ClhsTxCmdData_", &ChannelRegisters::txCmdData},
    {"ClhsTxCmdCommand_", &ChannelRegisters::txCmdCommand},
    {"ClhsTxCmdStatus_", &ChannelRegisters::txCmdStatus},
    {"ClhsTxRevision_", &ChannelRegisters::txRevision},
    {"ClhsRxCmdData_", &ChannelRegisters::rxCmdData},
    {"ClhsRxCmdStatus_", &ChannelRegisters::rxCmdStatus},
    {"ClhsLinkRxStatus_", &ChannelRegisters::linkRxStatus},
    {"ClhsLostPackages_", &ChannelRegisters::lostPackages},
    {"ClhsXCoreReceivedPackage_", &ChannelRegisters::xcoreReceivedPackage},
    {"ClhsXCoreSendPackage_", &ChannelRegisters::xcoreSendPackage},
    {"LEDModeWrite_", &ChannelRegisters::ledModeWrite},
};

struct BoardRegisterName {
  const char* name;
  uint32_t BoardRegisters::*field;
};
constexpr BoardRegisterName kBoardRegisterNames[] = {
    {"NetworkControllerReset", &BoardRegisters::networkControllerReset},
    {"ClhsTransceiverReset", &BoardRegisters::transceiverReset},
    {"ClhsTransceiverLocked", &BoardRegisters::transceiverLocked},
    {"ClhsTransceiverRxResetDone", &BoardRegisters::transceiverRxResetDone},
    {"ClhsTransceiverTxResetDone", &BoardRegisters::transceiverTxResetDone},
    {"DiscoverySelectWrite", &BoardRegisters::discoverySelectWrite},
    {"DiscoverySelectRead", &BoardRegisters::discoverySelectRead},
    {"DiscoveryAppletMasterID", &BoardRegisters::appletMasterId},
    {"DiscoveryAppletExtensionID", &BoardRegisters::appletExtensionId},
    {"GrabberStatusWrite", &BoardRegisters::grabberStatusWrite},
    {"GrabberStatusRead", &BoardRegisters::grabberStatusRead},
};

// A single character is added, so channel 1 gives "GtxSetup_1".
std::string WithSuffix(const char* base, uint32_t channel) {
  return std::string(base) + static_cast<char>('0' + channel);
}

// An unsigned decimal number read as a stream extracts one: leading blanks skipped, digits up
// to the first non-digit. False when there is no digit or the number exceeds 32 bits.
bool ParseDecimal(const std::string& text, uint32_t* out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

// The request-id sequences, MDIO bus locks and register lock come from per-board-index objects, so
// every handle of the same board shares them. The registers are looked up before the master mask
// is read.
ClhsRegisterAccess::ClhsRegisterAccess(VHalDevice* board, KelDesign* design)
    : logger_(GetNamedLogger(kLoggerName)),
      discoveryInfo_(std::make_unique<DiscoveryInfo>(kChannelCount)),
      boardHandle_(board),
      design_(design),
      requestIdSequences_{&RequestIdSequence::OfPort(VHalGetBoardIndex(board, 0), 0),
                          &RequestIdSequence::OfPort(VHalGetBoardIndex(board, 0), 1)},
      mdioBusLocks_{&CameraPortLink::Of(VHalGetBoardIndex(board, 0), 0).mdio,
                    &CameraPortLink::Of(VHalGetBoardIndex(board, 0), 1).mdio},
      registerLock_(MakeBoardRegisterLock(VHalGetBoardIndex(board, 0), kMdioBusWaitMs, logger_)) {
  LookUpRegisters();
  ReadPortMasterMask();
}

ClhsRegisterAccess::~ClhsRegisterAccess() = default;

Logger* ClhsRegisterAccess::GetLogger() {
  return logger_;
}

// A missing name, or any non-positive answer, becomes 0, which the rest of the class treats as
// "register absent".
uint32_t ClhsRegisterAccess::Lookup(const char* name) const {
  const int32_t address = KelGetRegisterByName(design_, name);
  return address > 0 ? static_cast<uint32_t>(address) : 0;
}

// The shared MDIO names are tried before the per-bus ones. A GtxStatus register found afterwards
// overrides the interface kind set by MDIO. If none of these names exist, interfaceKind_ keeps its
// earlier value. The board registers are looked up whatever the kind.
void ClhsRegisterAccess::LookUpRegisters() {
  if (const uint32_t shared = Lookup("MdioReadReg"); shared != 0) {
    interfaceKind_ = kInterfaceMdio;
    board_.mdioRead[0] = board_.mdioRead[1] = shared;
    board_.mdioWrite[0] = board_.mdioWrite[1] = Lookup("MdioWrite");
  } else if (const uint32_t bus0 = Lookup("MdioReadReg_0"); bus0 != 0) {
    interfaceKind_ = kInterfaceMdio;
    board_.mdioRead[0] = bus0;
    board_.mdioRead[1] = Lookup("MdioReadReg_1");
    board_.mdioWrite[0] = Lookup("MdioWrite_0");
    board_.mdioWrite[1] = Lookup("MdioWrite_1");
  }
  for (const BoardRegisterName& entry : kBoardRegisterNames) {
    board_.*entry.field = Lookup(entry.name);
  }
  if (const uint32_t status0 = Lookup("GtxStatus_0"); status0 != 0) {
    interfaceKind_ = kInterfaceGtxPerChannel;
    channels_[0].gtxStatus = status0;
    channels_[1].gtxStatus = Lookup("GtxStatus_1");
  } else if (const uint32_t shared = Lookup("GtxStatus"); shared != 0) {
    interfaceKind_ = kInterfaceGtxShared;
    channels_[0].gtxStatus = channels_[1].gtxStatus = shared;
  }
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    for (const ChannelRegisterName& entry : kChannelRegisterNames) {
      channels_[channel].*entry.field = Lookup(WithSuffix(entry.base, channel).c_str());
    }
    // An absent counter or a failed read gives a snapshot of 0.
    uint64_t counter = 0;
    if (channels_[channel].pcsPacketCounter != 0 &&
        Read(channels_[channel].pcsPacketCounter, &counter) != 0) {
      counter = 0;
    }
    pcsCounterSnapshot_[channel] = static_cast<uint32_t>(counter & kPcsCounterBits);
  }
}

void ClhsRegisterAccess::ReadPortMasterMask() {
  const std::string name =
      "VEXA_CLHS_PORT_MASTER_MASK_" + std::to_string(VHalGetBoardIndex(boardHandle_, 0));
  Logger* logger = GetLogger();
  // Without the variable, the mask is 1, so only channel 0 writes the master bit in
  // WriteTxRevision. An unparsable value is logged and the default is kept.
  portMasterMask_ = 1;
  if (const char* value = std::getenv(name.c_str()); value != nullptr) {
    uint32_t parsed = 0;
    if (ParseDecimal(value, &parsed)) {
      portMasterMask_ = parsed;
    } else if (logger->IsEnabled(kLevelError)) {
      logger->Log(kLevelError,
                  ThreadRecord("Failed to set CLHS port master mask from environment variable " +
                               name + ": Invalid value " + value)
                      .c_str(),
                  0, 0);
    }
  }
  if (logger->IsEnabled(kLevelInfo)) {
    char hex[16];
    // Sixteen bytes hold the at most eight hex digits of a 32-bit mask and the terminator.
    std::snprintf(hex, sizeof hex, "%x", portMasterMask_);
    logger->Log(kLevelInfo, ThreadRecord("Using " + name + " = 0x" + hex).c_str(), 0, 0);
  }
}

int ClhsRegisterAccess::Read(uint32_t address, uint64_t* value) const {
  return VHalRegisterRead(boardHandle_, address, value);
}

int ClhsRegisterAccess::Write(uint32_t address, uint64_t value) const {
  return VHalRegisterWrite(boardHandle_, address, value);
}

// The write results are summed, so 0 means every selected write succeeded. Mask bits at or above
// kChannelCount are ignored.
int ClhsRegisterAccess::WriteControlCoreReset(uint32_t channelMask, uint32_t value) const {
  int sum = 0;
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    if ((channelMask & (1u << channel)) != 0) {
      sum += Write(channels_[channel].controlCoreReset, value);
    }
  }
  return sum;
}

void ClhsRegisterAccess::WriteTxRevision(uint32_t channel) const {
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    // 0xFFFFFFFF selects every channel. Any other out-of-range channel writes nothing.
    if (channel != c && channel != 0xFFFFFFFFu) continue;
    const bool master = (portMasterMask_ & (1u << c)) != 0;
    Write(channels_[c].txRevision, kTxRevisionWord | (master ? kTxRevisionMasterBit : 0));
  }
}

int ClhsRegisterAccess::ClearTxRevision(uint32_t channel) const {
  if (channel >= kChannelCount) return status::kInvalidPortMask;
  return Write(channels_[channel].txRevision, 0);
}

// Each channel's control core reset is written back with kControlCoreHold added while the
// discovery select is written, then restored to its earlier value. A failed read makes that
// channel restore to 0.
int ClhsRegisterAccess::WriteDiscoverySelect(uint64_t mapping) const {
  uint64_t kept[kChannelCount] = {0, 0};
  int sum = 0;
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    if (Read(channels_[channel].controlCoreReset, &kept[channel]) != 0) kept[channel] = 0;
    sum += WriteControlCoreReset(1u << channel,
                                 static_cast<uint32_t>(kept[channel] | kControlCoreHold));
  }
  sum += Write(board_.discoverySelectWrite, mapping);
  for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
    sum += WriteControlCoreReset(1u << channel, static_cast<uint32_t>(kept[channel]));
  }
  return sum;
}

void ClhsRegisterAccess::SetGrabberStatus(uint64_t bits) const {
  uint64_t value = 0;
  if (Read(board_.grabberStatusRead, &value) == 0) Write(board_.grabberStatusWrite, value | bits);
}

void ClhsRegisterAccess::ClearGrabberStatus(uint64_t flag) const {
  uint64_t value = 0;
  if (Read(board_.grabberStatusRead, &value) == 0) {
    // A flag of 0 keeps only bit 0 of the status, so the global-reset-done flag survives. Any
    // other flag clears every bit.
    Write(board_.grabberStatusWrite, flag == 0 ? (value & 1) : 0);
  }
}

bool ClhsRegisterAccess::IsGlobalResetDone() const {
  uint64_t value = 0;
  return Read(board_.grabberStatusRead, &value) == 0 && (value & 1) != 0;
}

void ClhsRegisterAccess::DropGlobalResetDone() const {
  uint64_t value = 0;
  if (Read(board_.grabberStatusRead, &value) == 0) Write(board_.grabberStatusWrite, value & ~1ull);
}

int ClhsRegisterAccess::GetLinkRxState(uint32_t channel, uint32_t* state) const {
  *state = 0;
  if (channel >= kChannelCount) return status::kInvalidPortMask;
  uint64_t value = 0;
  const int result = Read(channels_[channel].linkRxStatus, &value);
  if (result == 0) *state = static_cast<uint32_t>(value & 0x3F);
  return result;
}

bool ClhsRegisterAccess::IsLinkRxActive(uint32_t channel) const {
  if (channel >= kChannelCount) return false;
  uint64_t value = 0;
  return Read(channels_[channel].linkRxStatus, &value) == 0 && (value & 0x80) != 0;
}

bool ClhsRegisterAccess::IsLinkRxReady(uint32_t channel) const {
  if (channel >= kChannelCount) return false;
  uint64_t value = 0;
  return Read(channels_[channel].linkRxStatus, &value) == 0 && (value & 0x100) != 0;
}

uint64_t ClhsRegisterAccess::GtxLinkDownBits(uint32_t channel) const {
  // Both masks depend on the interface kind. Only the shared GtxStatus register gives each channel
  // its own bits.
  if (interfaceKind_ != kInterfaceGtxShared) return 0x30;
  return channel == 0 ? 0x28 : 0x50;
}

uint64_t ClhsRegisterAccess::GtxReceiverDoneBits(uint32_t channel) const {
  if (interfaceKind_ != kInterfaceGtxShared) return 0x4;
  return channel == 0 ? 0x2 : 0x4;
}

bool ClhsRegisterAccess::WaitLinkRxReady(uint32_t channel) const {
  if (channel >= kChannelCount) return false;
  // This makes up to 50 reads with 13 ms between them, about 650 ms, before returning false.
  for (int i = 0; i < 50; ++i) {
    if (IsLinkRxReady(channel)) return true;
    SleepMilliseconds(13);
  }
  return false;
}

bool ClhsRegisterAccess::IsAnyLinkRxReady() const {
  // Both channels are waited on, with no short-circuit, so a board with neither ready takes about
  // 1.3 s.
  const bool ready0 = WaitLinkRxReady(0);
  const bool ready1 = WaitLinkRxReady(1);
  return ready0 || ready1;
}

uint32_t ClhsRegisterAccess::GetReceivedPackageCount(uint32_t channel) const {
  if (channel >= kChannelCount) return 0;
  uint64_t value = 0;
  if (Read(channels_[channel].xcoreReceivedPackage, &value) != 0) return 0;
  // The count is bits 32 to 39 of the register. A failed read or an out-of-range channel gives 0.
  return static_cast<uint32_t>((value >> 32) & 0xFF);
}

int ClhsRegisterAccess::WaitNotInTableStable(uint32_t channel) const {
  if (channel >= kChannelCount) return status::kInvalidPortMask;
  uint64_t previous = 0;
  // Each read is compared with the one before. The first read is compared with 0, so a register
  // reading 0 returns at once. Read failures are not checked, and 20 unequal reads, about 2 s,
  // give kLinkTimeout.
  for (int i = 0; i < 20; ++i) {
    uint64_t value = 0;
    Read(channels_[channel].notInTable, &value);
    SleepMilliseconds(100);
    if (value == previous) return 0;
    previous = value;
  }
  return status::kLinkTimeout;
}

uint32_t ClhsRegisterAccess::GetMasterPortMask(uint32_t masterId) const {
  const int32_t links = discoveryInfo_->GetLinkCount(masterId);
  // A master with no links gives all ones. The & 31 keeps each shift below 32.
  if (links < 1) return 0xFFFFFFFFu;
  uint32_t mask = 0;
  for (int32_t i = 0; i < links; ++i) {
    mask |= 1u << (static_cast<uint32_t>(discoveryInfo_->GetLinkPort(masterId, i)) & 31);
  }
  return mask;
}

// An unknown bitRate leaves the code at 0, but linkCount is still placed in the high bits. For
// example, 3125 with 2 links gives 0x20038.
uint32_t ClhsRegisterAccess::MakeConnectionConfig(int32_t bitRate, uint32_t linkCount) {
  struct RateCode {
    int32_t rate;
    uint32_t code;
  };
  static constexpr RateCode kCodes[] = {
      {1250, 0x28}, {2500, 0x30}, {3125, 0x38}, {5000, 0x40}, {6250, 0x48}};
  uint32_t code = 0;
  for (const RateCode& entry : kCodes) {
    if (entry.rate == bitRate) code = entry.code;
  }
  return (linkCount << 16) | code;
}

}  // namespace vexa::genicam::clhs
