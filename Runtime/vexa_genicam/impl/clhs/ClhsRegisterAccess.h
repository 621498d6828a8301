// Firmware-register access of a Camera Link HS board: the design's registers found once by
// name, the X-Core command channel of each channel, GenCP message building and acknowledge
// parsing, MDIO access to the PHYs, and the small register operations the controller builds on.
//
// The controller holds its own lock around every multi-step sequence; the object itself only
// keeps the accesses of one MDIO bus apart, for every handle and thread of the program
// (CameraPortLink::mdio) and, inside that, for every program on the board index (the board's
// register lock, which nothing else on a Camera Link HS board takes). Register addresses, interface
// kind and port master mask are found by the constructor, before the object is shared; the
// per-channel packet-counter snapshots (written by the link-state threads and the channel resets)
// and request ids are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/RequestIdSequence.h"
#include "Locks.h"
#include "model/ModelLog.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::genicam {

class DiscoveryInfo;

namespace clhs {

constexpr uint32_t kChannelCount = 2;

// Which PHY or transceiver status registers the design offers.
enum InterfaceKind : int32_t {
  kInterfacePlain = 0,          // neither MDIO nor GTX status registers
  kInterfaceMdio = 1,           // PHYs reached over MDIO
  kInterfaceGtxPerChannel = 2,  // one GTX status register per channel
  kInterfaceGtxShared = 3,      // one GTX status register for both channels
};

// GenCP command ids carried in the command messages and acknowledges.
enum GenCPCommand : uint16_t {
  kReadMem = 0x0800,
  kReadMemAck = 0x0801,
  kWriteMem = 0x0802,
  kWriteMemAck = 0x0803,
  kPendingAck = 0x0805,
};

// A parsed GenCP acknowledge; fields the message does not carry are 0.
struct GenCPAck {
  uint16_t status = 0;
  uint16_t commandId = 0;
  uint16_t length = 0;
  uint16_t requestId = 0;
  uint16_t reserved = 0;      // write acknowledge only
  uint16_t bytesWritten = 0;  // write acknowledge of length 4 only
  uint16_t pendingTimeMs = 0;
};

// Register addresses of one channel (0 when the design lacks the register).
struct ChannelRegisters {
  uint32_t notInTable = 0;
  uint32_t gtxSetup = 0;
  uint32_t gtxStatus = 0;
  uint32_t pcsSetup = 0;
  uint32_t pcsStatus = 0;
  uint32_t pcsPacketCounter = 0;
  uint32_t controlCoreReset = 0;
  uint32_t txCmdData = 0;
  uint32_t txCmdCommand = 0;
  uint32_t txCmdStatus = 0;
  uint32_t txRevision = 0;
  uint32_t rxCmdData = 0;
  uint32_t rxCmdStatus = 0;
  uint32_t linkRxStatus = 0;
  uint32_t lostPackages = 0;
  uint32_t xcoreReceivedPackage = 0;
  uint32_t xcoreSendPackage = 0;
  uint32_t ledModeWrite = 0;
};

// Board-wide register addresses.
struct BoardRegisters {
  uint32_t mdioRead[kChannelCount] = {0, 0};   // per MDIO bus
  uint32_t mdioWrite[kChannelCount] = {0, 0};  // per MDIO bus
  uint32_t networkControllerReset = 0;
  uint32_t transceiverReset = 0;
  uint32_t transceiverLocked = 0;
  uint32_t transceiverRxResetDone = 0;
  uint32_t transceiverTxResetDone = 0;
  uint32_t discoverySelectWrite = 0;
  uint32_t discoverySelectRead = 0;
  uint32_t appletMasterId = 0;
  uint32_t appletExtensionId = 0;
  uint32_t grabberStatusWrite = 0;
  uint32_t grabberStatusRead = 0;
};

class ClhsRegisterAccess {
 public:
  // Looks every register up in the design, takes the packet-counter snapshots, creates the
  // board's discovery information for two ports and reads the port master mask from
  // VEXA_CLHS_PORT_MASTER_MASK_<board index>.
  ClhsRegisterAccess(VHalDevice* board, KelDesign* design);
  ~ClhsRegisterAccess();
  ClhsRegisterAccess(const ClhsRegisterAccess&) = delete;
  ClhsRegisterAccess& operator=(const ClhsRegisterAccess&) = delete;

