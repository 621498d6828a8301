// Firmware access layer of one CoaXPress board: the board's firmware registers (found by
// name in the loaded design), its port count, the packet engine that carries camera register
// and memory transfers as CoaXPress control packets, the transceiver, power and LED access
// and the packet-log files.
//
// Locks, outermost first: the exchange of a camera port (CameraPortExchange: one per port, shared
// by every board handle of every program on the port, held for a whole transfer on that port with
// its resynchronisation and acknowledgement waits; fair among the threads of a program, so that
// the callers of one port take turns, and a camera that does not answer holds up no transfer of
// another port) and the board's cross-process register lock (named after the board index, held
// by the kernel for one register sequence), then the lock of the LED modes and control-core reset
// states kept here. Every register poll is bounded in time, so a stuck board cannot hold the
// cross-process lock for ever, and every wait for either lock is bounded too
// (kRegisterLockWaitMs; a transfer's as long as its time-out, and never less), so a process that
// holds one for ever stops the caller instead of holding it up: a register sequence throws
// InterProcessLockError (-1019 at the C interface), a transfer answers -1606, each after an error
// record that names the lock, its holder and what to do. What the constructor finds (registers,
// port count, interface kind, settings, packet logs) is set before the object is shared and only
// read afterwards.
//
// The board's ports are set up by the handle that alone uses them (BoardPortUsers): an opening
// resets the control core and sets the LED of a port only where no other handle or program of
// the board index uses the port, and its release sets a port's LED back to idle only where it was
// the port's last user. A port that another handle or program uses is taken as it is where its
// set-up record says its set-up was completed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoardPortUsers.h"
#include "CameraPortExchange.h"
#include "Locks.h"
#include "cxp/CxpRegisterTable.h"
#include "cxp/PacketLogFile.h"
#include "model/PortMapping.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

class DiscoveryInfo;
namespace cxp {
class CBufferRW;
}

// Where the implementation records the per-port bit rates it programs: the owning
// controller's downlink and uplink speed store. Either may be empty.
struct CxpSpeedStore {
  std::function<void(uint32_t port, uint32_t mbps)> setDownlink;
  std::function<void(uint32_t port, uint32_t value)> setUplink;
};

// Acknowledgement modes of a transfer.
enum CxpAckMode : uint32_t { kCxpAckRequired = 0, kCxpAckOptional = 1, kCxpAckNone = 2 };

// How the board's transceivers are programmed: 1, 2 over DRP; 3, 6 bit-rate registers
// (6 with a link status register); 10 status and bit-rate registers per port; 0 none.
enum TransceiverInterfaceKind : int32_t {
  kTransceiverNone = 0,
  kTransceiverDrp1 = 1,
  kTransceiverDrp2 = 2,
  kTransceiverBitRate = 3,
  kTransceiverBitRateRxStatus = 6,
  kTransceiverStatus = 10,
};

// Power-over-CoaXPress state: 0..7 states of the board's power controller, 8 fault,
// 9 unknown or unreadable.
using PoCxpStatusCode = uint32_t;

class CxpControllerImpl {
 public:
  static constexpr uint32_t kMaxPorts = 4;

  // Resolves the firmware registers in `design` (none without one), counts the ports, opens
  // the board's named register lock, the exchanges of its ports and their users' files, reads the
  // CXP::MaxControlPacketSize and Global::EnablePCAP settings and begins using every port of the
  // board: the ports that no other handle or program uses are set up (SetUpPortsAlone), the
  // others taken as they are where their set-up is recorded completed; where it uses every port
  // alone, the port mapping is set to the identity too. Throws
  // templates::platform::InterProcessLockError when one of the locks or users' files can be
  // neither made nor opened, or a lock is not taken within its bound, or another handle's or
  // program's set-up of a port outlasts BoardPortUsers::kSetUpWaitMs, or a port that another uses
  // is not recorded set up (BoardPortUsers::SetUpAlone).
  CxpControllerImpl(CxpSpeedStore speeds, VHalDevice* device, KelDesign* design,
                    uint32_t boardType);
  // Ends the use of the board's ports; those whose last user this handle was have their LEDs set
  // back to idle (mode 2).
  ~CxpControllerImpl();
  CxpControllerImpl(const CxpControllerImpl&) = delete;
  CxpControllerImpl& operator=(const CxpControllerImpl&) = delete;

