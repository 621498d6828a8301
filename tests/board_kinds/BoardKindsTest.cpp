// Every simulated board kind the way an application reaches it: the public C interface over a
// board record from the frame-grabber library, from the board initialisation and the link
// connection of all cameras to a feature write, memory and registers, properties, saved
// configurations and connection profiles. The tours of all kinds run at the same time, each on
// its own thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::kLinkReady;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

// One board of the board file (its index) and what its camera offers.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  uint64_t scratchAddress;  // read-write camera memory of at least 128 KiB
  bool phys;                // external PHYs, set up with the installed register image
  bool linkThreads;         // links brought up by the board's own threads (Camera Link HS)
};

// clang-format off
constexpr BoardKind kKinds[] = {
    {"CoaXPress",       0, 0xF, 0x200000, false, false},
    {"CameraLinkBase",  1, 0x3, 0x40000,  false, false},
    {"CameraLinkFull",  2, 0x3, 0x40000,  false, false},
    {"CameraLinkHs",    3, 0x3, 0x100000, false, true},
    {"CameraLinkHsPhy", 4, 0x3, 0x100000, true,  true},
};
// clang-format on

constexpr size_t kLongTransfer = 70000;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return bytes;
}

// The simulated PHYs of both channels took all 280 words of the image, in order and unchanged.
void ExpectPhysSetUp(uint32_t boardIndex) {
  const auto phyState = SimControl<decltype(&VexaSimClhsPhy)>("VexaSimClhsPhy");
  ASSERT_NE(nullptr, phyState);
  for (uint32_t channel = 0; channel < 2; ++channel) {
    VexaSimClhsPhyState state{};
    ASSERT_EQ(0, phyState(boardIndex, channel, &state));
    EXPECT_EQ(280u, state.imageWords);
    EXPECT_EQ(1u, state.setUp);
    EXPECT_EQ(0u, state.imageFault);
  }
}

// Camera Link HS boards bring their links up on their own threads after the initialisation.
void WaitForLinkReady(VgcBoardHandle* board) {
  for (uint32_t channel = 0; channel < 2; ++channel) {
    EXPECT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "link of channel " << channel;
  }
}

// Let go of on every way out of the tour.
struct FreeBoard {
  void operator()(VgcBoardHandle* board) const { Vgc_freeBoard(board); }
};
struct UnloadProfile {
  void operator()(VgcConnectionProfile* profile) const {
    EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  }
};

