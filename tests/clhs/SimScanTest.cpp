// The Camera Link HS controller on the simulated firmware and cameras: created by the board's
// controller factory, links brought up by the link-state threads, cameras discovered by a port
// scan, camera access over GenCP with the cameras' faults, the device information of a camera
// that does not answer or refuses a text, exchanges beside port-mapping writes, and
// device-configuration changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClhsFixture.h"
#include "DiscoveryInfo.h"
#include "clhs/ClhsController.h"
#include "model/VGCBoardInterface.h"
#include "outside/BoardRecord.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"

namespace clhs_test {
namespace {

using vexa::genicam::ClhsController;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::VGCBoardInterface;

// The simulated board with its board object, whose controller the factory made.
class ScanFixture : public ::testing::Test {
 protected:
  void Open(const std::string& file) {
    board = std::make_unique<SimBoard>(file);
    void* hal = dlopen((StageDir() + "/bin/libvexa_hal.so").c_str(), RTLD_NOW);
    injectFault = reinterpret_cast<decltype(injectFault)>(dlsym(hal, "VexaSimClhsInjectFault"));
    cameraStats = reinterpret_cast<decltype(cameraStats)>(dlsym(hal, "VexaSimClhsCameraStats"));
    ledMode = reinterpret_cast<decltype(ledMode)>(dlsym(hal, "VexaSimClhsLedMode"));
    setCable = reinterpret_cast<decltype(setCable)>(dlsym(hal, "VexaSimClhsSetCable"));
    pokeCamera = reinterpret_cast<decltype(pokeCamera)>(dlsym(hal, "VexaSimClhsPokeCamera"));
    ASSERT_NE(nullptr, injectFault);
    VHalDevice* device = board->Device();
    KelDesign* design = board->Design();
    std::memcpy(record + vexa::outside::kBoardRecordDeviceOffset, &device, sizeof device);
    std::memcpy(record + vexa::outside::kBoardRecordDesignOffset, &design, sizeof design);
    object = std::make_unique<VGCBoardInterface>();
    ASSERT_EQ(0, object->CreateController(reinterpret_cast<Fg_Struct*>(record), 1, 0xFFFF));
    controller = dynamic_cast<ClhsController*>(object->GetController());
    ASSERT_NE(nullptr, controller);
  }
  void TearDown() override {
    object.reset();
    board.reset();
  }
  DiscoveryInfo& Info() { return *controller->GetDiscoveryInfo(false); }
  // Waits for both channels to be Ready (the threads bring the links up).
  bool BothReady() {
    for (int i = 0; i < 300; ++i) {
      if (controller->GetChannelLinkState(0) == 1 && controller->GetChannelLinkState(1) == 1) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  uint32_t Commands(uint32_t channel) {
    VexaSimClhsCameraCounters counters{};
    cameraStats(0, channel, &counters);
    return counters.commands;
  }

  std::unique_ptr<SimBoard> board;
  alignas(8) unsigned char record[512] = {};
  std::unique_ptr<VGCBoardInterface> object;
  ClhsController* controller = nullptr;
  decltype(&VexaSimClhsInjectFault) injectFault = nullptr;
  decltype(&VexaSimClhsCameraStats) cameraStats = nullptr;
  decltype(&VexaSimClhsLedMode) ledMode = nullptr;
  decltype(&VexaSimClhsSetCable) setCable = nullptr;
  decltype(&VexaSimClhsPokeCamera) pokeCamera = nullptr;
};

TEST_F(ScanFixture, ScanFindsOneCameraPerChannel) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  uint32_t led = 0;
  ledMode(0, 0, &led);
  EXPECT_EQ(8u, led);
  EXPECT_EQ(110u, controller->GetResponseTimeout(0));  // the camera's 100 ms + 10
  ASSERT_EQ(0, object->ScanPorts(0xFFFF, 300, 0, 0));
  EXPECT_EQ(0x001, Info().GetPortMasterId(0));
  EXPECT_EQ(0x002, Info().GetPortMasterId(1));
  EXPECT_EQ(10000, Info().GetLinkBitRate(1));
  EXPECT_EQ(8192, Info().GetStreamPacketSize(2));
  auto camera = Info().GetCameraInfo(1);
  ASSERT_TRUE(camera);
  EXPECT_STREQ("Vexa Simulation", camera->Record().DeviceVendorName);
  EXPECT_STREQ("CLHS Sim Camera", camera->Record().DeviceModelName);
  EXPECT_STREQ("CLHS00", camera->Record().DeviceSerialNumber);
  // An empty model name reads as "n/a"; an empty family name stays empty.
  const uint8_t empty[64] = {};
  ASSERT_EQ(0, pokeCamera(0, 0, 0x44, empty, sizeof empty));
  ASSERT_EQ(0, pokeCamera(0, 0, 0x84, empty, sizeof empty));
  camera = controller->ReadCameraInfo(0);
  ASSERT_TRUE(camera);
  EXPECT_STREQ("n/a", camera->Record().DeviceModelName);
  EXPECT_STREQ("", camera->Record().DeviceFamilyName);
  EXPECT_STREQ("Vexa Simulation", camera->Record().DeviceVendorName);
  EXPECT_TRUE(camera->IsComplete());  // read, though empty
  // Port mask without both channels, and an invalid speed.
  EXPECT_EQ(-1208, controller->Discovery(300, 0, 1, 0));
  EXPECT_EQ(-1200, controller->Discovery(300, 5000, 3, 0));
}

// The board with external PHYs in an installation whose PHY register image is missing or
// damaged: refused with -1011 and a record that says why.
struct DamagedImage {
  const char* name;
  // The installed image made from the good one; null: no file.
  std::string (*make)(const std::string& good);
  const char* why;
};

class PhyImageRefusal : public ::testing::TestWithParam<DamagedImage> {};

TEST_P(PhyImageRefusal, BoardIsRefusedWithItsReason) {
  const std::string good =
      vexa_test::ReadTextFile(std::string(std::getenv("VEXA_SOURCE_DIR")) +
                              "/Platform/vexa_hal/clhs/designs/clhs_x2_phy.image");
  ASSERT_FALSE(good.empty());
  vexa_test::InstallTree tree;
  for (const char* file : {"bin/libvexa_hal.so", "bin/libkelrt.so", "bin/liblogrelay-dispatcher.so",
                           "bin/designs/clhs_x2_phy.design", "bin/designs/clhs_channels.design"}) {
    tree.StageFromBuild(file);
  }
  if (GetParam().make != nullptr) {
    tree.WriteFile("bin/designs/clhs_x2_phy.image", GetParam().make(good));
  }
  const std::string why = GetParam().why;
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [&why] {
        vexa_test::LogCapture capture(StageDir() + "/bin/liblogrelay-dispatcher.so");
        SimBoard board("sim_phy.boards");
        alignas(8) unsigned char record[512] = {};
        VHalDevice* device = board.Device();
        KelDesign* design = board.Design();
        std::memcpy(record + vexa::outside::kBoardRecordDeviceOffset, &device, sizeof device);
        std::memcpy(record + vexa::outside::kBoardRecordDesignOffset, &design, sizeof design);
        VGCBoardInterface object;
        EXPECT_EQ(-1011, object.CreateController(reinterpret_cast<Fg_Struct*>(record), 1, 0xFFFF));
        bool logged = false;
        for (const vexa_test::CapturedRecord& r : capture.Records()) {
          logged =
              logged || (r.level == 5 &&
                         r.text.find("Cannot use the PHY register image") != std::string::npos &&
                         r.text.find(why) != std::string::npos);
        }
        EXPECT_TRUE(logged) << why;
      },
      {{{"VEXADIR5_64", tree.Root()}, {"VEXA_STAGE_DIR", tree.Root()}}, {}}));
}

const DamagedImage kDamagedImages[] = {
    {"Missing", nullptr, "the file cannot be opened"},
    {"Short", [](const std::string& good) { return good.substr(0, good.rfind("0x")); },
     "holds 279 words instead of 280"},
    {"ForeignFirstWord",
     [](const std::string& good) { return "0x20C4" + good.substr(good.find("0x20C5") + 6); },
     "word 0 is not"},
    {"NotAWord", [](const std::string& good) { return good + "0x1G\n"; }, "is not a 16-bit"},
};
INSTANTIATE_TEST_SUITE_P(ClhsFactory, PhyImageRefusal, ::testing::ValuesIn(kDamagedImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanFixture, DualLinkCameraIsOneMaster) {
  Open("sim_dual.boards");
  ASSERT_TRUE(BothReady());
  ASSERT_EQ(0, controller->Discovery(300, 0, 3, 0));
  EXPECT_EQ(0x001, Info().GetPortMasterId(0));
  EXPECT_EQ(0x001, Info().GetPortMasterId(1));
  EXPECT_EQ(2, Info().GetLinkCount(1));
  EXPECT_EQ(0, Info().GetMasterPort(1));
}

TEST_F(ScanFixture, ExtensionLinkWithoutItsMasterStandsForTheMaster) {
  Open("sim_extension.boards");
  ASSERT_TRUE(BothReady());
  // The camera's master link, on a board of its own, has been given device id 0x105.
  const uint8_t deviceId[4] = {0x00, 0x00, 0x01, 0x05};
  ASSERT_EQ(0, pokeCamera(0, 1, 0x10000, deviceId, sizeof deviceId));
  ASSERT_EQ(0, controller->Discovery(300, 0, 3, 0));
  const int32_t masterId = Info().GetPortMasterId(1);
  ASSERT_EQ(0x105, masterId);
  EXPECT_EQ(1, Info().GetPortLinkIndex(1));
  EXPECT_EQ(1, Info().GetMasterPort(static_cast<uint32_t>(masterId)));
  EXPECT_EQ(10000, Info().GetLinkBitRate(static_cast<uint32_t>(masterId)));
  EXPECT_TRUE(Info().GetCameraInfo(static_cast<uint32_t>(masterId)));
}

// A pulled cable takes the channel down (one link-loss reset); plugged in again, the receiver
// reset brings the X-Core back and the camera answers.
TEST_F(ScanFixture, LinkLossAndReturn) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  ASSERT_EQ(0, setCable(0, 1, 0));
  for (int i = 0; i < 300 && controller->GetChannelLinkState(1) != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(2, controller->GetChannelLinkState(1));
  EXPECT_FALSE(controller->IsLinkSynchronized(1));
  uint32_t word = 0;
  EXPECT_EQ(-1602, controller->ReadMemoryRaw(1, 0x11000, &word, 4, 1, 50));
  ASSERT_EQ(0, setCable(0, 1, 1));
  ASSERT_TRUE(BothReady());
  EXPECT_TRUE(controller->IsLinkSynchronized(1));
  EXPECT_EQ(0, controller->WriteRegister(1, 0x11004, 0xCAFE, 1, 0, 200));
  EXPECT_EQ(0, controller->ReadMemoryRaw(1, 0x11004, &word, 4, 1, 200));
  EXPECT_EQ(0xCAFEu, word);
}

TEST_F(ScanFixture, CameraAccessAndItsFaults) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  // Plain registers at 0x11000: write and read back, in both byte orders.
  ASSERT_EQ(0, controller->WriteRegister(1, 0x11000, 0x12345678, 1, 0, 200));
  uint32_t word = 0;
  ASSERT_EQ(0, controller->ReadMemoryRaw(1, 0x11000, &word, 4, 1, 200));
  EXPECT_EQ(0x12345678u, word);
  char vendor[6] = {};
  ASSERT_EQ(0, controller->ReadMemory(0, 0x0004, vendor, 5, 200));
  EXPECT_STREQ("Vexa ", vendor);
  // The raw read fills exactly the bytes asked for, at any alignment: a 2-byte register and an
  // odd-length string leave the bytes around them alone.
  uint8_t guarded[12];
  std::memset(guarded, 0xEE, sizeof guarded);
  ASSERT_EQ(0, controller->ReadMemoryRaw(1, 0x11000, guarded + 1, 2, 0, 200));
  EXPECT_EQ(0x12, guarded[1]);
  EXPECT_EQ(0x34, guarded[2]);
  EXPECT_EQ(0xEE, guarded[3]);
  ASSERT_EQ(0, controller->ReadMemoryRaw(0, 0x0004, guarded + 3, 7, 0, 200));
  EXPECT_EQ(0, std::memcmp(guarded + 3, "Vexa Si", 7));
  EXPECT_EQ(0xEE, guarded[10]);
  EXPECT_EQ(0xEE, guarded[0]);
  // Transfers beyond one GenCP length field are split, not refused.
  std::vector<uint8_t> big(70000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(0, controller->WriteMemory(0, 0x100000, big.data(), 70000, 0, 500));
  std::vector<uint8_t> back(70000, 0);
  ASSERT_EQ(0, controller->ReadMemoryRaw(0, 0x100000, back.data(), 70000, 0, 500));
  EXPECT_TRUE(back == big);

  struct Case {
    uint32_t fault;
    uint32_t count;
    uint32_t param;
    int result;
    uint32_t commands;  // commands the camera received
  };
  const Case cases[] = {
      {VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8003, -32771, 1},  // refused: no resend
      {VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006, -32774, 1},  // refused: no resend
      {VEXA_SIM_CLHS_ERROR_STATUS, 2, 0x8007, 0, 3},       // busy: asked again after pauses
      {VEXA_SIM_CLHS_ERROR_STATUS, 4, 0x800B, -1602, 4},   // not final: four attempts
      {VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8010, 0, 2},       // unknown status: resent once
      {VEXA_SIM_CLHS_SHORT_ACK, 1, 0, 0, 2},               // three-word answer: resent
      {VEXA_SIM_CLHS_WRONG_ID, 1, 0, 0, 2},                // foreign id on a read: resent
      {VEXA_SIM_CLHS_PENDING, 2, 30, 0, 1},                // pending acknowledges: waited for
      {VEXA_SIM_CLHS_SILENCE, 4, 0, -1602, 4},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, injectFault(0, 0, c.fault, c.count, c.param));
    const uint32_t before = Commands(0);
    EXPECT_EQ(c.result, controller->ReadMemoryRaw(0, 0x11000, &word, 4, 1, 100))
        << c.fault << "/" << c.param;
    EXPECT_EQ(c.commands, Commands(0) - before) << c.fault << "/" << c.param;
    injectFault(0, 0, c.fault, 0, 0);
  }
  // Busy answers repeat the command as a new one (no resend), and a camera that stays busy past
  // the busy budget answers busy.
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_ERROR_STATUS, 1000, 0x8007));
  for (const bool write : {true, false}) {
    VexaSimClhsCameraCounters before{};
    cameraStats(0, 0, &before);
    EXPECT_EQ(-32775, write ? controller->WriteRegister(0, 0x11000, 1, 1, 0, 100)
                            : controller->ReadMemoryRaw(0, 0x11000, &word, 4, 1, 100));
    VexaSimClhsCameraCounters after{};
    cameraStats(0, 0, &after);
    EXPECT_GT(after.commands - before.commands, 3u) << write;
    EXPECT_EQ(before.resends, after.resends) << write;
  }
  injectFault(0, 0, VEXA_SIM_CLHS_ERROR_STATUS, 0, 0);
  // A write answered with a foreign request id is treated as a read is: that answer is not the
  // write's, and the write is resent and answered.
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_WRONG_ID, 1, 0));
  const uint32_t before = Commands(0);
  EXPECT_EQ(0, controller->WriteRegister(0, 0x11000, 1, 1, 0, 100));
  EXPECT_EQ(2u, Commands(0) - before);
  injectFault(0, 0, VEXA_SIM_CLHS_WRONG_ID, 0, 0);
  // A read given up while its answers come late (its four attempts' answers behind the first):
  // the next read drops them as another request's and takes its own, in its first attempt.
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_LATE, 1, 1000));
  EXPECT_EQ(-1602, controller->ReadMemoryRaw(0, 0x11000, &word, 4, 1, 100));
  const uint32_t beforeNext = Commands(0);
  word = 0;
  EXPECT_EQ(0, controller->ReadMemoryRaw(0, 0x11000, &word, 4, 1, 2000));
  EXPECT_EQ(1u, word);
  EXPECT_EQ(1u, Commands(0) - beforeNext);
}