  Logger* GetLogger();
  DiscoveryInfo* GetDiscoveryInfo() const { return discoveryInfo_.get(); }
  int32_t GetInterfaceKind() const { return interfaceKind_; }
  uint32_t GetPortMasterMask() const { return portMasterMask_; }
  // Registers of channel (0 or 1; callers check the index).
  const ChannelRegisters& Channel(uint32_t channel) const { return channels_[channel]; }
  const BoardRegisters& Board() const { return board_; }

  // One 64-bit HAL access; the HAL's status.
  int Read(uint32_t address, uint64_t* value) const;
  int Write(uint32_t address, uint64_t value) const;

  // --- small register operations --------------------------------------------------------
  // Writes value to the control-core reset register of each channel whose bit is set in
  // channelMask; the sum of the HAL statuses.
  int WriteControlCoreReset(uint32_t channelMask, uint32_t value) const;
  // Transmitter revision word of channel 0, 1 or both (0xFFFFFFFF); master channels carry bit 19.
  void WriteTxRevision(uint32_t channel) const;
  // Writes 0 to the channel's revision word; -1208 for a channel above 1.
  int ClearTxRevision(uint32_t channel) const;
  // Writes the port mapping with both control cores held; the sum of the write statuses.
  int WriteDiscoverySelect(uint64_t mapping) const;
  void SetGrabberStatus(uint64_t bits) const;
  void ClearGrabberStatus(uint64_t flag) const;
  // Bit 0 of the grabber status: the global reset of all channels ran to its end, and no global
  // reset has begun since (one clears it as it begins, DropGlobalResetDone). False when the read
  // fails.
  bool IsGlobalResetDone() const;
  void DropGlobalResetDone() const;
  int GetLinkRxState(uint32_t channel, uint32_t* state) const;
  bool IsLinkRxActive(uint32_t channel) const;
  // Bit 8 of the channel's link receiver status, read once; false when the read fails.
  bool IsLinkRxReady(uint32_t channel) const;
  bool WaitLinkRxReady(uint32_t channel) const;
  bool IsAnyLinkRxReady() const;
  uint32_t GetReceivedPackageCount(uint32_t channel) const;
  int WaitNotInTableStable(uint32_t channel) const;
  uint32_t GetMasterPortMask(uint32_t masterId) const;
  static uint32_t MakeConnectionConfig(int32_t bitRate, uint32_t linkCount);

  // The bits of the channel's GTX status that say its link is down (no signal), and those that
  // say its receiver's reset is done, as the design's status registers lay them out.
  uint64_t GtxLinkDownBits(uint32_t channel) const;
  uint64_t GtxReceiverDoneBits(uint32_t channel) const;

  // Bits 16-23 of the channel's packet counter kept as the link-up test's reference.
  uint32_t GetPcsCounterSnapshot(uint32_t channel) const { return pcsCounterSnapshot_[channel]; }
  void SetPcsCounterSnapshot(uint32_t channel, uint32_t value) {
    pcsCounterSnapshot_[channel] = value;
  }

  // --- X-Core command channel (time-outs in ms, 0 without limit) ---------------------------
  int XCoreSendMessage(uint32_t channel, const std::vector<uint32_t>& words,
                       uint32_t timeoutMs) const;
  int XCoreReceiveMessage(uint32_t channel, std::vector<uint32_t>* words, uint32_t timeoutMs) const;
  int PulseXCoreReset(uint32_t channel) const;

  // --- GenCP messages ---------------------------------------------------------------------
  // Builds a ReadMem (data null) or WriteMem message; returns the request id it carries: the
  // next of the channel's sequence (RequestIdSequence::OfPort of the board and channel, which
  // goes on across board handles for the life of the process), or for a resend the id of the
  // last message this object built for the channel.
  uint16_t BuildGenCPMessage(uint32_t channel, uint64_t address, const void* data, uint16_t length,
                             uint8_t swap, std::vector<uint32_t>* message, uint16_t commandId,
                             uint8_t ackRequest, uint8_t resend);
  static int ParseReadMemAck(const std::vector<uint32_t>& message, GenCPAck* ack);
  static int ParseWriteMemAck(const std::vector<uint32_t>& message, GenCPAck* ack);
  static int GetAckStatus(const GenCPAck& ack) { return MapGenCPStatus(ack.status); }
  static int MapGenCPStatus(uint16_t status);
  // A mapped status by which the camera refused the command: final under the GenCP rule
  // (GenCP/GenCPAnswerRule.h), from -32774 to -32769. Busy (-32775) is not: it is tried again.
  static bool IsGenCPStatusError(int status) {
    return status < 0 && status >= -0xFFFF && gencp::IsRefusal(static_cast<uint32_t>(-status));
  }

