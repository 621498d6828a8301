// The camera ports of a board that one board handle uses, as every handle of every program of the
// board index sees it: an opening, a bring-up or a reset touches only a port that no other handle
// or program uses, and takes a port that another uses as it is only where the port's set-up is
// known to have been completed and to be in effect.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CameraPortExchange.h"
#include "vexa/templates/platform/InterProcessUse.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

// One board handle's use of the ports of its board: from its opening to its release the handle
// holds each port it uses (templates::platform::InterProcessUse of the port's users' file,
// UsersName), a hold that the kernel keeps and drops with the program, whatever way it ends.
//
// Setting a port up (resetting its core, its transceiver, its PHY or its link) is the work of a
// handle that is the port's only user: SetUpAlone takes each port of a mask alone where no other
// handle or program uses it, runs the set-up of those ports, and then shares them. A handle or
// program that begins using a port while another sets it up waits until that set-up has ended.
// It then takes the port as it is only where the port's set-up is known done: the setter records
// it done at the end of its set-up, while it still holds the port alone, in the port's set-up
// record (SetUpRecordName, beside the port's lock file), which a set-up clears as it begins; and
// the board agrees (the kind's TakenAsSetUp, which reads the board: every user may write the
// record, so it is only a hint where the board can tell). So a setter that died in the middle of
// its set-up leaves the port to the next handle to set up, once it is alone; and a port that
// another handle or program holds without its set-up known done (it never set the port up, or
// began using it as its setter died) is refused, with a record that names who holds it. A handle
// never ends a set-up call with a port that it did not see set up.
//
// The look at the ports of a call holds their exchanges (ascending), and each turn of a port from
// alone to shared the port's exchange (one step, never across the set-up or a wait), so two
// handles never both find themselves alone on a port, nor share the ports of two calls at once out
// between them. The calls of one object on one port run one at a time (a second thread's call on
// the port waits for the first's); calls on other ports do not wait for each other.
class BoardPortUsers {
 public:
  // The exchange of a port of the board: the handle's own object, whose state rule is its
  // controller's.
  using ExchangeOf = CameraPortExchangesHold::ExchangeOf;
  // The set-up of the ports of aloneMask, which no other handle or program uses, their records
  // cleared; recordedMask the ports among them whose record said set up before (a hint, as
  // above: a set-up may do less where the board agrees). Answers the ports of aloneMask whose
  // set-up is in effect at its end; the others are not taken.
  using SetUp = std::function<uint32_t(uint32_t aloneMask, uint32_t recordedMask)>;
  // Which of the ports of mask, used by other handles or programs, the board shows set up, given
  // recordedMask, those whose record says their set-up was completed (a hint). Empty: the record
  // decides. Called holding the ports' exchanges: single register reads, no wait.
  using TakenAsSetUp = std::function<uint32_t(uint32_t mask, uint32_t recordedMask)>;
  // The bound of a wait for another handle's or program's set-up of a port: longer than the
  // longest set-up (a board with external PHYs sets each up in about 15 s).
  static constexpr uint32_t kSetUpWaitMs = 120000;

  // Opens the users' files and the set-up records of ports 0 to portCount - 1 (at most 32) of the
  // board; holds none yet. setUpWaitMs bounds the waits for others' set-ups; records go to logger
  // (none without one). Throws templates::platform::InterProcessLockError when a file can be
  // neither opened nor made, or is no such file (as a port's lock file).
  BoardPortUsers(uint32_t boardIndex, uint32_t portCount, ExchangeOf exchangeOf,
                 tools::logging::Logger* logger, uint32_t setUpWaitMs = kSetUpWaitMs,
                 TakenAsSetUp takenAsSetUp = {});
  // Ends the use of every port.
  ~BoardPortUsers();
  BoardPortUsers(const BoardPortUsers&) = delete;
  BoardPortUsers& operator=(const BoardPortUsers&) = delete;

  // A kind that sets nothing of a port up at an opening: a port that another uses is taken as it
  // is, whatever its record says.
  static uint32_t NothingToSetUp(uint32_t mask, uint32_t /*recordedMask*/) { return mask; }

  // Uses the ports of portMask (those already used stay used; ports at or above the port count
  // are passed over) and sets up those that no other handle or program uses: setUp runs, holding
  // no exchange, with the ports that this handle alone uses at a look (once per look that finds
  // some). A port that another handle or program sets up is waited for, then looked at again: set
  // up meanwhile, it is taken as it is; its setter ended before its end, and nobody else uses it,
  // it is this handle's to set up. Answers the ports set up. The ports end used and shared.
  //
  // Throws InterProcessLockError "can not take the requested lock" (-1019 at the C interface),
  // with the ports it took given back, after an error record:
  // - that names the port, its users' file and who holds it, where a port that another handle or
  //   program uses is not taken as set up (its record or the board says otherwise), or a set-up
  //   leaves a port not in effect;
  // - that names the port, its users' file and who sets it up, where the waits for others'
  //   set-ups run past setUpWaitMs in all;
  // - the exchange's, where a port's exchange was not let go within its bound.
  // Where setUp throws, the ports it was given end used and shared all the same (their records
  // say not set up), the exception is passed on, and the ports that another sets up are not
  // waited for (nor used). The caller holds no exchange of the board's ports.
  uint32_t SetUpAlone(uint32_t portMask, const SetUp& setUp);

