// What the board handles of this program share of one Camera Link serial port of a board: the
// port's connection to its camera (one transmitter and one receive thread: the port's bytes have
// one reader in the program, whichever handle's command they answer), the rate it last ran at,
// the lock of its discovery, and the port's exchange (CameraPortExchange, shared with the other
// programs on the port). Every handle uses the connection that the port's last discovery made,
// by whichever handle; a discovery of the port replaces it for all.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "CameraPortExchange.h"
#include "Locks.h"

namespace vexa::genicam {

class FGWrapper;
class GenCPConnection;

class SerialPortShare {
 public:
  // The bound of a wait for the port's exchange: longer than the longest exchange of a command
  // (three tries with the budgets of pending acknowledgements and busy answers).
  static constexpr uint32_t kExchangeWaitMs = 120000;

  // The share of serial port `port` of board `boardIndex`, made at its first use and kept for the
  // life of the program; a fork's child starts with none of its parent's. Throws
  // templates::platform::InterProcessLockError when the exchange's lock file can be neither made
  // nor opened.
  static SerialPortShare& Of(uint32_t boardIndex, uint32_t port);

  SerialPortShare(const SerialPortShare&) = delete;
  SerialPortShare& operator=(const SerialPortShare&) = delete;

  // A board handle's builder begins and ends using the port, with the board as the handle reaches
  // it. Leave is true for the last one, which then takes the connection (Take) and closes it;
  // while others are left, the connection reaches the port through another's board from then on
  // (the handle that went may have been the one whose discovery made it).
  void Join(std::weak_ptr<FGWrapper> board) EXCLUDES(lock_);
  bool Leave(const FGWrapper* board) EXCLUDES(lock_);

  // The connection, for one use without the lock; empty when the port has none.
  std::shared_ptr<GenCPConnection> Connection() const EXCLUDES(lock_);
  // The rate (transmitter flag) the port last ran at in this program; 0 before its first
  // connection.
  uint32_t RateFlag() const EXCLUDES(lock_);
  // The rate (transmitter flag) at which any program last set the port up, as the port's
  // exchange keeps it (CLTransmitter::PortRateFlag): where a program that has no connection of
  // the port looks for the camera first. A hint (any user may write it); 0 where none is known or
  // the exchange is not had within its bound.
  uint32_t LastSetUpRateFlag();
  // Takes the connection out (empty afterwards) with the rate it ran at, which stays.
  std::pair<std::shared_ptr<GenCPConnection>, uint32_t> Take() EXCLUDES(lock_);
  // Puts in what a discovery of the port found; a port where no camera was found (an empty
  // connection) keeps the rate it ran at.
  void Enter(std::shared_ptr<GenCPConnection> connection, uint32_t rateFlag) EXCLUDES(lock_);

  // Held for the whole of a discovery of the port, by whichever handle.
  Mutex& BuildLock() RETURN_CAPABILITY(buildLock_) { return buildLock_; }
  CameraPortExchange& Exchange() { return exchange_; }

 private:
  SerialPortShare(uint32_t boardIndex, uint32_t port);

  const uint32_t board_;
  const uint32_t port_;
  // Set before the share is published, never changed.
  SerialPortShare* next_ = nullptr;
  Mutex buildLock_ ACQUIRED_BEFORE(lock_);
  mutable Mutex lock_;
  std::shared_ptr<GenCPConnection> connection_ GUARDED_BY(lock_);
  uint32_t rateFlag_ GUARDED_BY(lock_) = 0;
  // The boards of the handles that use the port.
  std::vector<std::weak_ptr<FGWrapper>> users_ GUARDED_BY(lock_);
  CameraPortExchange exchange_;
};

}  // namespace vexa::genicam