  // --- object ------------------------------------------------------------------------------
  uint32_t GetPortCount() const { return portCount_; }
  TransceiverInterfaceKind GetTransceiverInterfaceKind() const { return transceiverKind_; }
  DiscoveryInfo* GetDiscoveryInfo() const { return discoveryInfo_.get(); }
  // Address of a firmware register (port: index of a per-port register); 0 when absent.
  uint32_t RegisterAddress(CxpReg reg, uint32_t port = 0) const;
  bool HasCoreResetInterface() const { return coreResetInterface_; }
  int32_t GetMaxControlPacketSize() const { return maxControlPacketSize_; }
  const PacketLogFile* GetPacketLog(uint32_t port) const;
  uint32_t GetBoardIndex() const { return boardIndex_; }

  // LED mode of a port, written under the register lock (skipped when the design has no LEDs).
  // This and every other operation below that holds the register lock throws
  // templates::platform::InterProcessLockError when it does not get it within
  // kRegisterLockWaitMs (after the lock's error record).
  void SetPortLedMode(int32_t mode, uint32_t port);
  // The last LED mode this controller wrote to a port; 0 where it wrote none (a port that another
  // handle or program uses, taken as it is at the opening, until a scan of this handle).
  int32_t GetPortLedMode(uint32_t port) const;
  // The control-core reset state of a port as this controller knows it: the last state it wrote,
  // 6 (held) after its opening's set-up of the port; 0xFFFFFFFF beyond the port count. A port that
  // another handle or program uses, taken as it is at the opening, counts as running (0) until
  // this controller writes its core: its user brought it up, and the state carried over by a port
  // mapping change (CxpController::SetPortMapping) gives its core back running, never held.
  uint32_t GetControlCoreResetState(uint32_t port);

  // The ports of portMask that this handle alone uses now, no other handle or program
  // (BoardPortUsers::UsedAlone): one look at them under their exchanges. Throws as that does.
  uint32_t PortsUsedAlone(uint32_t portMask);
  // Notes the control cores of the applet ports of appletMask as running, as another handle or
  // program brought them up (GetControlCoreResetState tells it from then on); nothing is written.
  void NoteCoresRunning(uint32_t appletMask);

  // Writes the port mapping (the discovery-select register of the design; nothing without one)
  // under the register lock, with a record of the new value: 0 or the HAL's status. The caller
  // holds the control cores whose routing changes.
  int WritePortMapping(PortMapping mapping);

  // ConnectionConfig value: links in bits 16..31, speed code in bits 0..15 (0 for a rate
  // outside the table).
  static uint32_t MakeConnectionConfig(uint32_t mbps, uint32_t links);

