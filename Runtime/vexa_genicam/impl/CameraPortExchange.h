// The exchange of a camera port: one command to the camera and its answer at a time, whoever sends
// it. Every board handle of every program that drives the port of a board meets the same lock and
// the same state of the port, whatever the board kind (CoaXPress, Camera Link, Camera Link HS).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Locks.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

struct PortTurn;

// The exchange lock of port `port` of board `boardIndex`, with the state that the port's users
// keep for each other. Its holder has the port to itself: no other thread of this program, with
// this or another handle of the board, and no other program sends a command to the camera or
// reads its answers meanwhile.
//
// The threads of this program take turns in the order they asked (FairLock; the turn is the
// program's, shared by every object of the port), then the turn's thread takes the port's named
// lock, "vexa_genicam-board_<index>-port_<port>-lock", which every program finds as it finds the
// board's register lock (NamedLock: root's file of the installation first, else a users' file),
// held by the kernel, so that a program that ends lets it go. Every wait is bounded and ends with
// an error record that names the lock, its holder and what to do.
//
// The port's state is a number whose meaning is the controller's (0 where nobody set another
// since a boot): the value the named lock keeps (NamedLock::GetHeldValue, the length of the file
// "<port's lock file>.value" beside the port's lock file: root's, which root's installation makes,
// else a users' one), which a take reads with one fstat. The holder changes it freely; it is
// written for the other programs (one ftruncate) when the hold ends, where it changed, or at once
// with Publish (a holder that waits long first publishes what a program that takes the port after
// it, should it die meanwhile, must know). Every user who may use the board may write that file
// too: what a take makes of it is the StateKind's. Where the file cannot be used, the program keeps
// the state to itself (a warning record names the file and why), and the port works on.
//
// A fork's child holds none of the turns its parent's threads held or waited for, and none of the
// parent's named locks.
class CAPABILITY("mutex") CameraPortExchange {
 public:
  // What a take makes of the state the port's file keeps, which any user of the machine may have
  // written, beside what this program left (every kind keeps the state that the file refused to
  // this program):
  // - kAsLeft: the file's state, as the last holder of any program left it;
  // - kAnswersOwed: a count of answers that the port's camera may still owe (0: none, the port is
  //   in step). Where the file still says what this program left there (no program took the port
  //   since), this program's own count; else the file tells only whether the port is out of step
  //   (1), and so does this program's own count: a file saying "in step" undoes no debt of this
  //   program's, and a count that no program of the port left costs no more than one answer
  //   awaited.
  enum class StateKind { kAsLeft, kAnswersOwed };

  // Opens the exchange of that port: its turn in this program (made at the first use) and its
  // named lock. waitMs bounds the waits of Lock; records go to logger. Throws
  // templates::platform::InterProcessLockError when the lock file can be neither made nor opened,
  // or is no such file.
  CameraPortExchange(uint32_t boardIndex, uint32_t port, uint32_t waitMs,
                     tools::logging::Logger* logger, StateKind kind = StateKind::kAsLeft);
  CameraPortExchange(const CameraPortExchange&) = delete;
  CameraPortExchange& operator=(const CameraPortExchange&) = delete;

  // Waits at most the exchange's bound, for this program's other threads and for other programs
  // in all. When it runs out, or the lock cannot be taken at all, writes the error record and
  // throws InterProcessLockError "can not take the requested lock" with its text as Description()
  // (a register sequence of the port, -1019 at the C interface).
  void Lock() ACQUIRE();
  // Waits at most waitMs in all; false, after the same record, which ends with `consequence`.
  bool TryLockFor(uint32_t waitMs, const std::string& consequence) TRY_ACQUIRE(true);
  // Gives the port back; its state, where changed, is written for the other programs first.
  void Unlock() RELEASE();

  // The port's state, as the take found it or the hold set it.
  uint32_t GetState() const REQUIRES(this);
  void SetState(uint32_t state) REQUIRES(this);
  // Writes the state for the other programs now, where it changed. A file that refuses it leaves
  // it to this program (an error record says so).
  void Publish() REQUIRES(this);

  uint32_t GetPort() const { return port_; }
  // The bound of Lock's waits.
  uint32_t GetWaitMs() const { return waitMs_; }
  // The lock's file, for messages.
  std::string GetObjectPath() const { return lock_.GetObjectPath(); }
  // The name of the exchange lock of a port.
  static std::string LockName(uint32_t boardIndex, uint32_t port) {
    return "vexa_genicam-board_" + std::to_string(boardIndex) + "-port_" + std::to_string(port) +
           "-lock";
  }

 private:
  // Waits at most waitMs in all: empty once the port is held, else the text of the error record
  // written, which ends with `consequence`.
  std::string Take(uint32_t waitMs, const std::string& consequence);

  const uint32_t port_;
  const StateKind kind_;
  PortTurn& turn_;
  NamedLock lock_;
  const uint32_t waitMs_;
  tools::logging::Logger* const logger_;
};

// Holds a camera port's exchange for a scope (Lock: bounded, throws), or takes over one taken with
// TryLockFor (kAdoptLock).
using CameraPortExchangeGuard = LockGuard<CameraPortExchange>;

// Holds the exchanges of the ports of a mask (ports 0 to portCount - 1) for a scope, taken in the
// ports' order as every holder of several takes them, and given back in the reverse order; a wait
// that runs out throws as CameraPortExchange::Lock, with those taken given back. Not checked by
// the lock analysis: the set of locks is the mask's.
class CameraPortExchangesHold {
 public:
  // The exchange of a port of the board: the holder's own object.
  using ExchangeOf = std::function<CameraPortExchange&(uint32_t port)>;

  CameraPortExchangesHold(uint32_t portCount, uint32_t mask,
                          ExchangeOf exchangeOf) NO_THREAD_SAFETY_ANALYSIS;
  ~CameraPortExchangesHold();
  CameraPortExchangesHold(const CameraPortExchangesHold&) = delete;
  CameraPortExchangesHold& operator=(const CameraPortExchangesHold&) = delete;

 private:
  void Release() NO_THREAD_SAFETY_ANALYSIS;

  const uint32_t portCount_;
  const ExchangeOf exchangeOf_;
  uint32_t held_ = 0;
};

}  // namespace vexa::genicam
