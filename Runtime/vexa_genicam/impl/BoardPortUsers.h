// The camera ports of a board that one board handle uses, as every handle of every program of the
// board index sees it: an opening, a bring-up or a reset touches only a port that no other handle
// or program uses, and takes a port that another uses as it is.
#pragma once

#include <cstdint>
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
// program that begins using a port while another sets it up waits until that set-up has ended,
// and takes the port as it is. The look at the ports of a call holds their exchanges (ascending),
// and each turn of a port from alone to shared the port's exchange (one step, never across the
// set-up or a wait), so two handles never both find themselves alone on a port, nor share the
// ports of two calls at once out between them. The calls of one object on one port run one at a
// time (a second thread's call on the port waits for the first's); calls on other ports do not wait
// for each other.
class BoardPortUsers {
 public:
  // The exchange of a port of the board: the handle's own object, whose state rule is its
  // controller's.
  using ExchangeOf = CameraPortExchangesHold::ExchangeOf;
  // The bound of a wait for another handle's or program's set-up of a port: longer than the
  // longest set-up (a board with external PHYs sets each up in about 15 s).
  static constexpr uint32_t kSetUpWaitMs = 120000;

  // Opens the users' files of ports 0 to portCount - 1 (at most 32) of the board; holds none yet.
  // setUpWaitMs bounds the waits for others' set-ups; records go to logger (none without one).
  // Throws templates::platform::InterProcessLockError when a file can be neither opened nor made,
  // or is no such file (as a port's lock file).
  BoardPortUsers(uint32_t boardIndex, uint32_t portCount, ExchangeOf exchangeOf,
                 tools::logging::Logger* logger, uint32_t setUpWaitMs = kSetUpWaitMs);
  // Ends the use of every port.
  ~BoardPortUsers();
  BoardPortUsers(const BoardPortUsers&) = delete;
  BoardPortUsers& operator=(const BoardPortUsers&) = delete;

  // Uses the ports of portMask (those already used stay used; ports at or above the port count
  // are passed over) and sets up those that no other handle or program uses: setUp(aloneMask)
  // runs once, holding no exchange, with the ports that this handle alone uses (0 where there is
  // none); the other ports are taken as they are, once the handle or program that sets one up has
  // ended its set-up (or ended). Answers aloneMask. The ports end used and shared. Where setUp
  // throws, the ports it was given end used and shared all the same, the exception is passed on,
  // and the ports that another sets up are not waited for (nor used). Waits for another's set-up
  // at most setUpWaitMs in all; where that runs out, writes an error record naming the port, its
  // users' file and who sets it up, and throws InterProcessLockError "can not take the requested
  // lock" (-1019 at the C interface), with the ports it took given back; so it does where a
  // port's exchange was not let go within its bound (the exchange's record). The caller holds no
  // exchange of the board's ports.
  uint32_t SetUpAlone(uint32_t portMask, const std::function<void(uint32_t aloneMask)>& setUp);

  // The ports of portMask that this handle uses and that no other handle or program uses now:
  // one look at them all under their exchanges, each taken alone there where nobody else holds it
  // and shared again at once (a handle or program may begin using one right after, and takes it
  // as it is). A handle that finds a link of its own alone brings it up, or resets it, itself.
  // Ports this handle does not use are passed over. Throws InterProcessLockError where a port's
  // exchange was not let go within its bound (the exchange's record); so it does, as SetUpAlone,
  // where another took a port alone in the instant of the look and held it past setUpWaitMs. The
  // caller holds no exchange of the board's ports.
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

 private:
  struct Port;
  class CallHold;

  // The ports of mask that this handle does not use yet, taken under their exchanges (all held
  // for the look): alone where nobody else uses one, else shared where nobody sets it up;
  // *pending gets the others. Answers the ports taken alone; *shared gets those taken shared.
  uint32_t TakeUnused(uint32_t mask, uint32_t* shared, uint32_t* pending);
  // Turns the ports of mask from alone to shared, each under its exchange.
  void TurnShared(uint32_t mask);
  // Waits for the set-ups of the ports of mask by others, and shares them; throws as SetUpAlone.
  void ShareWhenSetUp(uint32_t mask);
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
  std::vector<std::unique_ptr<Port>> ports_;
};

}  // namespace vexa::genicam
