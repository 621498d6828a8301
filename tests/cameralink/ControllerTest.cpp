// The Camera Link controller with its connection builder on simulated boards: discovery at
// the fastest common baud rate and back to 9600, the port mapping of each Camera Link mode and
// the applet ids it answers, device information, register and memory access through GenCP,
// description files, failures as the library's codes of their GenCP statuses (negative), the
// device information read again after the discovery, and the port scan of a board whose
// controller the factory made.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClBoardFixture.h"
#include "DiscoveryInfo.h"
#include "cameralink/CameraLinkController.h"
#include "model/VGCBoardInterface.h"
#include "vexa_genicam.h"

namespace {

using vexa::genicam::CameraLinkController;
using vexa::genicam::DiscoveryInfo;

constexpr uint64_t kWidthAddress = 0x12000;  // the simulated camera's "Width" register
constexpr int kGenericError = -0x8FFF;       // -36863, "GenCP: Generic error"

class ControllerTest : public ClBoardFixture {
 protected:
  std::unique_ptr<CameraLinkController> Controller(const std::string& section) {
    if (!Board(section)) return nullptr;
    return std::make_unique<CameraLinkController>(wrapper_->GetDeviceHandle(),
                                                  wrapper_->GetDesignHandle(), nullptr);
  }
  static std::vector<uint8_t> Read(CameraLinkController& controller, uint32_t port,
                                   uint64_t address, uint32_t length, int* status = nullptr) {
    std::vector<uint8_t> bytes(length);
    const int result = controller.ReadMemory(port, address, bytes.data(), length, 0);
    if (status != nullptr) *status = result;
    return bytes;
  }
  static std::string Xml(CameraLinkController& controller, uint32_t port, uint64_t index) {
    char* data = nullptr;
    uint64_t size = 0;
    controller.ReadCameraXmlFile(port, index, &data, &size);
    if (data == nullptr) return "<none>";
    EXPECT_EQ('\0', data[size - 1]);
    std::string text(data, size - 1);
    delete[] data;
    return text;
  }
  static std::string Vendor(DiscoveryInfo& info, uint32_t master) {
    const auto camera = info.GetCameraInfo(master);
    return !camera || camera->Record().DeviceVendorName == nullptr
               ? "<none>"
               : camera->Record().DeviceVendorName;
  }
};

TEST_F(ControllerTest, FullModeDiscoveryRaisesTheRateMapsOneCameraAndResetsOnDestruction) {
  auto controller = Controller("type = TB-1200-CL-Full\nclserial.port0.vendor = Acme\n");
  ASSERT_TRUE(controller);
  DiscoveryInfo* info = controller->GetDiscoveryInfo(false);
  ASSERT_NE(nullptr, info);  // empty before any discovery
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  EXPECT_EQ(128u, CameraRate(0));
  EXPECT_EQ(128u, HostRate(0));
  EXPECT_EQ(info, controller->GetDiscoveryInfo(true));
  EXPECT_EQ(1, info->GetPortMasterId(0));
  EXPECT_EQ(0, info->GetPortLinkIndex(0));
  EXPECT_EQ(1, info->GetPortMasterId(1));
  EXPECT_EQ(1, info->GetPortLinkIndex(1));
  EXPECT_EQ("Acme", Vendor(*info, 1));

  // Registers and memory through GenCP.
  int status = -1;
  EXPECT_EQ(std::vector<uint8_t>({0x00, 0x00, 0x02, 0x80}),
            Read(*controller, 0, kWidthAddress, 4, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(0, controller->WriteRegister(0, kWidthAddress, 0x11223344u, 0, 0, 0));
  // Without swap the value goes out in the order it lies in memory; with swap, big-endian, and
  // a read with swap gives the value back.
  EXPECT_EQ(std::vector<uint8_t>({0x44, 0x33, 0x22, 0x11}), Read(*controller, 0, kWidthAddress, 4));
  EXPECT_EQ(0, controller->WriteRegister(0, kWidthAddress, 0x11223344u, 1, 0, 0));
  EXPECT_EQ(std::vector<uint8_t>({0x11, 0x22, 0x33, 0x44}), Read(*controller, 0, kWidthAddress, 4));
  uint32_t value = 0;
  EXPECT_EQ(0, controller->ReadMemoryRaw(0, kWidthAddress, &value, 4, 1, 0));
  EXPECT_EQ(0x11223344u, value);
  const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  // The camera refuses a write that runs past its feature registers: its status comes back,
  // negated as the library's codes are.
  EXPECT_EQ(-0x8004, controller->WriteMemory(0, kWidthAddress + 4, six, 6, 0, 0));
  Read(*controller, 1, kWidthAddress, 4, &status);
  EXPECT_EQ(kGenericError, status);  // the camera's second connector has no GenCP channel

  // Description files: the zipped first entry unpacks to the plain second one.
  const std::string plain = Xml(*controller, 0, 1);
  EXPECT_NE(std::string::npos, plain.find("<RegisterDescription"));
  EXPECT_EQ(plain, Xml(*controller, 0, 0));
  EXPECT_EQ("<none>", Xml(*controller, 0, 2));
  char* data = nullptr;
  uint64_t size = 0;
  const uint32_t port = 0;
  controller->ReadCameraXmlFile(&port, &data, &size);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(plain.size() + 1, size);
  delete[] data;

  controller.reset();
  EXPECT_EQ(1u, CameraRate(0));
  EXPECT_EQ(1u, HostRate(0));
}

// A discovery that builds the connections anew goes on from the request ids of the connections it
// replaces: a late answer to a command of the old connection never carries an id of the new one.
// (The ids start at random and wrap at 65536: each build's last id lies a little way on.)
TEST_F(ControllerTest, RequestIdsGoOnAcrossRebuilds) {
  auto controller = Controller("type = TB-1200-CL-Base\n");
  ASSERT_TRUE(controller);
  uint32_t last = 0;
  for (int build = 0; build < 3; ++build) {
    ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
    int status = -1;
    Read(*controller, 0, kWidthAddress, 4, &status);
    ASSERT_EQ(0, status);
    const uint32_t id = PortStats(0).lastRequestId;
    if (build > 0) {
      const auto onward = static_cast<uint16_t>(id - last);
      EXPECT_GT(onward, 0) << "build " << build;
      EXPECT_LT(onward, 1000) << "build " << build;
    }
    last = id;
  }
}

TEST_F(ControllerTest, BaseModeCameraOnPortOneOnly) {
  auto controller = Controller(
      "type = TB-1200-CL-Base\nclserial.port0.camera = 0\nclserial.port1.camera = 1\n"
      "clserial.port1.rates = 0x11\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  DiscoveryInfo* info = controller->GetDiscoveryInfo(false);
  EXPECT_EQ(2, info->GetPortMasterId(1));
  EXPECT_EQ(0, info->GetPortLinkIndex(1));
  EXPECT_NE(1, info->GetPortMasterId(0));
  EXPECT_EQ("SimVendor", Vendor(*info, 2));
  EXPECT_EQ("<none>", Vendor(*info, 1));
  EXPECT_EQ(16u, CameraRate(1));  // the fastest rate of the mask 0x11
  int status = -1;
  Read(*controller, 1, kWidthAddress, 4, &status);
  EXPECT_EQ(0, status);
  Read(*controller, 0, kWidthAddress, 4, &status);
  EXPECT_EQ(kGenericError, status);  // no connection on port 0
  // Linking the port without a camera fails; the port with one links.
  EXPECT_EQ(kGenericError, controller->LockLinks(0x1, 0));
  EXPECT_EQ(0, controller->LockLinks(0x2, 0));
}

TEST_F(ControllerTest, BaseModeTwoCamerasConnectInParallel) {
  auto controller = Controller(
      "type = TB-1200-CL-Base\nclserial.port1.camera = 1\nclserial.port1.vendor = Second\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  DiscoveryInfo* info = controller->GetDiscoveryInfo(false);
  EXPECT_EQ(1, info->GetPortMasterId(0));
  EXPECT_EQ(2, info->GetPortMasterId(1));
  EXPECT_EQ("SimVendor", Vendor(*info, 1));
  EXPECT_EQ("Second", Vendor(*info, 2));
  EXPECT_EQ(128u, CameraRate(0));
  EXPECT_EQ(128u, CameraRate(1));
  // A second discovery connects both ports anew.
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  int status = -1;
  Read(*controller, 1, kWidthAddress, 4, &status);
  EXPECT_EQ(0, status);
  controller.reset();
  EXPECT_EQ(1u, CameraRate(0));
  EXPECT_EQ(1u, CameraRate(1));
}

TEST_F(ControllerTest, NoCameraAnswersTheGenericGenCPStatus) {
  auto controller = Controller("type = TB-1200-CL-Full\nclserial.port0.camera = 0\n");
  ASSERT_TRUE(controller);
  EXPECT_EQ(kGenericError, controller->Discovery(0, 0, 0, 0));
  EXPECT_EQ(std::vector<std::string>{"No camera detected."},
            Messages("vexa.genicam.CameraLinkController", 5));
  EXPECT_NE(nullptr, controller->GetDiscoveryInfo(false));
  int status = -1;
  Read(*controller, 0, kWidthAddress, 4, &status);
  EXPECT_EQ(kGenericError, status);
  EXPECT_EQ("<none>", Xml(*controller, 0, 0));
}

TEST_F(ControllerTest, CameraOnlyAt9600StaysThere) {
  auto controller = Controller("type = TB-1200-CL-Full\nclserial.port0.rates = 1\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  EXPECT_EQ(1u, CameraRate(0));
  EXPECT_EQ(1u, HostRate(0));
}

TEST_F(ControllerTest, CameraLeftAtAFasterRateIsFoundFromTheSlowestUp) {
  auto controller = Controller("type = TB-1200-CL-Full\nclserial.port0.rate = 2\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));  // 9600 goes unanswered first
  EXPECT_EQ(128u, CameraRate(0));
  const std::vector<std::string> tried = Messages("vexa.genicam.ConnectionBuilder", 2);
  ASSERT_GE(tried.size(), 2u);
  EXPECT_EQ("Try baudrate: 1", tried[0]);
  EXPECT_EQ("Try baudrate: 2", tried[1]);
  EXPECT_EQ("Baudrate 128 is applied.", Messages("vexa.genicam.ConnectionBuilder", 3).back());
}

TEST_F(ControllerTest, UnpluggedCameraFailsAccessesAndDestructionGoesOn) {
  auto controller = Controller("type = TB-1200-CL-Full\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  SetCameraPresent(0, false);
  int status = 0;
  EXPECT_TRUE(Eventually([&] {
    Read(*controller, 0, kWidthAddress, 4, &status);
    return status == kGenericError;
  }));
  controller.reset();
  EXPECT_EQ(128u, CameraRate(0));  // nothing reached the camera
}

// A write the camera refuses answers the camera's status, negated, and its one error record
// names what was written where and the status, ending in the failure's own text.
TEST_F(ControllerTest, ARefusedWriteIsRecordedWithItsStatusAndAddress) {
  auto controller = Controller("type = TB-1200-CL-Base\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  CameraFault(0, VEXA_SIM_CL_ERROR_STATUS, 1, 0x8006);
  records_.Clear();
  EXPECT_EQ(-0x8006, controller->WriteRegister(0, kWidthAddress, 640, 0, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"write of 4 bytes at 0x0000000000012000 on port 0: GenCP "
                                      "status 0x8006: Camera reports an error."}),
            Messages("vexa.genicam.CameraLinkController", 5));
}

// The board asks for a camera's device information again after the discovery (a camera that
// had none, or a new camera object): the texts are read over the port's connection, not whole
// while the camera is unplugged, whole again once it is back and its port connected again (it
// starts at 9600 baud, as after power-up).
TEST_F(ControllerTest, DeviceInformationIsReadAgainOverThePortsConnection) {
  auto controller = Controller("type = TB-1200-CL-Base\nclserial.port0.vendor = Acme\n");
  ASSERT_TRUE(controller);
  EXPECT_FALSE(controller->ReadCameraInfo(0));  // no discovery yet: no connection
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  const auto read = controller->ReadCameraInfo(0);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->IsComplete());
  EXPECT_STREQ("Acme", read->Record().DeviceVendorName);
  EXPECT_FALSE(controller->ReadCameraInfo(1));  // no camera on port 1

  const auto whole = [&] {
    const auto texts = controller->ReadCameraInfo(0);
    return texts && texts->IsComplete();
  };
  SetCameraPresent(0, false);
  EXPECT_TRUE(Eventually([&] { return !whole(); }));
  SetCameraPresent(0, true);
  ASSERT_EQ(0, controller->SetLinkConfig(1, 0, 1, nullptr));
  EXPECT_TRUE(Eventually(whole));
}

// The device information of a camera that does not answer costs the tries of its first text,
// since the read stops there, and holds no lock that a discovery needs: a discovery that starts
// while the read waits closes the connection under it, and the read ends at once, not whole
// (were the discovery to wait, the read would get its answers once the camera answers again,
// and be whole).
TEST_F(ControllerTest, DeviceInformationOfASilentCameraHoldsUpNoDiscovery) {
  auto controller = Controller("type = TB-1200-CL-Base\n");
  ASSERT_TRUE(controller);
  ASSERT_EQ(0, controller->Discovery(0, 0, 0, 0));
  CameraFault(0, VEXA_SIM_CL_SILENCE, 1000000);
  const auto start = std::chrono::steady_clock::now();
  const auto alone = controller->ReadCameraInfo(0);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->IsComplete());
  // Three tries of 800 ms; six texts' would take 14.4 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

  std::optional<vexa::genicam::CameraInfoTexts> beside;
  std::thread reader([&] { beside = controller->ReadCameraInfo(0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CameraFault(0, VEXA_SIM_CL_SILENCE, 0);
  EXPECT_EQ(0, controller->Discovery(0, 0, 0, 0));
  reader.join();
  EXPECT_FALSE(beside && beside->IsComplete());
  const auto whole = controller->ReadCameraInfo(0);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->IsComplete());
}

TEST_F(ControllerTest, PortScanOfABoardWhoseControllerTheFactoryMade) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\n"));
  vexa::genicam::VGCBoardInterface board;
  ASSERT_EQ(0, board.CreateController(Record(), 0, 0xFFFF));
  ASSERT_NE(nullptr, dynamic_cast<CameraLinkController*>(board.GetController()));
  ASSERT_EQ(0, board.ScanPorts(0x3, 1000, 0, 0));
  EXPECT_EQ(1u, board.GetCameraCount());
  uint8_t width[4] = {};
  EXPECT_EQ(0, board.GetController()->ReadMemory(0, kWidthAddress, width, 4, 0));
  EXPECT_EQ(0x80, width[3]);
  const uint32_t port = 0;
  char* data = nullptr;
  size_t size = 0;
  board.Controls().GetCameraLinkXml(&port, &data, &size);
  ASSERT_NE(nullptr, data);
  EXPECT_NE(nullptr, std::strstr(data, "<IntReg Name=\"Width\">"));
  delete[] data;
}

TEST_F(ControllerTest, CInterfaceReadsAndWritesAFeatureOfTheDescriptionThroughGenCP) {
  ASSERT_TRUE(Board("type = TB-1200-CL-Full\n"));
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, Vgc_initBoard(Record(), 0, &board));
  ASSERT_EQ(0, Vgc_scanPorts(board, 0x3, 1000, 0));
  EXPECT_EQ(1, Vgc_getCameraCount(board));
  VgcCameraHandle* camera = nullptr;
  // A Camera Link controller counts no ports of its own, so the camera is taken by its index.
  ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &camera));
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  int64_t width = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(camera, "Width", &width));
  EXPECT_EQ(640, width);
  EXPECT_EQ(0, Vgc_setIntegerValue(camera, "Width", 800));
  EXPECT_EQ(0, Vgc_getIntegerValue(camera, "Width", &width));
  EXPECT_EQ(800, width);
  Vgc_freeBoard(board);
}

// The applet ids of each applet port, answered from the loaded design's Camera Link mode before
// any discovery; a design whose mode is not known answers none (-1), as for a port beyond 1.
struct AppletIdsCase {
  const char* name;
  const char* boardType;
  const char* design;  // profile text, or null for the board's own design
  int ids[3][2];       // {master id, extension id} of applet ports 0, 1 and 2
};

// clang-format off
const AppletIdsCase kAppletIdsCases[] = {
    {"Base", "TB-1200-CL-Base", nullptr, {{1, 0}, {2, 0}, {-1, -1}}},
    {"Full", "TB-1200-CL-Full", nullptr, {{1, 0}, {1, 1}, {-1, -1}}},
    {"Medium", "TB-1200-CL-Full",
     "design cl_medium\nboards TB-1200-CL-Full\n"
     "register AACamPortConfig 0x0200 width=32 dir=r init=1\n",
     {{1, 0}, {1, 1}, {-1, -1}}},
    {"ModeNotKnown", "TB-1200-CL-Base", "design cl_no_mode\nboards TB-1200-CL-Base\n",
     {{-1, -1}, {-1, -1}, {-1, -1}}},
};
// clang-format on

class AppletIdsTest : public ControllerTest, public ::testing::WithParamInterface<AppletIdsCase> {};

TEST_P(AppletIdsTest, FollowTheDesignsCameraLinkMode) {
  const AppletIdsCase& c = GetParam();
  std::string section = std::string("type = ") + c.boardType + "\n";
  if (c.design != nullptr) {
    vexa_test::WriteTextFile(folder_ / "board.design", c.design);
    section += "design = " + (folder_ / "board.design") + "\n";
  }
  auto controller = Controller(section);
  ASSERT_TRUE(controller);
  for (uint32_t port = 0; port < 3; ++port) {
    EXPECT_EQ(c.ids[port][0], controller->GetAppletMasterId(port)) << "applet port " << port;
    EXPECT_EQ(c.ids[port][1], controller->GetAppletExtensionId(port)) << "applet port " << port;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, AppletIdsTest, ::testing::ValuesIn(kAppletIdsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
