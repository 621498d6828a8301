// The transmitter over one Camera Link serial port of the board: the HAL's serial channel with
// its receive and transmit data queues, the board's camera status as the presence probe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "CameraPortExchange.h"
#include "Locks.h"
#include "cameralink/Transmitter.h"

extern "C" {
struct VHalDevice;
}

namespace vexa::tools::logging {
class Logger;
}

namespace vexa::genicam {

class FGWrapper;

// Baud-rate flags: one bit per serial rate, shared with the camera's serial bootstrap
// registers.
constexpr uint32_t kBaudRate9600 = 1;
constexpr uint32_t kBaudRate19200 = 2;
constexpr uint32_t kBaudRate38400 = 4;
constexpr uint32_t kBaudRate57600 = 8;
constexpr uint32_t kBaudRate115200 = 16;
constexpr uint32_t kBaudRate230400 = 32;
constexpr uint32_t kBaudRate460800 = 64;
constexpr uint32_t kBaudRate921600 = 128;

// Bits per second of a flags value: the sum of the rates of its flags (0 for none).
uint32_t BaudRateOfFlags(uint32_t flags);

// Not a base class: its destructor is not virtual.
//
// The port's host side (its set-up, VHalClSerInit, with the queues it gives, and its baud rate) is
// one for every program on the board index, as the board's serial port is. With the port's
// exchange given (the port's, which every program takes for each command), each set-up and rate
// change is made with the exchange held, so that none comes in the middle of another program's
// command, and the exchange's state keeps the rate it set (PortRateFlag): where a program that
// has no connection of the port yet looks for the camera first. A write that the port's queues
// refuse (another program set the port up since, which gave the port queues of its own) sets the
// port up again at this transmitter's rate, with the exchange that its caller holds, and is made
// once more: another program's set-up makes no command of this one fail.
class CLTransmitter final : public Transmitter {
 public:
  // An open transmitter on the port, set up at the rate of rateFlag (0: 9600), or an empty
  // pointer when it cannot be opened; with exchange (the port's, which must outlive it), its
  // set-ups are counted there.
  static std::shared_ptr<CLTransmitter> Create(std::weak_ptr<FGWrapper> wrapper, uint32_t port,
                                               CameraPortExchange* exchange = nullptr,
                                               uint32_t rateFlag = 0);

  CLTransmitter(std::weak_ptr<FGWrapper> wrapper, uint32_t port,
                CameraPortExchange* exchange = nullptr);
  ~CLTransmitter();

  // The rate (transmitter flag) at which the port of that exchange state was last set up; 0 where
  // no set-up is known.
  static uint32_t PortRateFlag(uint32_t state) { return state & 0xFF; }

  // Sets the port up at the current baud rate (9600 at first) and starts the heartbeat. Throws
  // std::runtime_error "Cl port is invalid!" (HAL -61), "Cl port is in use!" (-28), "Cl port
  // cannot be initialized!" (any other code), or the FGWrapper's gencp_error when the design's
  // Camera Link mode cannot be determined; InterProcessLockError where the port's exchange is not
  // had within its bound.
  void Open() override;
  // Stops the heartbeat and releases the port's queues; a write under way ends first.
  void Close() override EXCLUDES(channelMutex_);
  int32_t Read(uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) override;
  // Fails (-1, logged) once the transmitter is closed: nothing reaches the port after the close,
  // which another transmitter may have set up again by then. With the port's exchange (which the
  // caller holds), a write that the port's queues refuse sets the port up again and is made once
  // more.
  int32_t Write(const uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) override
      EXCLUDES(channelMutex_);
  int32_t BytesAvailable(uint64_t* count) override;
  bool IsOpen() override;
  // Port 0: bit 0 of camera status 0; port 1: bit 0 of status 1 set and of status 2 clear.
  bool CheckAvailable() override;
  virtual tools::logging::Logger* GetLogger();

  // Changes the host side's rate to the rate of one baud-rate flag; returns 0. Throws
  // std::runtime_error "baudrate is not supported" or "cannot set baudrate", and
  // InterProcessLockError where the port's exchange is not had within its bound.
  int32_t SetBaudRate(uint32_t flags);
  // The flags of every rate the board supports (all eight).
  static uint32_t GetSupportedBaudRateFlags() { return 0xFF; }
  uint32_t GetPort() const { return port_; }
  // The board through which the port is reached from now on: another handle's of the same board,
  // when the one that opened the transmitter goes while other handles use its connection.
  void UseWrapper(std::weak_ptr<FGWrapper> wrapper) EXCLUDES(wrapperMutex_);
  uint32_t GetBaudRate() const { return baudRate_; }
  int32_t GetCameraLinkMode() const { return cameraLinkMode_; }

 private:
  VHalDevice* Device() const;
  // Sets the port up at `rate` (VHalClSerInit): its queues are this transmitter's from then on.
  // The HAL's status.
  int32_t SetUpPort(VHalDevice* device, uint32_t rate);
  // Runs change (a set-up or rate change of the port, answering 0 when made, kUnchanged when
  // made at the rate the port ran at, else the HAL's failure) with the port's exchange held, and
  // keeps the rate in the exchange's state; without an exchange, runs it alone. 0 when made, else
  // the failure.
  template <typename Change>
  int32_t ChangePort(Change&& change);
  // With the port's exchange and the channel held: sets the port up again at this transmitter's
  // rate and keeps the rate in the exchange's state; a failure is logged.
  void SetUpAgain() REQUIRES(channelMutex_, *exchange_);
  // The board, for one call; empty once no handle of it is left.
  std::shared_ptr<FGWrapper> Wrapper() const EXCLUDES(wrapperMutex_);

  // Filled on first use; several threads may log at once.
  std::atomic<tools::logging::Logger*> logger_{nullptr};
  const uint32_t port_;
  // Held by each write and by the close, so that a write and the release of the queues never
  // overlap.
  Mutex channelMutex_;
  std::atomic<bool> open_{false};
  int32_t cameraLinkMode_ = 5;
  std::atomic<uint32_t> baudRate_{9600};
  // Queue identifiers of the last set-up; replaced when a rate change sets the port up anew.
  std::atomic<int32_t> receiveQueue_{-1};
  std::atomic<int32_t> transmitQueue_{-1};
  // The port's exchange; none: the port is this transmitter's alone.
  CameraPortExchange* const exchange_;
  mutable Mutex wrapperMutex_;
  std::weak_ptr<FGWrapper> wrapper_ GUARDED_BY(wrapperMutex_);
};

}  // namespace vexa::genicam