// The device information of a camera that does not answer, or stays busy, costs one text's
// sends, not all six texts' (the texts are then not whole); a text the camera refuses is its
// answer ("n/a"), and the texts after it are read.
TEST_F(ScanFixture, DeviceInformationOfACameraThatDoesNotAnswerOrRefusesAText) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  ASSERT_EQ(0, object->ScanPorts(0xFFFF, 300, 0, 0));
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_SILENCE, 1000, 0));
  uint32_t before = Commands(0);
  auto texts = controller->ReadCameraInfo(0);
  ASSERT_TRUE(texts);
  EXPECT_FALSE(texts->IsComplete());
  EXPECT_EQ(4u, Commands(0) - before);
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_SILENCE, 0, 0));

  // Busy past the busy budget is no answer either: "try again" is not the camera's text.
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_ERROR_STATUS, 100000, 0x8007));
  texts = controller->ReadCameraInfo(0);
  ASSERT_TRUE(texts);
  EXPECT_FALSE(texts->IsComplete());
  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_ERROR_STATUS, 0, 0));

  ASSERT_EQ(0, injectFault(0, 0, VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x8006));
  before = Commands(0);
  texts = controller->ReadCameraInfo(0);
  ASSERT_TRUE(texts);
  EXPECT_TRUE(texts->IsComplete());
  EXPECT_STREQ("n/a", texts->Record().DeviceVendorName);
  EXPECT_STREQ("CLHS Sim Camera", texts->Record().DeviceModelName);
  EXPECT_EQ(6u, Commands(0) - before);
}

