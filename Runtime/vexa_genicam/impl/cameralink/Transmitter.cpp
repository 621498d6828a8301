#include "cameralink/Transmitter.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vexa::genicam {

namespace {
constexpr std::chrono::milliseconds kHeartbeatPeriod{100};
}

Transmitter::~Transmitter() {
  StopHeartbeat();
}

void Transmitter::AddObserver(TransmitterObserver* observer) {
  MutexGuard guard(observerMutex_);
  UpdateAvailability();
  if (available_)
    observer->OnTransmitterAvailable(this);
  else
    observer->OnTransmitterUnavailable(this);
  observers_.push_back(observer);
}

void Transmitter::RemoveObserver(TransmitterObserver* observer) {
  MutexGuard guard(observerMutex_);
  const auto entry = std::find(observers_.begin(), observers_.end(), observer);
  if (entry != observers_.end()) observers_.erase(entry);
}

void Transmitter::NotifyAvailable() {
  for (TransmitterObserver* observer : observers_) observer->OnTransmitterAvailable(this);
}

void Transmitter::NotifyUnavailable() {
  for (TransmitterObserver* observer : observers_) observer->OnTransmitterUnavailable(this);
}

void Transmitter::UpdateAvailability() {
  const bool present = CheckAvailable();
  // Observers are told before the flag changes, so during the callback the flag still shows
  // the previous state.
  if (present && !available_) {
    NotifyAvailable();
  } else if (!present && available_) {
    NotifyUnavailable();
  }
  available_ = present;
}

void Transmitter::StartHeartbeat() {
  if (heartbeat_) throw std::runtime_error("cl heartbeat listener is already running");
  // Every observer then in the list starts from "unavailable". This runs here rather than first
  // thing on the heartbeat thread, so that it cannot overtake an observer added right after the
  // start and withdraw the "available" that this observer has just been told.
  {
    MutexGuard guard(observerMutex_);
    available_ = false;
    NotifyUnavailable();
  }
  running_ = true;
  heartbeat_ = std::make_shared<std::thread>(&Transmitter::HeartbeatLoop, this);
}

void Transmitter::StopHeartbeat() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    running_ = false;
  }
  sleepWakeup_.notify_all();
  heartbeat_->join();
  heartbeat_.reset();
}

void Transmitter::HeartbeatLoop() {
  while (running_) {
    {
      MutexGuard guard(observerMutex_);
      UpdateAvailability();
    }
    const auto wakeAt = std::chrono::system_clock::now() + kHeartbeatPeriod;
    std::unique_lock<std::mutex> lock(sleepMutex_);
    sleepWakeup_.wait_until(lock, wakeAt, [this] { return !running_; });
  }
}

}  // namespace vexa::genicam
