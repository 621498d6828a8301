// Fixture of the CoaXPress link tests: a simulated board (from a board description file of
// boards/) opened through the HAL and kelrt stand-ins, a board object whose controller the
// controller factory made, the records of the "vexa.genicam.CxpController" logger and the
// simulation's test controls.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpController.h"
#include "model/VGCBoardInterface.h"
#include "outside/BoardRecord.h"
#include "vexa_sim_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_sim_cxp_scenario.h"
#include "vexa_test/LogCapture.h"

namespace cxplink_test {

using vexa::genicam::CxpController;
using vexa::genicam::CxpControllerImpl;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::VGCBoardInterface;

inline std::string StageDir() {
  return std::getenv("VEXA_STAGE_DIR");
}

// The test-control functions of the staged HAL (the library the binding loaded). Optional
// controls are null when the simulation lacks them.
struct SimControl {
  SimControl() {
    hal = dlopen((StageDir() + "/bin/libvexa_hal.so").c_str(), RTLD_NOW);
    EXPECT_NE(nullptr, hal) << dlerror();
    configure = reinterpret_cast<decltype(configure)>(dlsym(hal, "VexaSimConfigure"));
    lastError = reinterpret_cast<decltype(lastError)>(dlsym(hal, "VexaSimLastError"));
    injectFault = reinterpret_cast<decltype(injectFault)>(dlsym(hal, "VexaSimInjectFault"));
    clearFaults = reinterpret_cast<decltype(clearFaults)>(dlsym(hal, "VexaSimClearFaults"));
    readLog = reinterpret_cast<decltype(readLog)>(dlsym(hal, "VexaSimReadAccessLog"));
    clearLog = reinterpret_cast<decltype(clearLog)>(dlsym(hal, "VexaSimClearAccessLog"));
    peekRegister = reinterpret_cast<decltype(peekRegister)>(dlsym(hal, "VexaSimPeekRegister"));
    pokeRegister = reinterpret_cast<decltype(pokeRegister)>(dlsym(hal, "VexaSimPokeRegister"));
    cameraFault =
        reinterpret_cast<decltype(cameraFault)>(dlsym(hal, "VexaSimCxpInjectCameraFault"));
    peekCamera = reinterpret_cast<decltype(peekCamera)>(dlsym(hal, "VexaSimCxpPeekCameraRegister"));
    linkRate = reinterpret_cast<decltype(linkRate)>(dlsym(hal, "VexaSimCxpCameraLinkRate"));
    writeLog = reinterpret_cast<decltype(writeLog)>(dlsym(hal, "VexaSimCxpScenarioWriteLog"));
    clearWriteLog =
        reinterpret_cast<decltype(clearWriteLog)>(dlsym(hal, "VexaSimCxpScenarioClearWriteLog"));
    plugCamera = reinterpret_cast<decltype(plugCamera)>(dlsym(hal, "VexaSimCxpScenarioPlugCamera"));
  }
  // Register writes that reached the camera on board/port: (address, value) in order.
  std::vector<std::pair<uint32_t, uint32_t>> CameraWrites(uint32_t board, uint32_t port) const {
    uint32_t addresses[256];
    uint32_t values[256];
    const int32_t count = writeLog(board, port, addresses, values, 256);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(addresses[i], values[i]);
    return out;
  }
  void* hal = nullptr;
  decltype(&VexaSimConfigure) configure;
  decltype(&VexaSimLastError) lastError;
  decltype(&VexaSimInjectFault) injectFault;
  decltype(&VexaSimClearFaults) clearFaults;
  decltype(&VexaSimReadAccessLog) readLog;
  decltype(&VexaSimClearAccessLog) clearLog;
  decltype(&VexaSimPeekRegister) peekRegister;
  decltype(&VexaSimPokeRegister) pokeRegister;
  decltype(&VexaSimCxpInjectCameraFault) cameraFault;
  decltype(&VexaSimCxpPeekCameraRegister) peekCamera;
  decltype(&VexaSimCxpCameraLinkRate) linkRate;
  decltype(&VexaSimCxpScenarioWriteLog) writeLog;
  decltype(&VexaSimCxpScenarioClearWriteLog) clearWriteLog;
  decltype(&VexaSimCxpScenarioPlugCamera) plugCamera;
};

// Records of the controller's logger, captured from the staged logging back-end.
class Records {
 public:
  Records() : capture_(StageDir() + "/bin/liblogrelay-dispatcher.so") {}
  void Clear() { capture_.Clear(); }
  // Messages (the text after the key part's "|") of the CoaXPress controller's records at
  // `level` (0: any level).
  std::vector<std::string> Messages(uint32_t level = 0) const {
    return MessagesOf("vexa.genicam.CxpController", level);
  }
  // The same for another logger.
  std::vector<std::string> MessagesOf(const std::string& logger, uint32_t level = 0) const {
    std::vector<std::string> out;
    for (const auto& record : capture_.Records()) {
      if (record.loggerName != logger) continue;
      if (level != 0 && record.level != level) continue;
      out.push_back(record.text.substr(record.text.find('|') + 1));
    }
    return out;
  }
  // Full texts (key part included) of the controller's records.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& record : capture_.Records()) {
      if (record.loggerName == "vexa.genicam.CxpController") out.push_back(record.text);
    }
    return out;
  }
  bool Has(const std::string& message, uint32_t level = 0) const {
    for (const std::string& m : Messages(level)) {
      if (m == message) return true;
    }
    return false;
  }
  // Messages that start with `prefix`, in order.
  std::vector<std::string> StartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& m : Messages()) {
      if (m.rfind(prefix, 0) == 0) out.push_back(m);
    }
    return out;
  }

 private:
  vexa_test::LogCapture capture_;
};