  // --- packet engine -------------------------------------------------------------------------
  // One register or memory transfer on applet port `port`: `size` bytes (whole words) to write
  // from or read into `buffer`. Wait and pending acknowledgements are followed for reads and
  // writes alike (CBufferRW::CheckAckCode tells the rule), each chunk's within waitBudgetMs of
  // the first. Returns 0 when every word went through, -1017 for a null buffer, the camera's
  // refusal (-64 to -70) when it refused a chunk, -1606 when the transfer stopped with words
  // left for any other reason.
  //
  // The transfer holds the port's exchange for its whole run, from the resynchronisation to the
  // last acknowledgement: no other thread, board handle or program sends to the port's camera or
  // reads its answers meanwhile. A wait for it that runs out answers -1606.
  //
  // The control channel carries no tag that ties an acknowledgement to its command: an answer is
  // taken only where it fits its command. An acknowledgement of success carries no data for a
  // write and exactly the bytes asked for a read; one that does not is another command's, and is
  // dropped while the wait for the command's own goes on. A command whose final acknowledgement
  // did not come (given up after its time-out or its wait acknowledgements, or stopped after the
  // packet left) puts the port out of step: the camera may still answer it, however late. That is
  // the port's state, kept in its exchange for every handle and program (PortState), so whoever
  // sends next knows it. Before the next transfer that awaits an answer sends, the port is brought
  // back in step (Resynchronise) by a read whose answer no other command has: kResyncReadWords
  // words of the bootstrap registers, a length no other read asks for (a read chunk that would is
  // cut a word short). The camera answers in order, so once that answer has come every older
  // command's has come or never will; the answers before it are dropped. While it does not come,
  // the transfer answers -1606 without sending and the port stays out of step; a write whose
  // acknowledgement is optional (kCxpAckOptional, a link configuration, which may be what brings
  // the camera within reach again) is sent all the same, takes no answer and answers 0.
  int ExecRWPacket(bool write, uint32_t port, uint32_t address, uint32_t* buffer, uint32_t size,
                   bool swap, uint32_t ackMode, uint32_t timeoutMs,
                   uint32_t waitBudgetMs = kMaxWaitAckMs);
  int ReadMemory(uint32_t port, uint32_t address, void* buffer, uint32_t size, bool swap,
                 uint32_t timeoutMs, uint32_t waitBudgetMs = kMaxWaitAckMs);
  // Reads `size` bytes (any count) through a word-aligned scratch buffer; the caller's buffer
  // changes only on success. 0 bytes send nothing and answer the drain's status; a size whose
  // padded size does not fit 32 bits answers -1991.
  int ReadMemoryPadded(uint32_t port, uint32_t address, void* buffer, uint32_t size,
                       uint32_t timeoutMs, uint32_t waitBudgetMs = kMaxWaitAckMs);
  // Writes `size` bytes (any count), zero-padded to whole words; sizes as for ReadMemoryPadded.
  int WriteMemoryPadded(uint32_t port, uint32_t address, const void* data, uint32_t size, bool swap,
                        uint32_t timeoutMs);
  int WriteMemoryWithAckMode(uint32_t port, uint32_t address, const void* buffer, uint32_t size,
                             bool swap, uint32_t ackMode, uint32_t timeoutMs,
                             uint32_t waitBudgetMs = kMaxWaitAckMs);
  int WriteRegisterValue(uint32_t port, uint32_t address, uint32_t value, bool swap,
                         uint32_t ackMode, uint32_t timeoutMs,
                         uint32_t waitBudgetMs = kMaxWaitAckMs);
  // The acknowledgements that the camera on the port has sent this controller so far (a count that
  // only grows), whatever they said and whoever's they were: wait and pending ones, refusals,
  // malformed ones, the answers of damaged commands. A transfer that failed while it grew was
  // answered.
  uint64_t AnswersHeard(uint32_t port) const;
  // Drops stale acknowledgement words of a port (at most kMaxDrainWords); the HAL status. Holds
  // the port's exchange: a transfer under way, of any handle or program, keeps its
  // acknowledgement. Throws templates::platform::InterProcessLockError when the exchange is not to
  // be had within kRegisterLockWaitMs.
  int CleanDataBuffer(uint32_t port) EXCLUDES(ports_[port]);
  // The exchange of a port below kMaxPorts, for a register sequence of the port's control channel
  // outside the packet engine (the acknowledgement buffer's clearing), taken with
  // LockPortForRegisters.
  CameraPortExchange& GetPortExchange(uint32_t port) RETURN_CAPABILITY(ports_[port]) {
    return ports_[port];
  }
  // Takes a port's exchange (below kMaxPorts) for such a register sequence, waiting at most
  // kRegisterLockWaitMs as a register sequence does; throws
  // templates::platform::InterProcessLockError after the exchange's record when another handle or
  // program held it all that time.
  void LockPortForRegisters(uint32_t port) ACQUIRE(ports_[port]);
  // Steps of a transfer, with the port's exchange held: waits for the first acknowledgement word
  // and appends it (0 with the word, however late the poll found it; -1997 when none came within
  // the time-out); a wait that lasts past its first millisecond first publishes the port's state
  // (CameraPortExchange::Publish), so that a program that dies waiting leaves the port out of
  // step for the next...
  int WaitForPacketData(uint32_t port, uint32_t timeoutMs, std::vector<uint32_t>* words)
      REQUIRES(ports_[port]);
  // ...then appends the following words up to the end of the packet.
  int ReadPacketData(uint32_t port, uint32_t timeoutMs, std::vector<uint32_t>* words)
      REQUIRES(ports_[port]);

  static constexpr uint32_t kMaxDrainWords = 100;
  // A register sequence waits this long for the register lock, and a transfer as long as its
  // time-out and never less: as long as a camera access may take (the board's access time-out),
  // so that another process's ordinary register sequence never stops it; a lock held longer, by
  // a process that hangs, stops it.
  static constexpr uint32_t kRegisterLockWaitMs = 2000;
  // The bound of a port exchange's own waits (CameraPortExchange::Lock): the looks of a board
  // handle's opening and release at a port that another handle or program may be sending to
  // (BoardPortUsers), which wait for its transfer to end. Longer than the longest transfer (its
  // time-out, and the camera's wait acknowledgements for kMaxWaitAckMs), so that a slow camera of
  // another handle fails no opening.
  static constexpr uint32_t kExchangeWaitMs = BoardPortUsers::kSetUpWaitMs;
  // Wait and pending acknowledgements of one chunk are followed this long after the first, in
  // all, unless a transfer gives a shorter budget; a wait a camera asks for is cut to it as well.
  static constexpr uint32_t kMaxWaitAckMs = 10000;
  static constexpr uint32_t kMinControlPacketBytes = 28;  // room for one data word
  // The read that brings a port back in step: kResyncReadWords words from kResyncReadAddress,
  // the camera's Standard, Revision and XmlManifestSize registers.
  static constexpr uint32_t kResyncReadAddress = 0;
  static constexpr uint32_t kResyncReadWords = 3;

