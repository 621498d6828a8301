// The transmitter's heartbeat and observer notifications, on a channel whose camera presence
// the test switches.
#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cameralink/Transmitter.h"

namespace {

using vexa::genicam::Transmitter;
using vexa::genicam::TransmitterObserver;

// A channel whose probe answers what the test sets.
class FakeChannel : public Transmitter {
 public:
  ~FakeChannel() { StopHeartbeat(); }
  void Open() override { StartHeartbeat(); }
  void Close() override { StopHeartbeat(); }
  int32_t Read(uint8_t*, uint64_t*, uint32_t) override { return -1; }
  int32_t Write(const uint8_t*, uint64_t*, uint32_t) override { return -1; }
  int32_t BytesAvailable(uint64_t* count) override { return count == nullptr ? -1 : 0; }
  bool IsOpen() override { return IsAvailable(); }
  bool CheckAvailable() override { return present; }

  std::atomic<bool> present{false};
};

// Records the notifications it receives ('+' available, '-' unavailable).
class Recorder : public TransmitterObserver {
 public:
  void OnTransmitterAvailable(Transmitter*) override { Record('+'); }
  void OnTransmitterUnavailable(Transmitter*) override { Record('-'); }

  std::string Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits (generously) until the events read `expected`; returns the events seen.
  std::string WaitFor(const std::string& expected) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_ == expected; });
    return events_;
  }

 private:
  void Record(char event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_ += event;
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string events_;
};

TEST(TransmitterTest, ObserverAddedBeforeOpenStartsUnavailableThenFollowsTheCamera) {
  FakeChannel channel;
  channel.present = true;
  Recorder recorder;
  channel.AddObserver(&recorder);  // the probe finds the camera: told "available" at once
  EXPECT_EQ("+", recorder.Events());
  channel.Open();
  // The heartbeat starts every observer from "unavailable", then its first pass finds the camera.
  EXPECT_EQ("+-+", recorder.WaitFor("+-+"));
  channel.present = false;
  EXPECT_EQ("+-+-", recorder.WaitFor("+-+-"));
  channel.present = true;
  EXPECT_EQ("+-+-+", recorder.WaitFor("+-+-+"));
  channel.Close();
  EXPECT_EQ("+-+-+", recorder.Events());  // exactly one notification per change
  channel.RemoveObserver(&recorder);
}

TEST(TransmitterTest, NewObserverIsToldAfterTheListLearnsOfAnUnseenChange) {
  FakeChannel channel;  // no heartbeat: every probe comes from AddObserver
  Recorder first;
  channel.AddObserver(&first);
  EXPECT_EQ("-", first.Events());
  channel.present = true;
  Recorder second;
  channel.AddObserver(&second);
  EXPECT_EQ("-+", first.Events());
  EXPECT_EQ("+", second.Events());
  EXPECT_TRUE(channel.IsOpen());
}

TEST(TransmitterTest, DuplicateObserversAndRemoval) {
  FakeChannel channel;
  Recorder recorder;
  Recorder stranger;
  channel.AddObserver(&recorder);
  channel.AddObserver(&recorder);     // "-" then the duplicate's own "-"
  channel.RemoveObserver(&stranger);  // not in the list: nothing changes
  channel.present = true;
  Recorder probe;
  channel.AddObserver(&probe);
  EXPECT_EQ("--++", recorder.Events());  // notified twice per change
  channel.RemoveObserver(&recorder);
  channel.present = false;
  channel.AddObserver(&probe);
  EXPECT_EQ("--++-", recorder.Events());  // one entry left
}

TEST(TransmitterTest, SecondStartFailsAndARestartAfterStopWorks) {
  FakeChannel channel;
  channel.Open();
  try {
    channel.Open();
    ADD_FAILURE() << "second start succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ("cl heartbeat listener is already running", error.what());
  }
  channel.Close();
  channel.Close();  // stopping a stopped heartbeat does nothing
  EXPECT_NO_THROW(channel.Open());
}

TEST(TransmitterTest, ObserversComeAndGoWhileTheHeartbeatNotifies) {
  FakeChannel channel;
  channel.Open();
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    while (!stop) {
      channel.present = !channel.present;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  for (int i = 0; i < 50; ++i) {
    // Once RemoveObserver returns, no callback reaches the destroyed recorder.
    auto recorder = std::make_unique<Recorder>();
    channel.AddObserver(recorder.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    channel.RemoveObserver(recorder.get());
  }
  stop = true;
  toggler.join();
  channel.Close();
}

}  // namespace
