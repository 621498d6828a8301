// A board whose link controller is the controller double extended by a record of the power
// and board-property calls it receives; reads of controller properties answer configured
// values.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CapiFixture.h"

namespace capi_test {

class RecordingController : public ControllerTestDouble {
 public:
  using ControllerTestDouble::ControllerTestDouble;

  // "PowerOn:<mask>", "PowerOff:<mask>", "Get:<id>:<type>:<argument>", "Set:<id>:<arg>:<value>"
  // in call order (a null argument shows as "-").
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  // What a read of property id answers: a status, and the value (as a uint32 or a double by
  // the type asked) on success.
  void Answer(uint32_t id, int status, double value) { answers_[id] = {status, value}; }

  int PowerOn(uint32_t mask) override {
    Add("PowerOn:" + std::to_string(mask));
    return 0;
  }
  int PowerOff(uint32_t mask) override {
    Add("PowerOff:" + std::to_string(mask));
    return 0;
  }
  int GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* arg) override {
    Add("Get:" + std::to_string(id) + ":" + std::to_string(type) + ":" +
        (arg != nullptr ? std::to_string(*arg) : "-"));
    const auto found = answers_.find(id);
    if (found == answers_.end()) return 0;
    if (found->second.status != 0) return found->second.status;
    if (type == 2) {
      *static_cast<double*>(value) = found->second.value;
    } else {
      *static_cast<uint32_t*>(value) = static_cast<uint32_t>(found->second.value);
    }
    return 0;
  }
  // Runs before every discovery-information request (a test makes it throw).
  void BeforeDiscoveryInfo(std::function<void()> hook) { beforeDiscoveryInfo_ = std::move(hook); }
  vexa::genicam::DiscoveryInfo* GetDiscoveryInfo(bool refresh) override {
    if (beforeDiscoveryInfo_) beforeDiscoveryInfo_();
    return ControllerTestDouble::GetDiscoveryInfo(refresh);
  }
  int SetBoardProperty(uint32_t id, uint32_t arg, uint32_t value) override {
    Add("Set:" + std::to_string(id) + ":" + std::to_string(arg) + ":" + std::to_string(value));
    const auto found = answers_.find(id);
    return found != answers_.end() ? found->second.status : 0;
  }

 private:
  struct Reply {
    int status;
    double value;
  };
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(event);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::map<uint32_t, Reply> answers_;
  std::function<void()> beforeDiscoveryInfo_;
};

struct RecordingBoard {
  explicit RecordingBoard(uint32_t kind = kInterfaceCxp)
      : board(new VGCBoardInterface()), controller(new RecordingController(board)) {
    board->AttachController(controller, kind);
  }
  ~RecordingBoard() { delete board; }
  RecordingBoard(const RecordingBoard&) = delete;
  RecordingBoard& operator=(const RecordingBoard&) = delete;

  VgcBoardHandle* board;
  RecordingController* controller;  // owned by the board
};

}  // namespace capi_test