  // --- transceivers and power ---------------------------------------------------------------
  // What a power switch did: 0 or the HAL's refusal of the read or the write of the
  // power-enable register (nothing changed then), and whether the enabled ports changed.
  struct PowerChange {
    int32_t status = 0;
    bool changed = false;
    uint32_t newMask = 0;
  };
  PowerChange EnablePortPower(uint32_t mask);
  PowerChange DisablePortPower(uint32_t mask);
  int SetControlCoreReset(uint32_t mask, uint32_t state);
  // Resets the receive transceivers; false when they did not come back within the poll time-out.
  bool ResetTransceivers(uint32_t mask);
  // Sets the receive bit rate of the masked ports: each DRP address and data pair, or each port's
  // bit-rate change, is a register sequence of its own, and the pauses after DRP writes come
  // between them, without the register lock. The first failure is the answer.
  int SetDownlinkBitRate(uint32_t mask, uint32_t mbps);
  int SetUplinkBitRate(uint32_t mask, uint32_t mbps);
  uint64_t GetNotInTableErrorCount(uint32_t port);
  uint64_t GetDisparityErrorCount(uint32_t port);
  int WaitForLinkLock(uint32_t mask, uint32_t* lockedMask);
  PoCxpStatusCode ReadPoCxpStatus(uint32_t port);
  double ReadPoCxpValueA(uint32_t port);
  double ReadPoCxpValueB(uint32_t port);

  // Time-out of every register poll (a board that never sets the awaited bit).
  static constexpr uint32_t kPollTimeoutMs = 1000;

 private:
  void ResolveRegisters(KelDesign* design);
  void DetectNrPorts();
  tools::logging::Logger* Log();
  void Record(uint32_t level, const std::string& message);
  void Trace(int line, const std::string& message);
  int32_t Read(uint32_t address, uint64_t* value);
  int32_t Write(uint32_t address, uint64_t value);
  // Reads `address` until `done(value)` holds or the poll time-out passes; false on time-out.
  template <typename Done>
  bool Poll(uint32_t address, Done done, uint64_t* value = nullptr);
  // Poll after a write that starts a transceiver operation: the first read may still show the
  // bit from before the write, so it is not trusted (at least two reads).
  template <typename Done>
  bool PollAfterWrite(uint32_t address, Done done);
  // Takes the register lock, waiting at most waitMs; false, with a record that names the lock,
  // when another process held it all that time or it cannot be taken.
  bool TakeRegisterLock(uint32_t waitMs) TRY_ACQUIRE(true, registerLock_);
  // Writes a port's LED mode and keeps it.
  void WriteLedMode(int32_t mode, uint32_t port) REQUIRES(registerLock_);
  // The body of SetControlCoreReset.
  int WriteControlCoreReset(uint32_t mask, uint32_t state) REQUIRES(registerLock_);
  // The opening's set-up of the ports of aloneMask, which no other handle or program uses: each
  // port's control core is reset (7) and then held (6), and its LED set to ledMode, in one
  // register sequence per port under the port's exchange, so that no transfer of any handle or
  // program is under way on the port meanwhile; then, where that is every port of the board (one
  // at least), the identity port mapping.
  void SetUpPortsAlone(uint32_t aloneMask, int32_t ledMode);
  // The release's LEDs: back to idle (2) on the ports of lastMask, whose last user this handle
  // was, each under its exchange; where a lock is not to be had, the LEDs keep their mode (the
  // lock's record says why).
  void LeavePortsIdle(uint32_t lastMask);
  int ChunkTransfer(bool write, uint32_t port, uint32_t address, uint32_t* buffer,
                    uint32_t wordsTotal, bool swap, uint32_t ackMode, uint32_t timeoutMs,
                    uint32_t waitBudgetMs) REQUIRES(ports_[port]);
  // Sends one command packet, framed by its markers, then polls the packet-sent flag under the
  // register lock. From the end marker on, the port owes the command's answer when ackMode
  // awaits one. 0, or the HAL's status, or -1997 when the register lock was not to be had.
  int SendPacket(uint32_t port, const std::vector<uint32_t>& packet, uint32_t ackMode,
                 uint32_t timeoutMs) REQUIRES(ports_[port]);
  // The body of CleanDataBuffer.
  int DrainAcknowledgements(uint32_t port) REQUIRES(ports_[port]);
  // Which final acknowledgements a wait takes as its command's.
  enum class AnswerRule {
    // An acknowledgement of success whose data fits the command, or any other final one (a
    // refusal or a damaged answer carries nothing that tells whose it is): in step, the port's
    // next answer is the command's.
    kFitsCommand,
    // Only an acknowledgement of success whose data fits the command: the resynchronisation's
    // read, whose answer alone tells that the port is in step.
    kOnlyItsData,
  };
  // Receives the acknowledgement of `chunk`'s command into words, following wait and pending
  // acknowledgements (each wait `*ackTimeoutMs`, which a wait acknowledgement sets) until the
  // final one that `rule` takes: 0 or its code checked in form (CheckAckCode, CheckAckForm). A
  // final acknowledgement that is not the command's is dropped and the wait starts again, as
  // after a pending one. -1603 when the waits outlast waitBudgetMs (from the first
  // acknowledgement that was not the final one); -1997 or the HAL status when no answer came.
  // `*answered` tells whether the command's final acknowledgement was taken (whatever it said).
  int AwaitFinalAck(uint32_t port, const cxp::CBufferRW& chunk, AnswerRule rule,
                    uint32_t* ackTimeoutMs, uint32_t waitBudgetMs, std::vector<uint32_t>* words,
                    bool* answered) REQUIRES(ports_[port]);
  // Brings an out-of-step port back in step before a transfer: sends the resynchronisation's
  // read and drops every answer until its own has come, waiting for it as long as `timeoutMs`
  // (at least 200 ms) after the read and after each answer dropped, and following wait and
  // pending acknowledgements, within waitBudgetMs. 0 once in step; else -1997 (no answer), -1603
  // (still answering other commands past the bound) or the HAL status, and the port stays out of
  // step.
  int Resynchronise(uint32_t port, uint32_t timeoutMs, uint32_t waitBudgetMs)
      REQUIRES(ports_[port]);
  uint32_t MaxPacketWords(uint32_t port) const;
  PowerChange ChangePower(uint32_t mask, bool enable);
  void RecordMask(uint32_t level, uint32_t mask, const std::string& message);
  uint64_t ErrorCount(uint32_t port, bool notInTable);
  double ReadPoCxpValue(uint32_t port, bool current);

