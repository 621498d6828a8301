// A byte pipe to one camera over one serial channel of the board, with a heartbeat that probes
// the channel every 100 ms while it is open and tells the observers when the camera comes or goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Locks.h"

namespace vexa::genicam {

class Transmitter;

// Told by a transmitter when the camera on its channel comes or goes. Callbacks run on the
// heartbeat thread (or on the thread that adds the observer) and must not stop the heartbeat
// nor add or remove observers of the same transmitter.
class TransmitterObserver {
 public:
  virtual ~TransmitterObserver() = default;
  // A camera is present on the transmitter's channel.
  virtual void OnTransmitterAvailable(Transmitter* transmitter) = 0;
  // No camera is present (it went away, or the heartbeat has just started).
  virtual void OnTransmitterUnavailable(Transmitter* transmitter) = 0;
};

class Transmitter {
 public:
  Transmitter() = default;
  Transmitter(const Transmitter&) = delete;
  Transmitter& operator=(const Transmitter&) = delete;

  // Opens the channel and starts the heartbeat; throws on failure.
  virtual void Open() = 0;
  // Stops the heartbeat (waiting for it), then releases the channel.
  virtual void Close() = 0;
  // Reads up to size bytes (in: wanted, out: delivered). 0 on success, a negative channel code
  // on failure with size unchanged.
  virtual int32_t Read(uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) = 0;
  // Writes size bytes (in: to send, out: accepted). 0 on success, -1 on any failure.
  virtual int32_t Write(const uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) = 0;
  // Number of bytes waiting to be read; 0, or -1 when count is null.
  virtual int32_t BytesAvailable(uint64_t* count) = 0;
  // The channel is open and the last probe found a camera.
  virtual bool IsOpen() = 0;
  // Probes the channel now: true when a camera is present. Must be a cheap status read.
  virtual bool CheckAvailable() = 0;

  // Brings the list up to date with a probe, tells the new observer the current state and
  // appends it. Runs on the caller's thread; duplicates are allowed.
  void AddObserver(TransmitterObserver* observer);
  // Removes the first entry equal to observer; once it returns no callback to it is running.
  void RemoveObserver(TransmitterObserver* observer);

 protected:
  // Stops the heartbeat if it still runs; does not close the channel.
  ~Transmitter();

  // Result of the last probe.
  bool IsAvailable() const { return available_; }
  // Starts the heartbeat thread; throws std::runtime_error when one is already held.
  void StartHeartbeat();
  // Stops the heartbeat thread and waits for it; does nothing when none runs.
  void StopHeartbeat();

 private:
  void NotifyAvailable() REQUIRES(observerMutex_);
  void NotifyUnavailable() REQUIRES(observerMutex_);
  // Probes and notifies every observer of a change.
  void UpdateAvailability() REQUIRES(observerMutex_);
  void HeartbeatLoop();

  std::atomic<bool> available_{false};
  // Guards the list and serialises notification passes against adding and removing.
  Mutex observerMutex_;
  std::vector<TransmitterObserver*> observers_ GUARDED_BY(observerMutex_);
  std::atomic<bool> running_{false};
  // Wakes the heartbeat's sleep early when it is stopped.
  std::mutex sleepMutex_;
  std::condition_variable sleepWakeup_;
  std::shared_ptr<std::thread> heartbeat_;
};

}  // namespace vexa::genicam
