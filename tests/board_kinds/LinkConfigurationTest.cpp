// A camera's link bit rate and link count set through the board property SET_LINK_CONFIG_FREQ
// on simulated CoaXPress boards, through the public header:
// - a two-link camera (ports 0 and 1, 12500 Mbit/s, beside another on ports 2 and 3) set to one
//   link at 3125 Mbit/s and back to two at 12500: the camera reads what it runs, and every later
//   connect (of the camera, of all cameras, after its power was cut and is back) runs exactly the
//   set links and no others; a save records them, and that file loaded and connected brings them
//   back; a change and a connect of the camera at once leave the set links;
// - a raise onto a port that another camera holds, and one onto a port the scan gave to a
//   placeholder camera, are refused with a code, and both cameras, their links and what the ports
//   run are as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::CameraLayouts;
using board_kinds_test::CameraProperty;
using board_kinds_test::SimControl;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kTwoLinkCameras = 2;   // board of layouts.boards: cameras on ports 0-1, 2-3
constexpr uint32_t kFourLinkCamera = 10;  // a four-link camera registered with one link
constexpr uint32_t kScanMs = 1000;

// The bit rates at which the camera links on ports 0 to 3 of a board transmit (0: dark).
std::vector<uint32_t> LinkRates(uint32_t board) {
  const auto rate = SimControl<decltype(&VexaSimCxpCameraLinkRate)>("VexaSimCxpCameraLinkRate");
  std::vector<uint32_t> rates;
  for (uint32_t port = 0; port < 4; ++port) {
    uint32_t mbps = kNone;
    EXPECT_EQ(0, rate != nullptr ? rate(board, port, &mbps) : -1) << "port " << port;
    rates.push_back(mbps);
  }
  return rates;
}

int32_t SetLinkConfig(VgcBoardHandle* board, uint32_t masterId, uint32_t speed, uint32_t links) {
  return Vgc_setBoardPropertyWithType(board, "SET_LINK_CONFIG_FREQ", &speed, links, &masterId);
}

using Board = board_kinds_test::BoardOfFile;

// The board scanned and its cameras connected.
void ScanAndConnect(const Board& board) {
  ASSERT_TRUE(board.Opened());
  ASSERT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, kScanMs, 0));
  ASSERT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));
}

VgcCameraHandle* CameraAt(const Board& board, uint32_t port) {
  VgcCameraHandle* camera = nullptr;
  EXPECT_EQ(0, Vgc_getCamera(board.Handle(), port, &camera));
  return camera;
}

// The camera's link count, bit rate and the ports of its link slots.
std::string Links(VgcCameraHandle* camera) {
  std::string text = std::to_string(CameraProperty(camera, "NROFLINKS")) + " links at " +
                     std::to_string(CameraProperty(camera, "LINKSPEED")) + ", ports";
  for (uint32_t slot = 0; slot < 4; ++slot) {
    text += " " + std::to_string(static_cast<int32_t>(CameraProperty(camera, "FGPORT", &slot)));
  }
  return text;
}

// The two-link camera on ports 0 and 1 set down to one link and back up: what the ports then run
// and what the camera reads.
struct LinkSetting {
  uint32_t speed;
  uint32_t links;
  std::vector<uint32_t> rates;
  const char* camera;
};

const LinkSetting kDownAndUp[] = {
    {3125, 1, {3125, 0, 12500, 12500}, "1 links at 3125, ports 0 -1 -1 -1"},
    {12500, 2, {12500, 12500, 12500, 12500}, "2 links at 12500, ports 0 1 -1 -1"},
};

// After a connect of the camera that answered `connected`, the ports run the set links and no
// others and the camera reads them. A mismatch (-1206) may be allowed: the camera operator has
// two links, and the topology check may say that one is left unused.
void ExpectSetLinks(const LinkSetting& set, VgcCameraHandle* camera, int32_t connected,
                    bool mismatchAllowed) {
  EXPECT_TRUE(connected == 0 || (mismatchAllowed && connected == -1206)) << connected;
  EXPECT_EQ(set.rates, LinkRates(kTwoLinkCameras));
  EXPECT_EQ(set.camera, Links(camera));
}

TEST(LinkConfiguration, EveryConnectRunsTheSetLinksAndNoOthers) {
  Board board(kTwoLinkCameras);
  ASSERT_NO_FATAL_FAILURE(ScanAndConnect(board));
  VgcCameraHandle* camera = CameraAt(board, 0);
  const uint32_t masterId = CameraProperty(camera, "MASTERID");
  ASSERT_EQ((std::vector<uint32_t>{12500, 12500, 12500, 12500}), LinkRates(kTwoLinkCameras));

  const std::function<int32_t()> connects[] = {
      [&] { return Vgc_LinkConnect(board.Handle(), camera); },
      [&] { return Vgc_LinkConnect(board.Handle(), nullptr); },
      // The camera's power cut (its links are lost) and back, and the camera connected again.
      [&] {
        EXPECT_EQ(0, Vgc_powerSwitchExt(board.Handle(), 0x1, 0));
        EXPECT_EQ(0, Vgc_powerSwitchExt(board.Handle(), 0x1, 1));
        return Vgc_LinkConnect(board.Handle(), camera);
      },
  };
  for (const LinkSetting& set : kDownAndUp) {
    SCOPED_TRACE(std::to_string(set.links) + " links");
    ASSERT_EQ(0, SetLinkConfig(board.Handle(), masterId, set.speed, set.links));
    EXPECT_EQ(set.rates, LinkRates(kTwoLinkCameras));
    EXPECT_EQ(set.camera, Links(camera));
    for (size_t i = 0; i < std::size(connects); ++i) {
      SCOPED_TRACE("connect " + std::to_string(i));
      ExpectSetLinks(set, camera, connects[i](), set.links == 1);
    }
  }
}