// A port-mapping write holds both X-Cores: it waits for the exchange under way and no exchange
// starts in its middle, so exchanges beside a loop of such writes never lose a message and need
// no resend. (The loop changes the routing of ports the board does not have, so that each call
// writes.)
TEST_F(ScanFixture, PortMappingWritesNeverComeInTheMiddleOfAnExchange) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  const PortMapping mappings[] = {controller->GetPortMapping(),
                                  controller->GetPortMapping() ^ 0x1100000000000000ull};
  VexaSimClhsCameraCounters before{};
  ASSERT_EQ(0, cameraStats(0, 0, &before));
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (uint32_t write = 0; writing.load(); ++write)
      controller->SetPortMapping(mappings[write % 2]);
  });
  uint32_t word = 0;
  int failed = 0;
  for (int read = 0; read < 500; ++read) {
    if (controller->ReadMemoryRaw(0, 0x11000, &word, 4, 1, 200) != 0) ++failed;
  }
  writing = false;
  writer.join();
  EXPECT_EQ(0, failed);
  VexaSimClhsCameraCounters after{};
  ASSERT_EQ(0, cameraStats(0, 0, &after));
  EXPECT_EQ(500u, after.commands - before.commands);
  EXPECT_EQ(before.resends, after.resends);
}

TEST_F(ScanFixture, DeviceConfigurationChangeSuspendsTheLinkWatch) {
  Open("sim_x2.boards");
  ASSERT_TRUE(BothReady());
  ASSERT_EQ(0, controller->Discovery(300, 0, 3, 0));
  EXPECT_EQ(1, ClhsController::FindDeviceConfiguration(
                   2, {0x0000000100000000ull, 0x0000000800000000ull, 0x0000100000000000ull}));
  EXPECT_EQ(-1, ClhsController::FindDeviceConfiguration(3, {0x0000000100000000ull}));
  EXPECT_EQ(-1, ClhsController::FindDeviceConfiguration(1, {0x0000000800000000ull}));
  // Kind 2 selects configuration 1: the camera applies it and its link drops and returns.
  EXPECT_EQ(0, controller->SetLinkConfig(1, 0, 2, nullptr));
  VexaSimClhsCameraCounters counters{};
  cameraStats(0, 0, &counters);
  EXPECT_EQ(1u, counters.hotplugs);
  EXPECT_EQ(0u, controller->LinkWatchSuspensions(0));
  EXPECT_EQ(0u, controller->LinkWatchSuspensions(1));
  // Already current: nothing written.
  EXPECT_EQ(0, controller->SetLinkConfig(1, 0, 2, nullptr));
  cameraStats(0, 0, &counters);
  EXPECT_EQ(1u, counters.hotplugs);
}

}  // namespace
}  // namespace clhs_test
