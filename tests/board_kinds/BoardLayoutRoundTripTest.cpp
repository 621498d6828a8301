// Link layouts that users have, saved right after a scan and loaded back on the same board:
// cameras on every port, cameras with an empty port between them, two-link cameras (also one
// whose ports straddle the design's camera operators), a camera shared by two Camera Link HS
// boards (its master link on one, its link 1 on the other), saved and loaded on each board,
// Camera Link cameras (links without a bit rate), and more cameras than the design has camera
// operators.
// - A board configuration (Vgc_SaveBoardConfiguration, Vgc_LoadBoardConfiguration): every
//   camera that was connected before the save, with a link on an applet port, is on the board
//   after the load with the same master id, link count, master port and ports in every link
//   slot, and no other camera is; saved again at once (no link connected), the file is the same.
// - A connection profile made from that file brings the board, initialised anew, up with the
//   same layout, every camera linked.
// - On CoaXPress boards, a low-level link profile restores the port mapping and bit rates it
//   stored on the board initialised anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraProperty;
using board_kinds_test::kLinkReady;
using board_kinds_test::SimControl;
using board_kinds_test::WaitForLinkState;

constexpr uint32_t kNone = 0xFFFFFFFF;

enum class Kind { kCoaXPress, kCameraLink, kCameraLinkHs };

// Boards of layouts.boards that one layout uses, scanned in this order.
struct Layout {
  const char* name;
  std::vector<uint32_t> boards;
  uint32_t portMask;
  Kind kind;
  // The board whose channel 1 carries link 1 of the camera whose master link is on channel 0 of
  // the first board (kNone: no shared camera).
  uint32_t extensionBoard;
  // What the scan answers: -1998 when a camera found no camera operator (the others are
  // registered all the same).
  int32_t scanResult = 0;
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

// clang-format off
const Layout kLayouts[] = {
    {"CameraOnEveryPort",            {0},    0xF, Kind::kCoaXPress,    kNone},
    {"EmptyPortBetweenCameras",      {1},    0xF, Kind::kCoaXPress,    kNone},
    {"TwoLinkCameras",               {2},    0xF, Kind::kCoaXPress,    kNone},
    {"TwoLinkCameraAcrossOperators", {3},    0xF, Kind::kCoaXPress,    kNone},
    {"CameraSharedByTwoClhsBoards",  {4, 5}, 0x3, Kind::kCameraLinkHs, 5},
    {"CameraLinkCameras",            {6},    0x3, Kind::kCameraLink,   kNone},
    {"CameraLinkFullCamera",         {7},    0x3, Kind::kCameraLink,   kNone},
    {"CameraWithoutOperator",        {8},    0xF, Kind::kCoaXPress,    kNone, -1998},
};
// clang-format on

constexpr uint32_t kScanMs = 1000;

// Per camera master id: the link count, the master port and the ports of every link slot. Only
// the cameras a save keeps when `savedOnly`: connected, with a link on an applet port.
std::map<uint32_t, std::string> Cameras(VgcBoardHandle* board, bool savedOnly) {
  std::map<uint32_t, std::string> cameras;
  for (int32_t index = 0; index < Vgc_getCameraCount(board); ++index) {
    VgcCameraHandle* camera = nullptr;
    EXPECT_EQ(0, Vgc_getCameraByIndex(board, static_cast<uint32_t>(index), &camera));
    if (camera == nullptr || (savedOnly && CameraProperty(camera, "CONNECTED") == 0)) continue;
    std::string text = "links " + std::to_string(CameraProperty(camera, "NROFLINKS")) +
                       ", master port " + std::to_string(CameraProperty(camera, "MASTERPORT"));
    bool onAppletPort = false;
    for (uint32_t slot = 0; slot < 4; ++slot) {
      const uint32_t appletPort = CameraProperty(camera, "APPLETPORT", &slot);
      onAppletPort = onAppletPort || appletPort != kNone;
      text += "; slot " + std::to_string(slot) + ": " +
              std::to_string(static_cast<int32_t>(CameraProperty(camera, "FGPORT", &slot))) + "/" +
              std::to_string(static_cast<int32_t>(appletPort));
    }
    if (savedOnly && !onAppletPort) continue;
    const uint32_t masterId = CameraProperty(camera, "MASTERID");
    EXPECT_EQ(0u, cameras.count(masterId)) << "two cameras with master id " << masterId;
    cameras[masterId] = text;
  }
  return cameras;
}

using Board = board_kinds_test::BoardOfFile;

class BoardLayoutRoundTrip : public ::testing::TestWithParam<Layout> {
 protected:
  // Opens the layout's boards, shares the camera where the layout has one, and scans them.
  void OpenAndScan() {
    const Layout& layout = GetParam();
    for (const uint32_t index : layout.boards) boards_.push_back(std::make_unique<Board>(index));
    for (const auto& board : boards_) ASSERT_NE(nullptr, board->Handle());
    if (layout.kind == Kind::kCameraLinkHs) {
      for (const auto& board : boards_) {
        for (uint32_t channel = 0; channel < 2; ++channel) {
          ASSERT_TRUE(WaitForLinkState(board->Handle(), channel, kLinkReady))
              << "board " << board->Index() << " channel " << channel;
        }
      }
    }
    if (layout.extensionBoard != kNone) {
      // The device id that the first board's scan gives the master link on its channel 0.
      const auto poke = SimControl<decltype(&VexaSimClhsPokeCamera)>("VexaSimClhsPokeCamera");
      ASSERT_NE(nullptr, poke);
      const uint8_t deviceId[4] = {0, 0, static_cast<uint8_t>(layout.boards.front()), 1};
      ASSERT_EQ(0, poke(layout.extensionBoard, 1, 0x10000, deviceId, sizeof deviceId));
    }
    for (const auto& board : boards_) {
      ASSERT_EQ(layout.scanResult, Vgc_scanPorts(board->Handle(), layout.portMask, kScanMs, 0))
          << "board " << board->Index();
    }
  }