// The whole tour on one board kind over its board record; failures name the kind.
void Tour(const BoardKind& kind, Fg_Struct* grabber, const std::string& folder) {
  SCOPED_TRACE(kind.name);
  ASSERT_NE(nullptr, grabber);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
  std::unique_ptr<VgcBoardHandle, FreeBoard> boardGuard(board);
  if (kind.phys) ExpectPhysSetUp(kind.boardIndex);
  ASSERT_EQ(0, Vgc_scanPorts(board, kind.portMask, 5000, 0));
  // Every camera linked: the placeholder cameras the scan registered for the free ports of the
  // board (all but the Full board's) are passed over.
  EXPECT_EQ(0, Vgc_LinkConnect(board, nullptr));

  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(board, 0, &camera));
  VgcCameraHandle* byIndex = nullptr;
  ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &byIndex));
  EXPECT_EQ(camera, byIndex);
  EXPECT_EQ(1, Vgc_isCameraAvailable(board, 0));
  ASSERT_EQ(0, Vgc_connectCamera(camera));

  // Features: Width written and read back, a string, a register of 2 bytes.
  EXPECT_EQ(0, Vgc_setIntegerValue(camera, "Width", 512));
  int64_t width = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(camera, "Width", &width));
  EXPECT_EQ(512, width);
  const char* vendor = nullptr;
  EXPECT_EQ(0, Vgc_getStringValue(camera, "DeviceVendorName", &vendor));
  ASSERT_NE(nullptr, vendor);
  EXPECT_STRNE("", vendor);
  EXPECT_EQ(0, Vgc_setIntegerValue(camera, "TestPattern", 0xA55A));
  int64_t pattern = 0;
  EXPECT_EQ(0, Vgc_getIntegerValue(camera, "TestPattern", &pattern));
  EXPECT_EQ(0xA55A, pattern);

  // A register value reads back unchanged and lies big-endian in the camera.
  EXPECT_EQ(0, Vgc_registerWriteToCamera(camera, 1024, kind.scratchAddress));
  uint32_t value = 0;
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, kind.scratchAddress));
  EXPECT_EQ(1024u, value);
  uint8_t bytes[4] = {};
  EXPECT_EQ(0, Vgc_memoryReadFromCamera(camera, bytes, kind.scratchAddress, 4));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 4, 0}), std::vector<uint8_t>(bytes, bytes + 4));

  // Memory longer than one GenCP length field, written and read whole; an odd length into an
  // odd address of the buffer gets exactly its bytes.
  const std::vector<uint8_t> written = Pattern(kLongTransfer, kind.boardIndex);
  EXPECT_EQ(
      0, Vgc_memoryWriteToCamera(camera, written.data(), kind.scratchAddress + 8, written.size()));
  std::vector<uint8_t> read(kLongTransfer, 0);
  EXPECT_EQ(0, Vgc_memoryReadFromCamera(camera, read.data(), kind.scratchAddress + 8, read.size()));
  EXPECT_TRUE(read == written);
  std::vector<uint8_t> odd(16, 0xEE);
  EXPECT_EQ(0, Vgc_memoryReadFromCamera(camera, odd.data() + 1, kind.scratchAddress + 8, 7));
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 7),
            std::vector<uint8_t>(odd.begin() + 1, odd.begin() + 8));
  EXPECT_EQ(0xEE, odd[0]);
  EXPECT_EQ(0xEE, odd[8]);

  // Camera and board properties.
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  uint32_t connected = 0;
  EXPECT_EQ(0, Vgc_getCameraPropertyWithType(camera, "CONNECTED", &connected, &type, nullptr));
  EXPECT_EQ(1u, connected);
  uint32_t cameras = 0;
  EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "NrOfCameras", &cameras,
                                            VGC_PROPERTY_TYPE_UINT32, nullptr));
  EXPECT_GE(cameras, 1u);

  // The board configuration saved and loaded back; the connection profile from the same file.
  const std::string file = folder + "/" + kind.name + ".xml";
  EXPECT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));
  EXPECT_EQ(0, Vgc_disconnectCamera(camera));
  EXPECT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str()));
  boardGuard.reset();

  VgcConnectionProfile* profile = nullptr;
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, file.c_str(), &profile));
  ASSERT_NE(nullptr, profile);
  std::unique_ptr<VgcConnectionProfile, UnloadProfile> profileGuard(profile);
  ASSERT_GE(profile->cameraCount, 1);
  ASSERT_NE(nullptr, profile->cameras[0]);
  // Linked and connected (3). A Camera Link HS link still coming up while the profile links
  // the camera leaves it linked without its description (2); it connects once the link is
  // ready.
  if (profile->results[0] == 2 && kind.linkThreads) {
    WaitForLinkReady(profile->board);
    EXPECT_EQ(0, Vgc_connectCamera(profile->cameras[0]));
  } else {
    EXPECT_EQ(3u, profile->results[0]);
  }
  {
    EXPECT_EQ(0, Vgc_getIntegerValue(profile->cameras[0], "Width", &width));
    EXPECT_EQ(512, width);
  }
}

class BoardKind1 : public ::testing::TestWithParam<BoardKind> {};

TEST_P(BoardKind1, Tour) {
  vexa_test::TemporaryFolder folder("board-kinds");
  Fg_Struct* grabber = Fg_Init(nullptr, GetParam().boardIndex);
  Tour(GetParam(), grabber, folder.Path());
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

INSTANTIATE_TEST_SUITE_P(Each, BoardKind1, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardKinds, EveryKindToursAtTheSameTime) {
  vexa_test::TemporaryFolder folder("board-kinds");
  std::vector<Fg_Struct*> grabbers;
  for (const BoardKind& kind : kKinds) grabbers.push_back(Fg_Init(nullptr, kind.boardIndex));
  std::vector<std::thread> tours;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    tours.emplace_back([&grabbers, &folder, i] { Tour(kKinds[i], grabbers[i], folder.Path()); });
  }
  for (std::thread& tour : tours) tour.join();
  for (Fg_Struct* grabber : grabbers) EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

}  // namespace
