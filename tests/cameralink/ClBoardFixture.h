// A simulated Camera Link board opened through grabcore, its FGWrapper, and the control
// functions of the HAL copy that the camera-control library loaded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FGWrapper.h"
#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "outside/BoardRecord.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

class ClBoardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::genicam::bindings::EnsureHalBound();
    const std::string path = vexa_test::StageDir() + "/bin/libvexa_hal.so";
    hal_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, hal_);
    Resolve("VexaSimConfigure", configure_);
    Resolve("VexaSimLastError", lastError_);
    Resolve("VexaSimInjectFault", injectFault_);
    Resolve("VexaSimClSetCameraPresent", setPresent_);
    Resolve("VexaSimClCameraRate", cameraRate_);
    Resolve("VexaSimClHostRate", hostRate_);
    Resolve("VexaSimClInjectFault", cameraFault_);
    Resolve("VexaSimClPortStats", portStats_);
  }
  void TearDown() override {
    wrapper_.reset();
    if (record_ != nullptr) Fg_FreeGrabber(record_);
    record_ = nullptr;
  }

  // Configures one board from the lines of its section and opens it.
  std::shared_ptr<vexa::genicam::FGWrapper> Board(const std::string& section) {
    vexa_test::WriteTextFile(folder_ / "boards.txt", "[board]\n" + section);
    EXPECT_EQ(1, configure_((folder_ / "boards.txt").c_str())) << lastError_();
    record_ = Fg_InitTrampoline(0);
    EXPECT_NE(nullptr, record_);
    if (record_ == nullptr) return nullptr;
    VHalDevice* device = vexa::outside::BoardRecordDevice(record_);
    wrapper_ = vexa::genicam::FGWrapper::Create(device, vexa::outside::BoardRecordDesign(record_),
                                                VHalGetBoardInfoInt(device, "board/type"));
    return wrapper_;
  }
  // Lets the next `times` calls of a HAL function answer `status`.
  void FailCall(const char* call, int32_t status, uint32_t times) {
    VexaSimFault fault{};
    fault.kind = VEXA_SIM_FAULT_CALL;
    fault.call = call;
    fault.status = status;
    fault.times = times;
    ASSERT_GE(injectFault_(&fault), 0);
  }
  // A fault of the camera's next `count` answers on the port (vexa_sim_cl_control.h).
  void CameraFault(uint32_t port, int32_t fault, uint32_t count, uint32_t param = 0) {
    ASSERT_EQ(0, cameraFault_(0, port, fault, count, param));
  }
  void SetCameraPresent(uint32_t port, bool present) {
    ASSERT_EQ(0, setPresent_(0, port, present ? 1 : 0));
  }
  uint32_t CameraRate(uint32_t port) {
    uint32_t flag = 0;
    EXPECT_EQ(0, cameraRate_(0, port, &flag));
    return flag;
  }
  // What happened on the port: its set-ups, writes after a close, the last request id.
  VexaSimClPortCounters PortStats(uint32_t port) {
    VexaSimClPortCounters counters{};
    EXPECT_EQ(0, portStats_(0, port, &counters));
    return counters;
  }
  uint32_t HostRate(uint32_t port) {
    uint32_t flag = 0;
    EXPECT_EQ(0, hostRate_(0, port, &flag));
    return flag;
  }
  // Messages (the text after "|") of the records of `logger` at `level`.
  std::vector<std::string> Messages(const std::string& logger, uint32_t level) const {
    std::vector<std::string> out;
    for (const auto& record : records_.Records())
      if (record.loggerName == logger && record.level == level)
        out.push_back(record.text.substr(record.text.find('|') + 1));
    return out;
  }
  // Waits (generously, for slow sanitizer runs) until `condition` holds.
  static bool Eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  Fg_Struct* Record() const { return record_; }

  vexa_test::TemporaryFolder folder_;
  vexa_test::LogCapture records_{vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so"};
  std::shared_ptr<vexa::genicam::FGWrapper> wrapper_;

 private:
  template <typename Function>
  void Resolve(const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(hal_, name));
    ASSERT_NE(nullptr, function) << name;
  }

  void* hal_ = nullptr;
  Fg_Struct* record_ = nullptr;
  decltype(&VexaSimConfigure) configure_ = nullptr;
  decltype(&VexaSimLastError) lastError_ = nullptr;
  decltype(&VexaSimInjectFault) injectFault_ = nullptr;
  decltype(&VexaSimClSetCameraPresent) setPresent_ = nullptr;
  decltype(&VexaSimClCameraRate) cameraRate_ = nullptr;
  decltype(&VexaSimClHostRate) hostRate_ = nullptr;
  decltype(&VexaSimClInjectFault) cameraFault_ = nullptr;
  decltype(&VexaSimClPortStats) portStats_ = nullptr;
};
