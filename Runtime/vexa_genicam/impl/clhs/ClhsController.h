// The link controller of a Camera Link HS board: two channels, each watched by a link-state
// thread; camera access by GenCP over the firmware's X-Core command channel; discovery and
// device configuration; MDIO access to the PHYs of the board type that has them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BoardPortUsers.h"
#include "CameraPortExchange.h"
#include "GenCP/GenCPAnswerRule.h"
#include "Locks.h"
#include "clhs/ClhsRegisterAccess.h"
#include "clhs/LinkStateControllerThread.h"
#include "model/CameraPortLink.h"
#include "model/FirmwareControllerBase.h"

namespace vexa::genicam {

// What discovery and device configuration know of one channel.
struct ClhsChannelRecord {
  uint32_t linkUp = 0;          // 1 while the channel's thread was last seen Ready
  int32_t cameraMasterId = -1;  // device id the camera reports on this channel (0x10000)
  int32_t linkIndex = -1;       // link index the camera reports (0x10004; 0 = master link)
  // What the camera's answers to its identification may still take in a discovery, in all.
  uint64_t identifyLeftMs = 0;
};

class ClhsController : public FirmwareControllerBase {
 public:
  // Uses both channels of the board (BoardPortUsers) from here to its end, and sets up those
  // that no other handle or program uses: resets the channels of channelMask among them
  // (globally, where both are this controller's alone, when forceLinkReset, the board's grabber
  // status says the global reset has not run, or a channel's set-up record does not say its last
  // set-up was completed) and writes the identity port mapping when both are. A channel that
  // another handle or program uses is taken as it is where its set-up record says its set-up was
  // completed and the board's grabber status that the global reset is done. Then starts the
  // link-state threads of channelMask. Throws InterProcessLockError (-1019) where another's
  // set-up of a channel kept it past BoardPortUsers::kSetUpWaitMs, or a channel that another
  // uses is not known set up (BoardPortUsers::SetUpAlone says which record names it).
  // phyImage: the PHYs' register image (clhs/ClhsPhyImage.h), which the MDIO board needs.
  ClhsController(VHalDevice* board, KelDesign* design, VGCInterface* owner, bool fecEnable,
                 bool forceLinkReset, uint32_t channelMask, std::vector<uint16_t> phyImage = {});
  ~ClhsController() override;