// The simulated boards of one board description file under tests/cxp_link/boards.
class SimBoards {
 public:
  explicit SimBoards(const std::string& file) {
    const std::string path =
        std::string(std::getenv("VEXA_SOURCE_DIR")) + "/tests/cxp_link/boards/" + file;
    count_ = control.configure(path.c_str());
    EXPECT_GE(count_, 1) << control.lastError();
  }
  SimControl control;
  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

// One simulated board opened as the frame-grabber library would, with its board object.
class Board {
 public:
  explicit Board(uint32_t index = 0) : index_(index) {
    int32_t status = 0;
    device_ = VHalInitDevice(index, &status);
    EXPECT_NE(nullptr, device_) << status;
    char file[4096] = {};
    VHalGetBoardInfoString(device_, "design/file", file, sizeof file);
    design_ = KelLoadKelFileWithType(
        file, static_cast<int32_t>(VHalGetBoardInfoInt(device_, "board/type")));
    EXPECT_NE(nullptr, design_) << file;
    std::memcpy(record_ + vexa::outside::kBoardRecordDeviceOffset, &device_, sizeof device_);
    std::memcpy(record_ + vexa::outside::kBoardRecordDesignOffset, &design_, sizeof design_);
    board_ = std::make_unique<VGCBoardInterface>();
    created_ = board_->CreateController(reinterpret_cast<Fg_Struct*>(record_), 0, 0xFFFF);
  }
  ~Board() {
    board_.reset();
    KelUnloadKelFile(design_);
    VHalFreeDevice(device_);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  int CreateStatus() const { return created_; }
  VGCBoardInterface& Object() { return *board_; }
  CxpController& Controller() { return *dynamic_cast<CxpController*>(board_->GetController()); }
  DiscoveryInfo& Info() { return *Controller().GetDiscoveryInfo(false); }
  uint32_t Index() const { return index_; }
  // A full port scan over all ports (speed 0: detect).
  int Scan(uint32_t speed = 0, uint32_t flags = 0) {
    return board_->ScanPorts(0xFFFF, 5000, speed, flags);
  }

 private:
  uint32_t index_;
  VHalDevice* device_ = nullptr;
  KelDesign* design_ = nullptr;
  alignas(8) unsigned char record_[512] = {};
  std::unique_ptr<VGCBoardInterface> board_;
  int created_ = -1;
};

}  // namespace cxplink_test