  // The ports of portMask that this handle uses and that no other handle or program uses now:
  // one look at them all under their exchanges, each taken alone there where nobody else holds it
  // and shared again at once (a handle or program may begin using one right after, and takes it
  // as it is). A handle that finds a link of its own alone brings it up, or resets it, itself.
  // Ports this handle does not use are passed over. Throws InterProcessLockError where a port's
  // exchange was not let go within its bound (the exchange's record); so it does where another
  // took a port alone in the instant of the look and held it past setUpWaitMs (a record names
  // it). The caller holds no exchange of the board's ports.
  uint32_t UsedAlone(uint32_t portMask);

  // Ends the use of the ports of portMask, after lastUser(lastMask) has run (where given), holding
  // no exchange, with the ports whose only user this handle was (held alone meanwhile, as in
  // SetUpAlone): what a handle leaves behind (LEDs back to idle) it leaves only on ports that
  // nobody else uses. A port whose exchange was not let go within its bound (the exchange's
  // record) is left without lastUser. The ports are left also when lastUser throws (the exception
  // is passed on). The caller holds no exchange of the board's ports.
  void Leave(uint32_t portMask, const std::function<void(uint32_t lastMask)>& lastUser = {});

  // The ports this handle uses.
  uint32_t Used() const;

  // The name of a port's users' file, beside the port's lock file.
  static std::string UsersName(uint32_t boardIndex, uint32_t port) {
    return CameraPortExchange::LockName(boardIndex, port) + ".users";
  }
  // The name of the lock of a port's set-up record, beside the port's lock file; the record is the
  // value it keeps ("<name>.value", which every user may write).
  static std::string SetUpRecordName(uint32_t boardIndex, uint32_t port) {
    return CameraPortExchange::LockName(boardIndex, port) + ".setup";
  }

 private:
  struct Port;
  class CallHold;
  // What one look at ports finds.
  struct Look {
    uint32_t alone = 0;     // taken alone: this handle's to set up (records cleared)
    uint32_t recorded = 0;  // of those, the ports whose record said set up before
    uint32_t shared = 0;    // taken shared, as set up
    uint32_t refused = 0;   // used by others, not taken as set up: held no more
    uint32_t refusedRecorded = 0;  // of those, the ports whose record said set up
    uint32_t pending = 0;   // another sets them up
  };

  // Looks at the ports of mask, which this handle does not use, under their exchanges (all held
  // for the look).
  Look LookAt(uint32_t mask);
  // Runs setUp on the ports of look.alone, records those in effect at its end, and turns them
  // shared; the ports of look.alone not in effect in *notInEffect. Answers setUp's exception, if
  // any (nothing is recorded then).
  std::exception_ptr RunSetUp(const Look& look, const SetUp& setUp, uint32_t* notInEffect);
  // Turns the ports of mask from alone to shared, each under its exchange.
  void TurnShared(uint32_t mask);
  // Waits until no other handle or program holds the ports of mask alone, by `end` (steady
  // clock): holds each shared once it may (keeps it where `keep`, else lets it go at once). On a
  // wait that runs out, lets go of the ports of mask taken so far and throws as SetUpAlone.
  void WaitUntilNotAlone(uint32_t mask, std::chrono::steady_clock::time_point end, bool keep);
  // Writes the error record of the ports that a look refused (used by others, not taken as set up)
  // and of those of notInEffect (whose set-up this handle ran and the board does not show in
  // effect), naming who holds each, and answers the exception that SetUpAlone throws for them.
  templates::platform::InterProcessLockError Refusal(const Look& look, uint32_t notInEffect);
  // The port's set-up record: whether it says set up. A record that cannot be read (its lock held
  // by another: the lock's record names the holder) says nothing.
  bool RecordedSetUp(uint32_t port);
  // Records the port set up, or not; a record that cannot be written stays as it is (the lock's
  // record, or one of this object's, says so).
  void Record(uint32_t port, bool setUp);
  // The ports of mask (all used) whose only user this handle is, taken alone each under its
  // exchange.
  uint32_t TakeLast(uint32_t mask);
  // Lets go of the ports of mask.
  void LetGo(uint32_t mask);

  const uint32_t boardIndex_;
  const uint32_t portCount_;
  const ExchangeOf exchangeOf_;
  tools::logging::Logger* const logger_;
  const uint32_t setUpWaitMs_;
  const TakenAsSetUp takenAsSetUp_;
  std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace vexa::genicam