  // --- controller interface ---------------------------------------------------------------
  Logger* GetLogger() override;
  void PostCreate() override;
  int WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                  uint8_t swap, uint32_t timeout) override;
  // Transfers of any length are split into GenCP exchanges of at most 1024 bytes, each under the
  // port's exchange lock (ExchangeLock); -1019 when the port is not had within kExchangeWaitMs.
  // WriteMemoryRaw reads whole words of buffer (length raised to a multiple of 4); ReadMemoryRaw
  // writes exactly length bytes of buffer, at any alignment.
  int WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                     uint8_t swap, uint32_t timeout) override;
  int WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap, uint32_t ackMode,
                    uint32_t timeout) override;
  int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                 uint32_t timeout) override;
  int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                    uint32_t timeout) override;
  DiscoveryInfo* GetDiscoveryInfo(bool refresh) override;
  // Switches the camera of masterId to its first device configuration of kind (1, 2 or 4);
  // -1602 when the camera answers no command on its master link, which is up.
  int SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t kind, DiscoveryInfo* info) override;
  int GetAppletExtensionId(uint32_t index) override;
  int GetAppletMasterId(uint32_t index) override;
  int SetPortMapping(PortMapping mapping) override;
  PortMapping GetPortMapping() override;
  // Nothing: the opening writes the identity mapping in its set-up where both channels are its
  // alone, and takes the mapping that another handle or program uses as it is.
  int ResetPortMapping() override { return 0; }
  // -1210 when no link is up, or no camera answers on the links that are up.
  int Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask, uint32_t flags) override;
  int SetBoardProperty(uint32_t id, uint32_t index, uint32_t value) override;
  int GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* index) override;
  uint32_t GetPortCount() override { return clhs::kChannelCount; }
  bool IsReservedRegister(uint64_t address) override;
  bool IsLinkSynchronized(uint32_t channel) override;
  std::optional<CameraInfoTexts> ReadCameraInfo(uint32_t port) override;
  uint64_t CameraAnswers(uint32_t port) override;

  // --- shared by the controller's parts -------------------------------------------------------
  // The firmware registers for a multi-step register sequence (GenCP exchange, receiver and
  // channel resets, LED and port-mapping writes, PHY restart): only with the controller lock
  // held, which the compiler checks. Single accesses that run without the lock (the link-up
  // test, applet ids, board properties) use registerAccess_ directly.
  clhs::ClhsRegisterAccess& Registers() REQUIRES(lock_) { return *registerAccess_; }
  // The controller lock (recursive). A link-state thread holds it from the receiver reset to
  // the Ready state that follows.
  RecursiveLock& Lock() RETURN_CAPABILITY(lock_) { return lock_; }
  // The exchange lock of an X-Core port (0 or 1): one GenCP exchange on the port at a time, with
  // its waits and resends, and no reset of the port's X-Core or transceiver in the middle of
  // one, whichever board handle of whichever program exchanges or resets (CameraPortExchange of
  // the board's index and the port). An exchange holds no other lock, so a camera that does not
  // answer holds up no camera of the other port; callers on one port take turns in the order
  // they came. Taken after the controller lock by those that hold both; every wait for it is
  // bounded by kExchangeWaitMs.
  CameraPortExchange& ExchangeLock(uint32_t port) RETURN_CAPABILITY(exchangeLocks_[port]) {
    return exchangeLocks_[port];
  }
  // The bound of a wait for a port's exchange: longer than the longest exchange, four tries of
  // the longest camera response time with the budgets of pending acknowledgements and busy
  // answers.
  static constexpr uint32_t kExchangeWaitMs = 120000;
  // The firmware registers for the GenCP exchange on port: only with the port's exchange lock
  // held, which the compiler checks.
  clhs::ClhsRegisterAccess& PortRegisters([[maybe_unused]] uint32_t port)
      REQUIRES(exchangeLocks_[port]) {
    return *registerAccess_;
  }
  bool IsMdioBoard() const;
  // timeoutMs, or the camera response time-out when it is 0.
  uint32_t GetResponseTimeout(uint32_t timeoutMs) const;
  // The X-Core port serving channel (its nibble of DiscoverySelectRead).
  uint32_t GetChannelPort(uint32_t channel);
  void SetChannelLed(uint32_t channel, uint32_t value);
  // Link state of the channel's thread; 0 without a thread, -1991 for a channel above 1.
  int32_t GetChannelLinkState(uint32_t channel);
  bool HasLinkStateThread(uint32_t channel);
  // The link watch of a channel (IsLinkSynchronized) is suspended while a link configuration
  // of its camera runs, from this board or from another that carries links of the camera. Each
  // configuration suspends it once and resumes it once; the channel is watched again only when
  // every configuration that suspended it has resumed it.
  void SuspendLinkWatch(uint32_t channelMask);
  void ResumeLinkWatch(uint32_t channelMask);
  // Link configurations that have the channel's watch suspended now; 0 for a channel above 1.
  uint32_t LinkWatchSuspensions(uint32_t channel) const;

  // Copies of the channel's link states; reads take the thread-table lock, so a thread being
  // deleted by board property 6 is never read afterwards.
  int StartLinkStateThreads(uint32_t channelMask);
  int StopLinkStateThreads(uint32_t channelMask);
  int EnableLinkStateThread(uint32_t channel, bool enable);

  // --- link bring-up ------------------------------------------------------------------------
  bool IsChannelLinkUp(uint32_t channel);
  // The lock of the resets of the channel's link (linkResets_), taken within kResetsTryMs and
  // writing no record: a thread that does not get it tries again at its next look at the link,
  // holding nothing meanwhile (a stop ends its waits at once). Once the tries have failed for
  // kExchangeWaitMs in a row, an error record names the lock and its holder (once; the tries go
  // on), and a scan that finds no link Ready names them too. Taken before the controller lock.
  bool TryChannelResets(uint32_t channel) TRY_ACQUIRE(true, linkResets_[channel]);
  NamedLock& ChannelResets(uint32_t channel) RETURN_CAPABILITY(linkResets_[channel]) {
    return linkResets_[channel];
  }
  static constexpr uint32_t kResetsTryMs = 100;
  // The receiver reset of a link that came up; true when the link is ready. A link that another
  // board handle or program uses (BoardPortUsers::UsedAlone) and that shows a bring-up
  // (LinkShowsBroughtUp) is ready as it is: a reset now would take it down under the other user.
  // A link that nobody else uses, or that shows no bring-up, is brought up by this controller.
  // The resets of a channel's link run one at a time for every handle of every program
  // (linkResets_, which the caller holds), so a bring-up under way elsewhere is seen done once it
  // has ended; their register writes hold the exchanges of the channel and of its X-Core port,
  // group by group, never across their pauses and waits. Only the channel's link-state thread
  // calls it.
  bool ResetGtxReceiver(uint32_t channel) REQUIRES(linkResets_[channel]);
  void ReadMaxResponseTime(uint32_t port);
  // The reset of a channel whose link was lost, decided as the receiver reset is: none where
  // another handle or program uses the link and it shows a bring-up again (the loss was that
  // user's bring-up); one at a time with the channel's other resets and holding the exchanges as
  // the receiver reset does. Only the channel's link-state thread calls it, holding linkResets_.
  int ResetChannelAfterLinkLoss(uint32_t channel, uint32_t waitMs) REQUIRES(linkResets_[channel]);
  uint32_t GetLinkLossResetWaitMs() const { return linkLossResetWaitMs_; }
  // The reset of the channels at an opening, aloneMask the channels that nobody else uses (the
  // set-up of BoardPortUsers::SetUpAlone), recordedMask those of them whose set-up record said
  // their last set-up was completed: the global reset only where both channels are alone (it hits
  // both), when force, the hardware says it has not run, or a channel's last set-up is not
  // recorded completed (a setter ended in the middle); the channel phase for the channels of
  // channelMask among those alone. Every other channel is taken as it is. Takes no lock of the links' resets: the channels are this controller's
  // alone, and every holder of a link's resets uses its channel.
  uint32_t ResetAllChannels(uint32_t channelMask, uint32_t aloneMask, uint32_t recordedMask,
                            bool force, bool setUpAgain, uint32_t transmitReadyPolls,
                            uint32_t linkPolls, uint32_t maxLinkPolls, uint32_t readyPolls,
                            uint32_t revisionCount);
  int CheckRevisionMessages(uint32_t channel, uint32_t count);

  // --- PHY routines of the MDIO board type (small result codes of their own) ------------------
  // Pulses the network-controller reset around both transceiver resets; 0 or -1998.
  int ResetNetworkController();
  // Soft reset of the channel's PHY and its data-path restart; 0 or -1 (reset did not clear).
  int SoftResetPhy(uint32_t channel);
  // 0 when the PHY and its companion report no transmit fault within polls, else -3.
  int WaitPhyTransmitReady(uint32_t channel, uint32_t polls);
  // PHY reset and wait for the PHY to report ready; 0 or -7.
  int ResetPhy(uint32_t channel);
  // The PHY's full set-up sequence with its register image; 0 (a PHY that stays not ready is
  // left to the link checks that follow).
  int InitPhy(uint32_t channel);
  // With runSetUp, InitPhy first (its 0 ends the restart); then control-core, transceiver and
  // PHY soft reset with data-path restart, up to four attempts; 0 or -2.
  int RestartPhy(uint32_t channel, bool runSetUp, int32_t timeoutMs, uint32_t readyPolls);
  // Waits for signal, local and partner link; 0, -4 (no link) or -9 (no signal). With
  // laneSignal, a detected signal counts only while the lane-0 signal bit reads clear (the form
  // the reset of all channels uses).
  int WaitPhyLink(uint32_t channel, uint32_t minPolls, uint32_t maxPolls, bool laneSignal = false);
  // 0 when the companion reports its lanes aligned within polls, else -8.
  int WaitLaneAlignment(uint32_t channel, uint32_t polls);
  // Whether the channel's link shows what its bring-up leaves (ResetGtxReceiver), each read once
  // without waiting: its X-Core released, its transceiver locked with its lanes' resets done, its
  // PHY ready and the companion's lanes aligned.
  bool PhyShowsBroughtUp(uint32_t channel);
  // previous when non-zero; else 0, -10 (faults remain) or -11 (no block lock).
  int WaitPhyFaultsCleared(uint32_t channel, int previous, uint32_t faultPolls,
                           uint32_t blockLockPolls);

  // --- auxiliary link checks (no flow of the controller uses them) ------------------------------
  // 3.32 of the PHY: link status (bit 12) and block lock (bit 0); true when both.
  bool ReadPhyLinkStatus(uint32_t channel, bool* link, bool* lock);
  // The companion's lane status: bit 0 when aligned and lanes 1-3 synchronised, else a status
  // word with its low byte cleared.
  int GetPartnerLaneStatus(uint32_t channel);
  // 0 when the companion reports its lanes aligned, else -1.
  int CheckPartnerAlignment(uint32_t channel);
  // Waits for PHY link and lock, then for partner lanes (PHY board); 0 or -1207.
  int WaitChannelReady(uint32_t timeoutMs, uint32_t channel);
  // Polls the link receiver's ready bit every 5 ms up to timeoutMs; tries gets the repeats.
  bool WaitLinkRx(uint32_t channel, uint32_t timeoutMs, uint32_t* tries);

  // --- discovery and device configuration ---------------------------------------------------
  // One look at the link-state threads: the mask of the channels whose link is Ready now.
  uint32_t ReadyLinks();
  // The camera on each channel of the mask is asked for its link index and device id, and a
  // master link is given its device id, each access within what is left of the channel's
  // identification budget (kIdentifyBudgetMs, set by Discovery): a camera that does not answer,
  // stays busy or keeps asking for more time is left out once that is spent.
  int IdentifyCameras(uint32_t channelMask, uint32_t* masterLinks, uint32_t* extensionLinks)
      REQUIRES(lock_);
  int AssignDeviceIds(uint32_t channelMask) REQUIRES(lock_);
  static constexpr uint64_t kIdentifyBudgetMs = 2000;
  void ReadAppletPorts(DiscoveryInfo* info) REQUIRES(lock_);
  int SelectDeviceConfiguration(uint32_t port, uint32_t kind, uint32_t portMask);
  int ReadDeviceConfigurations(uint32_t port, std::vector<uint64_t>* list);
  static int FindDeviceConfiguration(uint32_t kind, const std::vector<uint64_t>& list);
  // Waits for the links of portMask to drop and come back without holding the controller lock
  // (the link-state threads need it); each channel record it writes takes it.
  int ChangeDeviceConfiguration(uint32_t port, int32_t index, uint32_t portMask);

  // Shared body of ReadMemory and the device-information reads (ReadMemoryRaw).
  int ReadMemoryPadded(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                       uint32_t timeout);

 private:
  void Log(uint32_t level, const std::string& message);
  // Runs one access of a channel's identification, given its deadline, within what is left of
  // the channel's identification budget, and takes its time off the budget; -1602 without
  // running it once the budget is spent.
  template <typename Access>
  int IdentifyAccess(uint32_t channel, Access&& access) REQUIRES(lock_);
  // A camera register read of a channel's identification, within its budget.
  int IdentifyRead(uint32_t channel, uint64_t address, uint32_t* value) REQUIRES(lock_);
  // A camera register of 4 bytes read (swap set), or written, with the given time-out; status.
  // With a deadline (monotonic milliseconds; 0 for none) the exchange, its resends and its waits
  // included, ends by then: -1602 when it ends so without the camera's answer.
  int ReadCameraRegister(uint32_t port, uint64_t address, uint32_t* value, uint32_t timeoutMs,
                         uint64_t deadlineMs = 0);
  int WriteCameraRegister(uint32_t port, uint64_t address, uint32_t value, uint32_t timeoutMs,
                          uint64_t deadlineMs);
  // The bodies of ReadMemoryRaw and WriteMemoryRaw, with a deadline as above.
  int ReadWithin(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                 uint32_t timeout, uint64_t deadlineMs);
  int WriteWithin(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                  uint8_t swap, uint32_t timeout, uint64_t deadlineMs);
  // The exchange of a port of the board, for a hold of the exchanges of several
  // (CameraPortExchangesHold: a group of register writes of a reset, or the port-mapping write
  // that holds the X-Cores, with the controller lock held).
  CameraPortExchangesHold::ExchangeOf ExchangeOfPort() {
    return [this](uint32_t port) -> CameraPortExchange& { return exchangeLocks_[port]; };
  }
  // Runs writes, register writes of a reset that hold or reset an X-Core, a transceiver or a PHY
  // with no pause between them, holding the exchanges of the ports of portMask:
  // a reset never comes in the middle of an exchange, of any handle or program, and holds no port
  // across its pauses and waits, which run between such groups. Returns what writes returns.
  template <typename Writes>
  auto WithExchanges(uint32_t portMask, Writes&& writes);
  // The ports whose exchanges a reset of the channel holds: the channel's and its X-Core port's.
  uint32_t ExchangesOfChannel(uint32_t channel) REQUIRES(lock_);
  static constexpr uint32_t kBothPorts = 0x3;

  struct Attempts;
  // The exchange of one ReadMem or WriteMem command with its resends, under attempts (which an
  // exchange that paused after a busy answer, kPauseAfterBusy, goes on with).
  int ExchangeRead(uint32_t port, uint64_t address, uint32_t* words, uint32_t length, uint8_t swap,
                   uint32_t timeout, Attempts* attempts) REQUIRES(exchangeLocks_[port]);
  int ExchangeWrite(uint32_t port, uint64_t address, const void* data, uint32_t length,
                    uint8_t swap, uint32_t timeout, Attempts* attempts)
      REQUIRES(exchangeLocks_[port]);
  // Receives the next acknowledge; status of the X-Core. Counts each message that came
  // (CameraAnswers).
  int ReceiveAck(uint32_t port, uint32_t timeoutMs, std::vector<uint32_t>* message)
      REQUIRES(exchangeLocks_[port]);
  // Receives, within timeoutMs, the next acknowledge of the command with requestId into message
  // and, parsed with parse, into ack. An acknowledge of another request (the late answer of an
  // exchange that ended without it) is dropped and the wait goes on: every answer belongs to its
  // own command. Non-zero (the attempt failed) when no message came, one could not be parsed, or
  // only others' came.
  int ReceiveOwnAck(uint32_t port, uint16_t requestId, uint32_t timeoutMs,
                    int (*parse)(const std::vector<uint32_t>&, clhs::GenCPAck*),
                    std::vector<uint32_t>* message, clhs::GenCPAck* ack)
      REQUIRES(exchangeLocks_[port]);
  // The time a pending acknowledge asks for: its own, else the pending receive time-out, else
  // the response time-out.
  uint32_t PendingTimeout(const clhs::GenCPAck& ack, uint32_t timeout) const;
  // The attempts of one GenCP exchange under the GenCP rule (GenCP/GenCPAnswerRule.h): up to
  // kAttempts without a usable answer, each after the first sent as a resend; busy answers
  // repeated as new commands, not counted, within the busy budget; pending acknowledgements
  // waited for within the pending budget; and all of it ended by the exchange's deadline, when
  // it has one.
  struct Attempts {
    int failed = 0;
    bool resend = false;
    gencp::AnswerWaits waits;
    uint64_t deadlineMs = 0;  // monotonic milliseconds; 0: none
    // Whether the deadline has passed.
    bool Expired() const;
    // ms, cut to what is left before the deadline.
    uint32_t Cut(uint32_t ms) const;
  };
  // After an attempt that did not end the exchange: one answered busy ends it with
  // kPauseAfterBusy, for a pause without the port's exchange lock (PauseAfterBusy) after which
  // the exchange goes on with a new command; any other counts as failed. False when the exchange
  // ends there, *result its code (-1602 once the attempts or the time to the deadline are spent).
  static bool NextAttempt(bool busy, Attempts* attempts, int* result);
  // The pause after a busy answer, holding no lock; false, *result -32775, once the busy budget
  // is spent.
  static bool PauseAfterBusy(Attempts* attempts, int* result);
  // What an exchange answers when it pauses after a busy answer (no status code is positive).
  static constexpr int kPauseAfterBusy = 1;
  // Takes the port's exchange within kExchangeWaitMs; false, after the error record, when
  // another exchange held it all that time.
  bool TakeExchange(uint32_t port) TRY_ACQUIRE(true, exchangeLocks_[port]);
  // An acknowledge's non-zero status under the GenCP rule: true for the camera's refusal, which
  // ends the exchange with *result; *busy when the camera asks to be tried again later.
  static bool IsFinalStatus(const clhs::GenCPAck& ack, bool* busy, int* result);
  // Whether the hardware shows the channel's link as its bring-up (ResetGtxReceiver) leaves it,
  // served by the X-Core of port: what a link that another user brought up shows, and one that
  // was lost or reset since lacks. On the board's own transceivers: the X-Core released, the
  // link up with the receiver's reset done, and the link receiver ready; behind PHYs,
  // PhyShowsBroughtUp.
  bool LinkShowsBroughtUp(uint32_t channel, uint32_t port) REQUIRES(lock_);
  // Writes, for a scan that found the links of channelMask not Ready, a record of each of those
  // channels whose link's resets another holds: which lock, for how long, and who holds it.
  void RecordRefusedResets(uint32_t channelMask);
  // The receiver reset itself (ResetGtxReceiver), with the exchanges held.
  bool ResetReceiver(uint32_t channel, uint32_t port) REQUIRES(lock_);
  void StopAndDelete(LinkStateControllerThread* thread);
  void SetChannelLinkUp(uint32_t channel, bool up) EXCLUDES(lock_);
  // Resets the GTX transceivers of both channels (boards without PHYs).
  void ResetTransceivers() REQUIRES(lock_);

  // Set when the controller is made, before it is shared.
  Logger* const logger_;
  const std::unique_ptr<clhs::ClhsRegisterAccess> registerAccess_;
  const bool forceLinkReset_;
  const uint32_t channelMask_;
  const std::vector<uint16_t> phyImage_;
  const uint32_t pendingReceiveTimeoutMs_ = 200;
  const uint32_t cameraAccessTimeoutMs_ = 500;
  const uint32_t linkLossResetWaitMs_ = 300;
  // The thread table; never held while a thread is joined.
  RecursiveLock threadsLock_;
  LinkStateControllerThread* linkStateThreads_[clhs::kChannelCount] GUARDED_BY(threadsLock_) = {
      nullptr, nullptr};
  RecursiveLock lock_;
  CameraPortExchange exchangeLocks_[clhs::kChannelCount];
  // The resets of each channel's link (a bring-up, a reset after a loss): one at a time for every
  // handle of every program of the board index, each held for a whole reset with its pauses and
  // waits, before the controller lock and the exchanges ("<port's lock file>.resets", found as the
  // port's lock file is). A handle or program that finds another's bring-up under way tries again
  // at its next look, then finds the link brought up and takes it as it is: two never bring one
  // link up at once, each undoing the other's steps. An opening's set-up of a channel takes none:
  // it holds the channel alone (users_), and every handle that resets a link uses its channel.
  NamedLock linkResets_[clhs::kChannelCount];
  // This controller's use of the channels, as every handle of every program of the board index
  // sees it (a channel's users' file beside its exchange's lock file). The constructor sets the
  // channels up through it, and each channel's link-state thread looks at its channel, each
  // holding the controller lock first (the constructor's set-up takes it again): one order of the
  // two for every thread.
  BoardPortUsers users_;
  std::atomic<bool> fecEnable_;
  std::atomic<uint32_t> responseTimeoutMs_{1000};
  // Per channel: the link configurations that have suspended its link watch.
  std::atomic<uint32_t> linkWatchSuspensions_[clhs::kChannelCount] = {{0}, {0}};
  // Written and read only under the controller lock.
  ClhsChannelRecord channels_[clhs::kChannelCount] GUARDED_BY(lock_);
  // Link-up test: equal packet-counter reads in a row per channel.
  std::atomic<uint32_t> equalCounterReads_[clhs::kChannelCount] = {{0}, {0}};
  // Per port: the messages its camera sent (CameraAnswers).
  std::atomic<uint64_t> answersHeard_[clhs::kChannelCount] = {{0}, {0}};
  // Per channel: since when (monotonic ms, 0: not) the tries of the lock of its link's resets have
  // failed in a row, and whether the record of that has been written.
  std::atomic<uint64_t> resetsRefusedSinceMs_[clhs::kChannelCount] = {{0}, {0}};
  std::atomic<bool> resetsRefusalRecorded_[clhs::kChannelCount] = {{false}, {false}};
  // Per channel: who held the lock of its link's resets at the last failed try, as the trying
  // thread saw it (another thread's look would see that thread's turn at the lock, and name it).
  Mutex resetsHolderLock_;
  std::string resetsHolder_[clhs::kChannelCount] GUARDED_BY(resetsHolderLock_);
};

template <typename Writes>
auto ClhsController::WithExchanges(uint32_t portMask, Writes&& writes) {
  const CameraPortExchangesHold exchanges(clhs::kChannelCount, portMask, ExchangeOfPort());
  return writes();
}

}  // namespace vexa::genicam
