/*
 * Tests the four-port low-level link profile at three levels: the CRLF text that Write produces
 * and Read parses, the plan that PlanLowLevelRestore derives from a recorded profile and the
 * current applet layout, and storing and restoring on a board whose controller is a logging
 * double. Store asks the board for the profile text and saves it to a file. Restore reads the file
 * and hands the result to the board. A refused profile leaves the controller's step log empty. An
 * accepted restore puts all cores in reset state 6, sets each speed, sets the mapping, then
 * returns the cores to state 0.
 */
#include "formats/LowLevelLinkProfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "genicam_test/ControllerTestDouble.h"
#include "model/VGCBoardInterface.h"

namespace {

using vexa::genicam::AppletLink;
using vexa::genicam::LowLevelLinkProfile;
using vexa::genicam::LowLevelRestorePlan;
using vexa::genicam::PlanLowLevelRestore;
using vexa::genicam::VGCBoardInterface;

using Layout = std::array<AppletLink, 4>;

// The board's profile saved to `file`, as Vgc_StoreLowLevelLinkProfile saves it.
int Store(VGCBoardInterface& board, const std::string& file) {
  std::string text;
  // Any nonzero status from the board is returned as is, and SaveLowLevelLinkProfile is not
  // called.
  if (const int status = board.LowLevelLinkProfileText(file.c_str(), text)) return status;
  return vexa::genicam::SaveLowLevelLinkProfile(file.c_str(), text);
}

// The profile of `file` applied to the board, as Vgc_RestoreLowLevelLinkProfile applies it.
int Restore(VGCBoardInterface& board, const std::string& file, std::string* refusal = nullptr) {
  return board.RestoreLowLevelLinkProfile(vexa::genicam::ReadLowLevelLinkProfile(file.c_str()),
                                          refusal);
}

LowLevelLinkProfile IdentityProfile() {
  LowLevelLinkProfile profile;
  // Nibble i (i = 0 to 3) holds the physical port feeding applet port i, with 0xF meaning none;
  // here nibble i holds i.
  profile.mapping = 0x7654321076543210ULL;
  // appletLinks[i] is the camera link recorded on applet port i, as master id and extension id;
  // the planner looks up the current layout's links here.
  profile.appletLinks = {{{1, 0}, {1, 1}, {2, 0}, {2, 1}}};
  // Indexed by physical port; 12500 is above what the board double runs, so this profile plans but
  // a board refuses it.
  profile.downlinkSpeeds = {6250, 6250, 12500, 3125};
  return profile;
}

// The exact bytes Write gives for IdentityProfile: a header, the mux in hex with a 0x prefix, four
// fk lines and four speed lines.
const std::string kIdentityText =
    "# low level link profile v1.0\r\n"
    "mux=0x7654321076543210\r\n"
    "fk_0=1,0\r\nfk_1=1,1\r\nfk_2=2,0\r\nfk_3=2,1\r\n"
    "speed_0=6250\r\nspeed_1=6250\r\nspeed_2=12500\r\nspeed_3=3125\r\n";

std::string TextOf(const LowLevelLinkProfile& profile) {
  std::ostringstream out;
  EXPECT_TRUE(profile.Write(out));
  return out.str();
}

bool ReadText(const std::string& text, LowLevelLinkProfile* profile) {
  std::istringstream in(text);
  return profile->Read(in);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // A pattern that is not found fails the test here and names the pattern, so a mistyped case
  // cannot pass silently.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(LowLevelLinkProfile, WritesTenCrLfLines) {
  EXPECT_EQ(TextOf(IdentityProfile()), kIdentityText);
  LowLevelLinkProfile zero;
  zero.appletLinks[3] = {-1, -1};
  // A zero mapping is written as a bare 0 with no 0x prefix, and negative ids keep their sign.
  EXPECT_EQ(TextOf(zero),
            "# low level link profile v1.0\r\nmux=0\r\nfk_0=0,0\r\nfk_1=0,0\r\nfk_2=0,0\r\n"
            "fk_3=-1,-1\r\nspeed_0=0\r\nspeed_1=0\r\nspeed_2=0\r\nspeed_3=0\r\n");
  LowLevelLinkProfile back;
  // Reading the text back shows both forms parse: mux=0 gives 0, and -1 gives a master id of -1.
  ASSERT_TRUE(ReadText(TextOf(zero), &back));
  EXPECT_EQ(back.mapping, 0u);
  EXPECT_EQ(back.appletLinks[3].masterId, -1);
}

// The cases fix the reader's rules: keys are case-sensitive, and mux, fk_0 to fk_3 and speed_0 to
// speed_3 must all be present and readable. Unknown keys are ignored, and for a repeated key only
// the last line counts, good or bad.
TEST(LowLevelLinkProfile, ReaderAcceptsWhatItShouldAndNothingElse) {
  struct Case {
    const char* what;
    std::string text;
    bool complete;
  } cases[] = {
      {"as written", kIdentityText, true},
      {"LF line ends",
       Replace(Replace(kIdentityText, "fk_0=1,0\r\n", "fk_0=1,0\n"), "\r\nspeed_3", "\nspeed_3"),
       true},
      {"blanks around every part", Replace(kIdentityText, "fk_1=1,1", " \t fk_1 = 1 , 1 \t"), true},
      {"blank lines and comments", "\r\n   \r\n# x\r\n" + kIdentityText, true},
      {"key in capitals", Replace(kIdentityText, "fk_1=1,1", "FK_1=1,1"), false},
      {"fk without comma", Replace(kIdentityText, "fk_2=2,0", "fk_2=2 0"), false},
      {"fk without equals", Replace(kIdentityText, "fk_2=2,0", "fk_2 2,0"), false},
      {"missing speed", Replace(kIdentityText, "speed_3=3125\r\n", ""), false},
      {"port 4 instead of 3", Replace(kIdentityText, "fk_3=2,1", "fk_4=2,1"), false},
      {"port -1 instead of 0", Replace(kIdentityText, "speed_0=6250", "speed_-1=6250"), false},
      {"missing mux", Replace(kIdentityText, "mux=0x7654321076543210\r\n", ""), false},
      {"unreadable mux", Replace(kIdentityText, "mux=0x7654321076543210", "mux=zz"), false},
      {"later unreadable line replaces a good one", kIdentityText + "fk_0=x,0\r\n", false},
      {"later good line replaces a bad one",
       Replace(kIdentityText, "fk_0=1,0", "fk_0=1,q") + "fk_0=1,0\r\n", true},
      {"unknown lines are ignored", "speed=5\r\nport_0=1\r\n" + kIdentityText, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A complete read must write back exactly kIdentityText, so tolerated blanks, LF endings and
    // comments leave no trace.
    LowLevelLinkProfile profile;
    EXPECT_EQ(ReadText(c.text, &profile), c.complete);
    if (c.complete) {
      EXPECT_EQ(TextOf(profile), kIdentityText);
    }
  }
  LowLevelLinkProfile profile;
  // A blank after '=' and a missing 0x both parse: "ff" gives 0xFF.
  ASSERT_TRUE(ReadText(Replace(kIdentityText, "mux=0x7654321076543210", "mux= ff"), &profile));
  EXPECT_EQ(profile.mapping, 0xFFu) << "the mapping is hexadecimal with or without prefix";
}

TEST(LowLevelLinkProfile, PlanMovesEachCameraLinkToItsRecordedPhysicalPort) {
  LowLevelRestorePlan plan;
  // The cameras swapped applet ports since the profile was stored.
  ASSERT_EQ(PlanLowLevelRestore(IdentityProfile(), {{{2, 0}, {2, 1}, {1, 0}, {1, 1}}}, &plan), 0);
  EXPECT_EQ(plan.mapping, 0xFFFF1032FFFF1032ULL);
  for (uint32_t port = 0; port < 4; ++port) EXPECT_TRUE(plan.setSpeed[port]);
  // Speeds follow physical ports: speed[2] is the recorded speed_2, and physical port 2 now serves
  // applet port 0.
  EXPECT_EQ(plan.speed[2], 12500);

  // An all-zero layout uses no applet port, so no speed is set and applet ports 0 to 3 pair with
  // physical ports 0 to 3 in order.
  ASSERT_EQ(PlanLowLevelRestore(IdentityProfile(), Layout{}, &plan), 0);
  EXPECT_EQ(plan.mapping, 0xFFFF3210FFFF3210ULL) << "unused ports paired in order";
  for (uint32_t port = 0; port < 4; ++port) EXPECT_FALSE(plan.setSpeed[port]);

  // Only applet port 2 in use, fed by physical port 0; the others fill up in order.
  ASSERT_EQ(PlanLowLevelRestore(IdentityProfile(), {{{0, 0}, {0, 0}, {1, 0}, {0, 0}}}, &plan), 0);
  // The upper half, 0x3102, reads the other way: physical ports 0 to 3 feed applet ports 2, 0, 1
  // and 3.
  EXPECT_EQ(plan.mapping, 0xFFFF3102FFFF3021ULL);
  // Physical port 0 carries the link, so its speed is set; physical port 1 carries nothing, so its
  // speed is not.
  EXPECT_TRUE(plan.setSpeed[0]);
  EXPECT_FALSE(plan.setSpeed[1]);
}

TEST(LowLevelLinkProfile, PlanRefusesUnknownLinksAndMeaninglessPorts) {
  LowLevelRestorePlan plan;
  plan.mapping = 0x1234;
  // Link 3,0 here, and link 1,2 below, appear in no fk line.
  EXPECT_EQ(PlanLowLevelRestore(IdentityProfile(), {{{1, 0}, {3, 0}, {0, 0}, {0, 0}}}, &plan),
            -1206);
  EXPECT_EQ(PlanLowLevelRestore(IdentityProfile(), {{{1, 2}, {0, 0}, {0, 0}, {0, 0}}}, &plan),
            -1206);
  // Applet port 1 was recorded as fed by physical port 5, or by none (0xF).
  for (PortMapping mapping : {0x7654321076543250ULL, 0xFFFFFFFFFFFFFFF0ULL}) {
    LowLevelLinkProfile profile = IdentityProfile();
    profile.mapping = mapping;
    // Link 1,1 was recorded on applet port 1, whose nibble is 5 or 0xF, outside 0 to 3, so the
    // plan fails with -1991. Link 1,0 uses only nibble 0, which is 0.
    EXPECT_EQ(PlanLowLevelRestore(profile, {{{1, 1}, {0, 0}, {0, 0}, {0, 0}}}, &plan), -1991);
    EXPECT_EQ(PlanLowLevelRestore(profile, {{{1, 0}, {0, 0}, {0, 0}, {0, 0}}}, &plan), 0)
        << "a bad entry that nobody needs does no harm";
  }
}

// A CoaXPress-like controller: the test double plus bit rates and control-core reset states,
// with every step of a restore recorded in order.
class CxpControllerDouble : public genicam_test::ControllerTestDouble {
 public:
  using ControllerTestDouble::ControllerTestDouble;

  // Logged, then stored in the double so that GetDownlinkSpeed reads it back after a restore.
  int SetLinkSpeed(uint32_t port, uint32_t speed) override {
    steps.push_back("speed " + std::to_string(port) + " " + std::to_string(speed));
    SetDownlinkSpeed(port, speed);
    return 0;
  }
  // Mask 15 covers ports 0 to 3. holdStatus answers only the state-6 call that opens a restore, so
  // a test can fail the restore at its first step.
  int SetControlCoreResetState(uint32_t portMask, uint32_t state) override {
    steps.push_back("reset " + std::to_string(portMask) + " " + std::to_string(state));
    return state == 6 ? holdStatus : 0;
  }
  // Logged in lowercase hex without a prefix, then passed to the base double, whose answer is
  // returned.
  int SetPortMapping(PortMapping mapping) override {
    std::ostringstream text;
    text << "mapping " << std::hex << mapping;
    steps.push_back(text.str());
    return ControllerTestDouble::SetPortMapping(mapping);
  }

  // Every controller call in call order; an empty log shows that nothing reached the controller.
  std::vector<std::string> steps;
  int holdStatus = 0;
};

struct CxpBoard {
  explicit CxpBoard(const std::vector<std::pair<int, int>>& layout, uint32_t kind = kInterfaceCxp)
      : board(std::make_unique<VGCBoardInterface>()),
        controller(new CxpControllerDouble(board.get())) {
    // kInterfaceCameraLink as kind makes the board refuse link profiles with -2000.
    board->AttachController(controller, kind);
    controller->SetAppletLayout(layout);
  }

  std::unique_ptr<VGCBoardInterface> board;
  CxpControllerDouble* controller;  // owned by the board
};

// What applet ports 0 to 3 expect, as master id and extension id.
const std::vector<std::pair<int, int>> kTwoCameras = {{2, 0}, {2, 1}, {1, 0}, {1, 1}};

// The identity profile at bit rates the double's board runs (up to 6250 Mbit/s).
const std::string kRunnableText = Replace(kIdentityText, "speed_2=12500", "speed_2=5000");

TEST(LowLevelLinkProfileOnBoard, StoreThenRestoreOnAFreshBoardGivesTheSameLayout) {
  vexa::test::ScratchDir dir;
  const std::string file = (dir / "links.txt").string();
  CxpBoard stored(kTwoCameras);
  ASSERT_EQ(stored.board->Controls().SetPortMapping(0xFFFF1032FFFF1032ULL), 0);
  const uint32_t speeds[] = {6250, 6250, 5000, 3125};
  for (uint32_t port = 0; port < 4; ++port) stored.controller->SetDownlinkSpeed(port, speeds[port]);
  // Store writes the applet layout as fk lines and the mux in lowercase hex.
  ASSERT_EQ(Store(*stored.board, file), 0);
  EXPECT_EQ(vexa::test::ReadFile(file),
            "# low level link profile v1.0\r\nmux=0xffff1032ffff1032\r\n"
            "fk_0=2,0\r\nfk_1=2,1\r\nfk_2=1,0\r\nfk_3=1,1\r\n"
            "speed_0=6250\r\nspeed_1=6250\r\nspeed_2=5000\r\nspeed_3=3125\r\n");

  CxpBoard fresh(kTwoCameras);
  // The fresh board has the same layout, so each link is found on its recorded applet port and the
  // plan gives back the stored mapping.
  ASSERT_EQ(Restore(*fresh.board, file), 0);
  EXPECT_EQ(fresh.board->Controls().GetPortMapping(), 0xFFFF1032FFFF1032ULL);
  for (uint32_t port = 0; port < 4; ++port) {
    EXPECT_EQ(fresh.controller->GetDownlinkSpeed(port), speeds[port]);
    EXPECT_EQ(fresh.board->Controls().GetAppletMasterId(port), kTwoCameras[port].first);
  }
  // All four cores enter state 6 before any speed or mapping changes, and return to state 0 last.
  EXPECT_EQ(fresh.controller->steps,
            (std::vector<std::string>{"reset 15 6", "speed 0 6250", "speed 1 6250", "speed 2 5000",
                                      "speed 3 3125", "mapping ffff1032ffff1032", "reset 15 0"}));
}

TEST(LowLevelLinkProfileOnBoard, BoardAndFileChecks) {
  vexa::test::ScratchDir dir;
  const std::string file = (dir / "links.txt").string();
  VGCBoardInterface bare;
  // No controller attached gives -1001 for both Store and Restore; a Camera Link board gives
  // -2000.
  EXPECT_EQ(Store(bare, file), -1001);
  EXPECT_EQ(Restore(bare, file), -1001);
  CxpBoard cameraLink(kTwoCameras, kInterfaceCameraLink);
  EXPECT_EQ(Store(*cameraLink.board, file), -2000);
  EXPECT_EQ(Restore(*cameraLink.board, file), -2000);

  CxpBoard board(kTwoCameras);
  // Every file failure, on save or on read, is -1006: a missing directory, a full device, a
  // missing file, or a directory in place of a file.
  EXPECT_EQ(Store(*board.board, (dir / "none" / "x.txt").string()), -1006);
  EXPECT_EQ(Store(*board.board, "/dev/full"), -1006) << "write errors count";
  EXPECT_EQ(Restore(*board.board, file), -1006);
  EXPECT_EQ(Restore(*board.board, dir.path().string()), -1006);
  EXPECT_TRUE(board.controller->steps.empty());
}

// Each refusal says why, naming the line or the key of the file.
TEST(LowLevelLinkProfileOnBoard, RefusedProfilesApplyNothing) {
  vexa::test::ScratchDir dir;
  const std::string file = (dir / "links.txt").string();
  CxpBoard board(kTwoCameras);
  struct Case {
    std::string text;
    int status;
    std::string refusal;
  };
  // Parse failures name the line number or the missing key; plan failures name the applet port and
  // its link.
  std::vector<Case> cases = {
      {Replace(kIdentityText, "speed_2=12500\r\n", ""), -1991, "no line speed_2=<bit rate>"},
      {Replace(kIdentityText, "fk_1=1,1", "fk_1=1"), -1991,
       "line 4 is not read as fk_1=<master id>,<extension id>"},
      {Replace(kIdentityText, "mux=0x7654321076543210", "mux=zero"), -1991,
       "line 2 is not read as mux=<port mapping, hexadecimal>"},
      {Replace(kIdentityText, "fk_3=2,1", "fk_3=7,1"), -1206,
       "applet port 1 expects the camera link 2,1, which no fk line records"},
      {Replace(kIdentityText, "0x7654321076543210", "0x62c570a5b34c3d50"), -1991,
       "applet port 3 expects the camera link 1,1, which the mux line records on physical port "
       "15, outside 0 to 3"},
  };
  // Bit rates the board does not run (this one runs up to 6250 Mbit/s), on a port in use.
  for (const std::string speed : {"speed_2=12500", "speed_2=4000", "speed_2=-1"}) {
    // These start from kRunnableText so that only the speed is wrong. Physical port 2 is in use,
    // since it feeds applet port 0.
    cases.push_back({Replace(kRunnableText, "speed_2=5000", speed), -1991,
                     speed + " is no bit rate of the board's links"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vexa::test::WriteFile(file, c.text);
    std::string refusal;
    EXPECT_EQ(Restore(*board.board, file, &refusal), c.status);
    EXPECT_EQ(refusal, c.refusal);
  }
  EXPECT_TRUE(board.controller->steps.empty());
  // The board keeps the identity mapping it started with.
  EXPECT_EQ(board.board->Controls().GetPortMapping(), port_mapping::kIdentity);
}

TEST(LowLevelLinkProfileOnBoard, ControllerRefusalsReleaseTheCores) {
  vexa::test::ScratchDir dir;
  const std::string file = (dir / "links.txt").string();
  vexa::test::WriteFile(file, kRunnableText);

  CxpBoard mappingRefused(kTwoCameras);
  mappingRefused.controller->FailOperation("SetPortMapping", -5);
  // Even after the mapping fails, the cores are released, and the restore reports -1998 rather
  // than the controller's -5.
  EXPECT_EQ(Restore(*mappingRefused.board, file), -1998);
  EXPECT_EQ(mappingRefused.controller->steps.back(), "reset 15 0");

  CxpBoard holdRefused(kTwoCameras);
  holdRefused.controller->holdStatus = -1998;
  EXPECT_EQ(Restore(*holdRefused.board, file), -1998);
  // When the first step fails, the restore stops there: no speed, mapping or release follows.
  EXPECT_EQ(holdRefused.controller->steps, std::vector<std::string>{"reset 15 6"});
}

}  // namespace