  // Set when the controller is made, before it is shared.
  tools::logging::Logger* const logger_;
  VHalDevice* const device_;
  const CxpSpeedStore speeds_;
  const uint32_t boardType_;
  const int family_;
  const uint32_t boardIndex_;
  // The board's register lock, shared with other processes that open the same board.
  mutable NamedLock registerLock_;
  // Found by the constructor, before the object is shared; read only afterwards.
  std::unique_ptr<DiscoveryInfo> discoveryInfo_;
  uint32_t portCount_ = 0;
  std::array<uint32_t, 4 * static_cast<size_t>(CxpReg::kCount)> registers_{};
  TransceiverInterfaceKind transceiverKind_ = kTransceiverNone;
  bool coreResetInterface_ = false;
  std::array<std::unique_ptr<PacketLogFile>, kMaxPorts> packetLogs_;
  int32_t maxControlPacketSize_ = 2048;
  // Last values written to the control-core reset and LED mode registers (GetPortLedMode and
  // GetControlCoreResetState tell what a port taken as it is holds): written within the register
  // sequence that writes them, read without waiting for other processes.
  mutable Mutex portStateLock_;
  std::array<uint32_t, kMaxPorts> coreResetState_ GUARDED_BY(portStateLock_){};
  std::array<int32_t, kMaxPorts> ledMode_ GUARDED_BY(portStateLock_){};
  // Per port: one whole transfer at a time of every handle and program on the port, and the
  // port's state (PortState).
  CameraPortExchange ports_[kMaxPorts];
  // This handle's use of the ports, beside every other handle and program of the board index:
  // the users' files of the four ports whose exchanges are above.
  BoardPortUsers users_;
  // Per port: the acknowledgements its camera sent this controller (AnswersHeard).
  std::array<std::atomic<uint64_t>, kMaxPorts> answersHeard_{};
  // The state that a port's exchange keeps for it: kInStep, or out of step (the camera may still
  // answer a command that ended without its final acknowledgement) with one less than the state
  // of the reads that bring the port back in step sent and unanswered, which all answer alike: a
  // count of answers owed, of which the port's file, which any user may write, tells only whether
  // there are any, unless this program left it so (CameraPortExchange::StateKind).
  enum PortState : uint32_t { kInStep = 0, kOutOfStep = 1 };
  static constexpr CameraPortExchange::StateKind kPortStateKind =
      CameraPortExchange::StateKind::kAnswersOwed;
};

}  // namespace vexa::genicam