  std::vector<std::unique_ptr<Board>> boards_;
  vexa_test::TemporaryFolder folder_{"board-layout"};
};

TEST_P(BoardLayoutRoundTrip, LoadGivesBackEveryConnectedCameraWithItsLinksInTheirSlots) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan());
  for (const auto& board : boards_) {
    SCOPED_TRACE("board " + std::to_string(board->Index()));
    const std::map<uint32_t, std::string> before = Cameras(board->Handle(), true);
    ASSERT_FALSE(before.empty());
    const std::string file = folder_ / ("board" + std::to_string(board->Index()) + ".xml");
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board->Handle(), file.c_str()));
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board->Handle(), file.c_str()))
        << vexa_test::ReadTextFile(file);
    EXPECT_EQ(before, Cameras(board->Handle(), false)) << vexa_test::ReadTextFile(file);
    // The cameras just loaded (their links not connected) are saved as the file has them.
    const std::string again = folder_ / ("again" + std::to_string(board->Index()) + ".xml");
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board->Handle(), again.c_str()));
    EXPECT_EQ(vexa_test::ReadTextFile(file), vexa_test::ReadTextFile(again));
  }
}

struct UnloadProfile {
  void operator()(VgcConnectionProfile* profile) const {
    EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  }
};

// A connection profile made from the saved board configuration brings a board, initialised
// anew, up with the same layout.
TEST_P(BoardLayoutRoundTrip, ConnectionProfileBringsUpTheSavedLayout) {
  ASSERT_NO_FATAL_FAILURE(OpenAndScan());
  std::vector<std::map<uint32_t, std::string>> before;
  std::vector<std::string> files;
  for (const auto& board : boards_) {
    before.push_back(Cameras(board->Handle(), true));
    files.push_back(folder_ / ("board" + std::to_string(board->Index()) + ".xml"));
    ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board->Handle(), files.back().c_str()));
  }
  for (size_t i = 0; i < boards_.size(); ++i) {
    SCOPED_TRACE("board " + std::to_string(boards_[i]->Index()));
    boards_[i]->Release();
    VgcConnectionProfile* profile = nullptr;
    ASSERT_EQ(0, Vgc_LoadConnectionProfile(boards_[i]->Grabber(), files[i].c_str(), &profile));
    std::unique_ptr<VgcConnectionProfile, UnloadProfile> unload(profile);
    ASSERT_EQ(static_cast<int32_t>(before[i].size()), profile->cameraCount);
    EXPECT_EQ(before[i], Cameras(profile->board, false));
    // Every camera is linked (2), and connected unless its description is not ready yet (3).
    for (int32_t camera = 0; camera < profile->cameraCount; ++camera) {
      EXPECT_GE(profile->results[camera], 2u) << "camera " << camera;
    }
  }
}

// On CoaXPress boards a low-level link profile stored after the scan is restored on the board
// initialised anew (which resets its port mapping): stored again, it is the same file.
TEST_P(BoardLayoutRoundTrip, LowLevelLinkProfileRestoresWhatItStored) {
  if (GetParam().kind != Kind::kCoaXPress) GTEST_SKIP() << "CoaXPress boards only";
  ASSERT_NO_FATAL_FAILURE(OpenAndScan());
  Board& board = *boards_.front();
  const std::string stored = folder_ / "stored.txt";
  const std::string again = folder_ / "again.txt";
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(board.Handle(), stored.c_str()));
  board.Release();
  VgcBoardHandle* handle = nullptr;
  ASSERT_EQ(0, Vgc_initBoardEx(board.Grabber(), 0, &handle, 0xFFFF, 0));
  EXPECT_EQ(0, Vgc_RestoreLowLevelLinkProfile(handle, stored.c_str()));
  EXPECT_EQ(0, Vgc_StoreLowLevelLinkProfile(handle, again.c_str()));
  Vgc_freeBoard(handle);
  EXPECT_EQ(vexa_test::ReadTextFile(stored), vexa_test::ReadTextFile(again));
}

INSTANTIATE_TEST_SUITE_P(Each, BoardLayoutRoundTrip, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
