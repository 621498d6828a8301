// A fake serial transmitter with a scripted GenCP camera on the other side: every command
// written is decoded and answered by the script with the bytes the camera sends back, which
// the connection's receive thread then reads. Presence is switched by the test; the heartbeat
// of the transmitter base reports it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GenCPTestPackets.h"
#include "cameralink/Transmitter.h"

namespace gencp_test {

class ScriptedCamera final : public vexa::genicam::Transmitter {
 public:
  // The bytes answering a command (empty: no answer).
  using Script = std::function<std::vector<uint8_t>(const SentCommand&)>;

  explicit ScriptedCamera(Script script = nullptr) : script_(std::move(script)) {}
  ~ScriptedCamera() { StopHeartbeat(); }

  void Open() override {
    open_ = true;
    StartHeartbeat();
  }
  void Close() override {
    StopHeartbeat();
    open_ = false;
    ++closeCount_;
  }

  int32_t Read(uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) override {
    ++reads_;
    if (readFails_) return -1;  // a port that fails at once
    std::unique_lock<std::mutex> lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !inbound_.empty(); })) {
      return -1;
    }
    uint64_t count = 0;
    while (count < *size && !inbound_.empty()) {
      buffer[count++] = inbound_.front();
      inbound_.pop_front();
    }
    *size = count;
    return 0;
  }

  int32_t Write(const uint8_t* buffer, uint64_t* size, uint32_t) override {
    const SentCommand command = DecodeCommand(buffer, *size);
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.push_back(command);
      script = script_;
    }
    if (script) Deliver(script(command));
    return 0;
  }

  int32_t BytesAvailable(uint64_t* count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *count = inbound_.size();
    return 0;
  }

  bool IsOpen() override { return open_ && IsAvailable(); }
  bool CheckAvailable() override {
    ++probes_;
    return present_;
  }
  // Opens the port and waits for the heartbeat's first probe, after which it reports only
  // changes of presence.
  void OpenAndWaitForHeartbeat() {
    const int before = probes_;
    Open();
    while (probes_ == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Bytes arriving from the camera.
  void Deliver(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
    arrived_.notify_all();
  }
  void SetScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }
  void SetPresent(bool present) { present_ = present; }
  void SetReadFails(bool fails) { readFails_ = fails; }
  int Reads() const { return reads_; }
  std::vector<SentCommand> Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }
  int CloseCount() const { return closeCount_; }

 private:
  std::atomic<bool> readFails_{false};
  std::atomic<int> reads_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<uint8_t> inbound_;
  std::vector<SentCommand> sent_;
  Script script_;
  std::atomic<bool> open_{false};
  std::atomic<bool> present_{true};
  std::atomic<int> closeCount_{0};
  std::atomic<int> probes_{0};
};

// A camera with 64 KiB of memory that answers every ReadMem and WriteMem in full.
class MemoryCamera {
 public:
  // The camera as a script (sharing this camera's memory).
  static ScriptedCamera::Script AsScript(std::shared_ptr<MemoryCamera> camera) {
    return [camera](const SentCommand& command) { return camera->Answer(command); };
  }

  std::vector<uint8_t> Answer(const SentCommand& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (command.command == vexa::genicam::kGenCPReadMem) {
      std::vector<uint8_t> data(command.readLength);
      for (size_t i = 0; i < data.size(); ++i) data[i] = memory_[(command.address + i) & 0xFFFF];
      return ReadAckBytes(command.id, data);
    }
    for (size_t i = 0; i < command.data.size(); ++i) {
      memory_[(command.address + i) & 0xFFFF] = command.data[i];
    }
    return WriteAckBytes(command.id, static_cast<uint16_t>(command.data.size()));
  }

 private:
  std::mutex mutex_;
  std::vector<uint8_t> memory_ = std::vector<uint8_t>(0x10000, 0);
};

}  // namespace gencp_test
