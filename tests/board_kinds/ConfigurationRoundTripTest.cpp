// A board configuration saved from every board kind with cameras on ports 0 and 1 and loaded
// back unchanged: each real camera keeps the per-link records it had, connecting all cameras
// answers 0 again, and a connection profile made from the same file brings the board up with
// the same records, and is unloaded also after a scan or a load on its board; two threads that
// connect all cameras at once after each of several loads both succeed and leave the records as
// they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraProperty;
using board_kinds_test::kLinkReady;
using board_kinds_test::OpenBoard;
using board_kinds_test::WaitForLinkState;

// One board of two_cameras.boards.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  size_t realCameras;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
};

// clang-format off
constexpr BoardKind kKinds[] = {
    {"CoaXPress",       0, 0xF, 2, false},
    {"CameraLinkBase",  1, 0x3, 2, false},
    {"CameraLinkFull",  2, 0x3, 1, false},
    {"CameraLinkHs",    3, 0x3, 2, true},
    {"CameraLinkHsPhy", 4, 0x3, 2, true},
};
// clang-format on

constexpr uint32_t kScanMs = 1000;

// The per-link records of the board's real cameras (those whose link is connected), one text
// per camera master id.
std::map<uint32_t, std::string> LinkRecords(VgcBoardHandle* board) {
  std::map<uint32_t, std::string> records;
  for (int32_t index = 0; index < Vgc_getCameraCount(board); ++index) {
    VgcCameraHandle* camera = nullptr;
    EXPECT_EQ(0, Vgc_getCameraByIndex(board, static_cast<uint32_t>(index), &camera));
    if (camera == nullptr || CameraProperty(camera, "CONNECTED") == 0) continue;
    std::string text;
    for (uint32_t link = 0; link < CameraProperty(camera, "NROFLINKS"); ++link) {
      text += "link " + std::to_string(link) + ":";
      for (const char* name :
           {"FGPORT", "APPLETPORT", "LINKORDERINDEX", "APPLETMASTERID", "APPLETLINKORDERINDEX"}) {
        text += std::string(" ") + name + "=" + std::to_string(CameraProperty(camera, name, &link));
      }
      text += "\n";
    }
    records[CameraProperty(camera, "MASTERID")] = text;
  }
  return records;
}

struct UnloadProfile {
  void operator()(VgcConnectionProfile* profile) const {
    EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  }
};

class ConfigurationRoundTrip : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {
 protected:
  void WaitForLinks(VgcBoardHandle* of) {
    if (!GetParam().linkThreads) return;
    for (uint32_t channel = 0; channel < 2; ++channel) {
      ASSERT_TRUE(WaitForLinkState(of, channel, kLinkReady)) << "link of channel " << channel;
    }
  }

  // Opens the kind's board, scans its ports and connects every camera found; `records` gets the
  // link records that leaves.
  void OpenScanAndConnect(std::map<uint32_t, std::string>& records) {
    const BoardKind& kind = GetParam();
    Open(kind.boardIndex);
    WaitForLinks(board);
    ASSERT_EQ(0, Vgc_scanPorts(board, kind.portMask, kScanMs, 0));
    // The placeholder cameras of free camera operators are passed over.
    EXPECT_EQ(0, Vgc_LinkConnect(board, nullptr));
    records = LinkRecords(board);
  }

  vexa_test::TemporaryFolder folder_{"board-configuration"};
};

TEST_P(ConfigurationRoundTrip, LoadedUnchangedKeepsEveryCamerasLinksAndConnectsAsBefore) {
  const BoardKind& kind = GetParam();
  std::map<uint32_t, std::string> before;
  ASSERT_NO_FATAL_FAILURE(OpenScanAndConnect(before));
  ASSERT_EQ(kind.realCameras, before.size());

  const std::string file = folder_ / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str()));
  EXPECT_EQ(0, Vgc_LinkConnect(board, nullptr));
  EXPECT_EQ(before, LinkRecords(board));
  EXPECT_EQ(0, Vgc_LinkConnect(board, nullptr));

  // The same layout through a connection profile, on the board initialised anew.
  Vgc_freeBoard(board);
  board = nullptr;
  VgcConnectionProfile* profile = nullptr;
  ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, file.c_str(), &profile));
  ASSERT_NE(nullptr, profile);
  std::unique_ptr<VgcConnectionProfile, UnloadProfile> profileGuard(profile);
  ASSERT_EQ(static_cast<int32_t>(kind.realCameras), profile->cameraCount);
  // Linked and connected (3); a Camera Link HS link still coming up leaves the camera linked
  // without its description (2).
  for (int32_t i = 0; i < profile->cameraCount; ++i) {
    EXPECT_TRUE(profile->results[i] == 3 || (kind.linkThreads && profile->results[i] == 2))
        << "camera " << i << ": " << profile->results[i];
  }
  WaitForLinks(profile->board);
  EXPECT_EQ(before, LinkRecords(profile->board));
  EXPECT_EQ(0, Vgc_LinkConnect(profile->board, nullptr));
}

// A connection profile's board rescanned, or given a board configuration, before the profile is
// unloaded: the cameras the record named are gone, and the unload uses none of them
// (AddressSanitizer would report it). What the record keeps of its own, its count and results,
// stays readable.
TEST_P(ConfigurationRoundTrip, UnloadAfterTheProfilesCamerasWereReplaced) {
  const BoardKind& kind = GetParam();
  std::map<uint32_t, std::string> before;
  ASSERT_NO_FATAL_FAILURE(OpenScanAndConnect(before));
  const std::string file = folder_ / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));
  Vgc_freeBoard(board);
  board = nullptr;

  const std::function<int32_t(VgcBoardHandle*)> replacements[] = {
      [&](VgcBoardHandle* of) { return Vgc_LoadBoardConfiguration(of, file.c_str()); },
      [&](VgcBoardHandle* of) { return Vgc_scanPorts(of, kind.portMask, kScanMs, 0); },
  };
  for (const auto& replace : replacements) {
    VgcConnectionProfile* profile = nullptr;
    ASSERT_EQ(0, Vgc_LoadConnectionProfile(grabber, file.c_str(), &profile));
    const std::vector<uint32_t> results(profile->results, profile->results + profile->cameraCount);
    WaitForLinks(profile->board);
    EXPECT_EQ(0, replace(profile->board));
    EXPECT_EQ(results,
              std::vector<uint32_t>(profile->results, profile->results + profile->cameraCount));
    EXPECT_EQ(0, Vgc_UnloadConnectionProfile(profile));
  }
}

// The loaded cameras are shared by both connects: each camera's connection runs once at a time
// (ThreadSanitizer checks that nothing of a camera is touched by both at once).
TEST_P(ConfigurationRoundTrip, TwoConnectAllsAtOnceAfterEachLoad) {
  std::map<uint32_t, std::string> before;
  ASSERT_NO_FATAL_FAILURE(OpenScanAndConnect(before));
  const std::string file = folder_ / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));

  for (int load = 0; load < 4; ++load) {
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str())) << "load " << load;
    const auto connectAll = [this] { return Vgc_LinkConnect(board, nullptr); };
    const auto [result, otherResult] = board_kinds_test::AtOnce(connectAll, connectAll);
    EXPECT_EQ(0, result) << "load " << load;
    EXPECT_EQ(0, otherResult) << "load " << load;
    EXPECT_EQ(before, LinkRecords(board)) << "load " << load;
  }
}

INSTANTIATE_TEST_SUITE_P(Each, ConfigurationRoundTrip, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