// A change and a connect of the camera at once take turns: whichever goes first, the camera then
// runs the set links and no others (ThreadSanitizer checks that nothing is touched by both).
TEST(LinkConfiguration, AChangeAndAConnectAtOnceLeaveTheSetLinks) {
  Board board(kTwoLinkCameras);
  ASSERT_NO_FATAL_FAILURE(ScanAndConnect(board));
  VgcCameraHandle* camera = CameraAt(board, 0);
  const uint32_t masterId = CameraProperty(camera, "MASTERID");
  for (int round = 0; round < 3; ++round) {
    for (const LinkSetting& set : kDownAndUp) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(set.links) + " links");
      const auto [changed, connected] = board_kinds_test::AtOnce(
          [&] { return SetLinkConfig(board.Handle(), masterId, set.speed, set.links); },
          [&] { return Vgc_LinkConnect(board.Handle(), camera); });
      EXPECT_EQ(0, changed);
      // A connect that went first met the links as they were before.
      ExpectSetLinks(set, camera, connected, true);
    }
  }
}

// Set to one link at 3125 Mbit/s, the camera is saved so; once it runs as before again, that file
// loaded and the camera connected bring the set bit rate and link count back.
TEST(LinkConfiguration, SetBitRateAndLinkCountAreSavedAndComeBackWithTheLoad) {
  Board board(kTwoLinkCameras);
  ASSERT_NO_FATAL_FAILURE(ScanAndConnect(board));
  VgcCameraHandle* camera = CameraAt(board, 0);
  const uint32_t masterId = CameraProperty(camera, "MASTERID");

  ASSERT_EQ(0, SetLinkConfig(board.Handle(), masterId, 3125, 1));
  vexa_test::TemporaryFolder folder("link-configuration");
  const std::string file = folder / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board.Handle(), file.c_str()));
  const std::string saved = vexa_test::ReadTextFile(file);
  EXPECT_NE(
      std::string::npos,
      saved.find("\t<linkgroup masterId=\"" + std::to_string(masterId) +
                 "\" speed=\"3125\" streampacketsize=\"8192\">\r\n"
                 "\t\t<link phyIndex=\"0\" fkIndex=\"0\" linkIndex=\"0\" isMaster=\"true\"/>\r\n"
                 "\t</linkgroup>"))
      << saved;

  ASSERT_EQ(0, SetLinkConfig(board.Handle(), masterId, 12500, 2));
  ASSERT_EQ((std::vector<uint32_t>{12500, 12500, 12500, 12500}), LinkRates(kTwoLinkCameras));
  ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board.Handle(), file.c_str()));
  camera = CameraAt(board, 0);
  const int32_t connected = Vgc_LinkConnect(board.Handle(), nullptr);
  EXPECT_TRUE(connected == 0 || connected == -1206) << connected;
  EXPECT_EQ((std::vector<uint32_t>{3125, 0, 12500, 12500}), LinkRates(kTwoLinkCameras));
  EXPECT_EQ("1 links at 3125, ports 0 -1 -1 -1", Links(camera));
}

// A raise whose link would run on a port that another camera holds: the camera of a port left
// free by a lower link count and then set up there by the application, or the placeholder that
// the scan registered for a port of the camera's surplus links.
TEST(LinkConfiguration, ARaiseOntoAnotherCamerasPortIsRefused) {
  struct Case {
    const char* name;
    uint32_t board;
    uint32_t links;
    std::function<void(const Board&, uint32_t masterId)> arrange;
    int32_t status;
  };
  const Case cases[] = {
      {"a camera the application set up on the port left free", kTwoLinkCameras, 2,
       [](const Board& board, uint32_t masterId) {
         ASSERT_EQ(0, SetLinkConfig(board.Handle(), masterId, 12500, 1));
         VgcCameraHandle* other = CameraAt(board, 1);
         uint32_t link = 0;
         uint32_t value = 9;
         ASSERT_EQ(0, Vgc_setCameraPropertyWithType(other, "MASTERID", &value, 1, nullptr));
         value = 1;
         ASSERT_EQ(0, Vgc_setCameraPropertyWithType(other, "FGPORT", &value, 1, &link));
         ASSERT_EQ(0, Vgc_setCameraPropertyWithType(other, "APPLETPORT", &value, 1, &link));
       },
       -1208},
      {"the scan's placeholder", kFourLinkCamera, 2, [](const Board&, uint32_t) {}, -1201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board(c.board);
    ASSERT_NO_FATAL_FAILURE(ScanAndConnect(board));
    const uint32_t masterId = CameraProperty(CameraAt(board, 0), "MASTERID");
    ASSERT_NO_FATAL_FAILURE(c.arrange(board, masterId));
    const std::string layouts = CameraLayouts(board.Handle());
    const std::vector<uint32_t> rates = LinkRates(c.board);
    EXPECT_EQ(0u, rates[1]);

    EXPECT_EQ(c.status, SetLinkConfig(board.Handle(), masterId, 12500, c.links));
    EXPECT_EQ(layouts, CameraLayouts(board.Handle()));
    EXPECT_EQ(rates, LinkRates(c.board));
  }
}

}  // namespace
