// Fixture of the engine tests: the staged HAL stand-in with its simulated boards, a board's
// design loaded through the kelrt stand-in, and a CxpControllerImpl on it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "cxp/CxpControllerImpl.h"
#include "vexa_sim_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace cxp_test {

// The test-control functions of the staged HAL (the library the binding loaded).
struct SimControl {
  SimControl() {
    const std::string path = std::string(std::getenv("VEXA_STAGE_DIR")) + "/bin/libvexa_hal.so";
    void* hal = dlopen(path.c_str(), RTLD_NOW);
    EXPECT_NE(nullptr, hal) << dlerror();
    configure = reinterpret_cast<decltype(configure)>(dlsym(hal, "VexaSimConfigure"));
    injectFault = reinterpret_cast<decltype(injectFault)>(dlsym(hal, "VexaSimInjectFault"));
    clearFaults = reinterpret_cast<decltype(clearFaults)>(dlsym(hal, "VexaSimClearFaults"));
    readLog = reinterpret_cast<decltype(readLog)>(dlsym(hal, "VexaSimReadAccessLog"));
    clearLog = reinterpret_cast<decltype(clearLog)>(dlsym(hal, "VexaSimClearAccessLog"));
    cameraFault =
        reinterpret_cast<decltype(cameraFault)>(dlsym(hal, "VexaSimCxpInjectCameraFault"));
    peekCamera = reinterpret_cast<decltype(peekCamera)>(dlsym(hal, "VexaSimCxpPeekCameraRegister"));
  }
  decltype(&VexaSimConfigure) configure;
  decltype(&VexaSimInjectFault) injectFault;
  decltype(&VexaSimClearFaults) clearFaults;
  decltype(&VexaSimReadAccessLog) readLog;
  decltype(&VexaSimClearAccessLog) clearLog;
  decltype(&VexaSimCxpInjectCameraFault) cameraFault;
  decltype(&VexaSimCxpPeekCameraRegister) peekCamera;
};

// A board opened through the HAL, its design through kelrt, and the firmware access layer.
struct CxpBoard {
  // `boards`: text of a board description file, empty for the default board.
  explicit CxpBoard(const std::string& boards = "", const std::string& design = "cxp6_x4",
                    uint32_t boardType = 0xB210) {
    const vexa_test::TemporaryFolder folder("cxp-boards");
    const std::string file = folder / "boards.txt";
    if (!boards.empty()) vexa_test::WriteTextFile(file, boards);
    EXPECT_GE(control.configure(boards.empty() ? nullptr : file.c_str()), 1);
    int32_t status = 0;
    device = VHalInitDevice(0, &status);
    EXPECT_NE(nullptr, device) << status;
    // A design of the installation by name, or a design file by its path.
    const std::string path =
        design.find('/') != std::string::npos
            ? design
            : std::string(std::getenv("VEXA_STAGE_DIR")) + "/bin/designs/" + design + ".design";
    kel = KelLoadKelFileWithType(path.c_str(), static_cast<int32_t>(boardType));
    EXPECT_NE(nullptr, kel) << path;
    impl = std::make_unique<vexa::genicam::CxpControllerImpl>(vexa::genicam::CxpSpeedStore{},
                                                              device, kel, boardType);
  }
  ~CxpBoard() {
    impl.reset();
    KelUnloadKelFile(kel);
    VHalFreeDevice(device);
  }

  // Register accesses of the board since its access log was cleared.
  std::vector<VexaSimAccess> AccessLog() {
    std::vector<VexaSimAccess> log(65536);
    const int n = control.readLog(0, log.data(), static_cast<uint32_t>(log.size()));
    log.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return log;
  }
  // The words of each packet written to the port's command register (between the markers) since
  // the access log was cleared, of the accesses the log still holds (its most recent ones).
  std::vector<std::vector<uint32_t>> Packets(uint32_t port = 0) {
    const uint32_t command = impl->RegisterAddress(vexa::genicam::CxpReg::kCommandWrite, port);
    std::vector<std::vector<uint32_t>> packets;
    for (const VexaSimAccess& access : AccessLog()) {
      if (access.kind != VEXA_SIM_WRITE || access.address != command) continue;
      if (access.value == 0x1FBFBFBFBull) {
        packets.emplace_back();
      } else if (access.value != 0x3FDFDFDFDull && !packets.empty()) {
        packets.back().push_back(static_cast<uint32_t>(access.value));
      }
    }
    return packets;
  }
  // The number of words of each of those packets.
  std::vector<size_t> PacketLengths(uint32_t port = 0) {
    std::vector<size_t> lengths;
    for (const std::vector<uint32_t>& packet : Packets(port)) lengths.push_back(packet.size());
    return lengths;
  }

  // Brings the link of `port` up at the camera's discovery rate and records the camera's
  // control packet size, as the discovery would.
  void BringUp(uint32_t port = 0, uint32_t mbps = 3125, uint32_t packetSize = 1024) {
    ASSERT_EQ(0, impl->SetControlCoreReset(1u << port, 0));
    ASSERT_EQ(0, impl->SetUplinkBitRate(1u << port, mbps));
    ASSERT_EQ(0, impl->SetDownlinkBitRate(1u << port, mbps));
    impl->GetDiscoveryInfo()->SetCameraPort(port, port + 1, 0);
    impl->GetDiscoveryInfo()->SetControlPacketSize(port + 1, packetSize);
  }

  SimControl control;
  VHalDevice* device = nullptr;
  KelDesign* kel = nullptr;
  std::unique_ptr<vexa::genicam::CxpControllerImpl> impl;
};

}  // namespace cxp_test