  // --- MDIO (clause 45) ---------------------------------------------------------------------
  // An access holds its bus for a few milliseconds (its command, a 10 ms pause, its status reads);
  // a wait for the bus (the program's, then the other programs') this long means the holder does
  // not let go.
  static constexpr uint32_t kMdioBusWaitMs = 10000;
  // operation 1 write, 3 read; the last status word read (read data in bits 0-15). One access
  // at a time per bus, in every program on the board index: command and status reads of another
  // access never come in between.
  uint64_t MdioAccess(uint32_t operation, uint8_t port, uint8_t device, uint16_t reg,
                      uint16_t data) const;
  uint64_t MdioRead(uint8_t port, uint8_t device, uint16_t reg) const {
    return MdioAccess(3, port, device, reg, 0);
  }
  uint64_t MdioWrite(uint8_t port, uint8_t device, uint16_t reg, uint16_t data) const {
    return MdioAccess(1, port, device, reg, data);
  }
  static uint64_t MakeMdioCommand(uint32_t operation, uint8_t port, uint8_t device, uint16_t reg,
                                  uint16_t data);
  // Whether the last status word of an access reports an error: the access failed.
  static bool IsMdioError(uint64_t status);
  static uint32_t MdioBus(uint8_t port) { return (port == 1 || port == 15) ? 1 : 0; }
  // The PHY's companion device on the channel's MDIO bus: 31 for channel 0, 15 for channel 1.
  static uint8_t CompanionOf(uint32_t channel) { return channel == 0 ? 31 : channel == 1 ? 15 : 0; }
  bool IsResetRequired() const;
  // The transceiver reset of a channel (boards with PHYs), in its steps: holds the channel's
  // transceiver in reset (true) or lets it go (false), and then waits (bounded) until it reports
  // locked and its lanes' resets done.
  void HoldGtxReset(uint32_t channel, bool held) const;
  void WaitGtxResetDone(uint32_t channel) const;

 private:
  uint32_t Lookup(const char* name) const;
  void LookUpRegisters();
  void ReadPortMasterMask();
  // Reads the MDIO status register of bus until the busy bit clears (bounded).
  void WaitMdioIdle(uint32_t bus, uint64_t* status) const;
  // The lock of an MDIO bus, the program's (CameraPortLink::mdio); a design with one pair of MDIO
  // registers has one bus.
  FairLock& MdioBusLock(uint32_t bus) const;

  // Set when the access is made, before it is shared.
  Logger* const logger_;
  const std::unique_ptr<DiscoveryInfo> discoveryInfo_;
  VHalDevice* const boardHandle_;
  KelDesign* const design_;
  const uint16_t xcoreCommandPrefix_[2] = {2, 0};
  // Found by the constructor, before the object is shared; read only afterwards.
  int32_t interfaceKind_ = kInterfacePlain;
  ChannelRegisters channels_[kChannelCount];
  BoardRegisters board_;
  uint32_t portMasterMask_ = 1;
  std::atomic<uint32_t> pcsCounterSnapshot_[kChannelCount] = {{0}, {0}};
  // Per channel, the sequence of its request ids and the last id this object gave out.
  RequestIdSequence* const requestIdSequences_[kChannelCount];
  std::atomic<uint16_t> requestIds_[kChannelCount] = {{0}, {0}};
  // Per bus, the program's lock of the board's MDIO bus.
  FairLock* const mdioBusLocks_[kChannelCount];
  // The board's register lock, which every program on the board index takes for one MDIO access,
  // inside the program's bus lock.
  mutable NamedLock registerLock_;
};

}  // namespace clhs
}  // namespace vexa::genicam
