// Vgc_callInternalFunction: the PHY reset over MDIO on a simulated board whose design has the
// MDIO registers (checked in the HAL's register access log), the connection-trace switch, and
// the refused function ids.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../genicam_bindings/SimControl.h"
#include "CapiFixture.h"

namespace {

using capi_test::DoubleBoard;

// Addresses of the MDIO registers in the test's design.
constexpr uint32_t kReadStrobe = 0x400;
constexpr uint32_t kWriteStrobe = 0x404;
constexpr uint32_t kWriteData = 0x408;
constexpr uint32_t kRegisterAddress = 0x40C;
constexpr uint32_t kPhyAddress = 0x410;
constexpr uint32_t kReadData = 0x414;
// The MDIO block spans 0x400 through this address, and MdioWrites keeps only writes inside that
// range; GigE_Reset is declared here only when MdioDesign is called with true.
constexpr uint32_t kResetLines = 0x418;

// Builds the board's design text with one register per constant above, at the same addresses;
// MdioReadReg is declared dir=r, and leaving out GigE_Reset (false) is how the refusal test
// produces a design without reset lines.
std::string MdioDesign(bool withResetLines) {
  std::string design =
      "design mdio_test\n"
      "register GigE_MdioRD      0x400\n"
      "register GigE_MdioWR      0x404\n"
      "register GigE_Mdio        0x408\n"
      "register GigE_MdioRegAddr 0x40C\n"
      "register GigE_MdioPhyAddr 0x410\n"
      "register MdioReadReg      0x414 dir=r\n";
  if (withResetLines) design += "register GigE_Reset       0x418\n";
  return design;
}

// What one PHY's reset writes after its address: the set-up and the read of the control
// register.
void AppendPhyReset(uint32_t phy, std::vector<std::pair<uint32_t, uint64_t>>& writes) {
  writes.push_back({kPhyAddress, phy});
  // Each pair is (PHY register number, value), and each becomes three writes: register address,
  // data, write strobe. The seven pairs give 21 writes, so with the PHY address write and the
  // final two writes one PHY contributes 24 entries.
  const std::pair<uint32_t, uint32_t> setup[] = {{29, 0x001B}, {30, 0x418F}, {29, 0x0016},
                                                 {30, 0xA2DA}, {29, 0x000B}, {30, 0x0004},
                                                 {0, 0x9140}};
  for (const auto& [phyRegister, value] : setup) {
    writes.push_back({kRegisterAddress, phyRegister});
    writes.push_back({kWriteData, value});
    writes.push_back({kWriteStrobe, 0});
  }
  // Selecting register 0 and strobing a read is the start of the control-register poll; the poll
  // itself shows up as reads of kReadData, counted by ReadsOfReadData rather than by MdioWrites.
  writes.push_back({kRegisterAddress, 0});
  writes.push_back({kReadStrobe, 0});
}

class PhyReset : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Open()); }
  void TearDown() override { sim_.Configure(nullptr); }

  // Configure must return 1 for the one-board file. The access log of board 0 is cleared
  // afterwards, so the configuration's own accesses do not appear in MdioWrites or
  // ReadsOfReadData.
  void Board(bool withResetLines) {
    vexa_test::WriteTextFile(folder_ / "mdio.design", MdioDesign(withResetLines));
    vexa_test::WriteTextFile(folder_ / "boards.txt",
                             "[board]\ntype = TB-1200-CL-Base\ndesign = ./mdio.design\n");
    ASSERT_EQ(1, sim_.Configure((folder_ / "boards.txt").c_str())) << sim_.LastError();
    sim_.ClearAccessLog(0);
  }

  // The register writes to the MDIO block, in order.
  std::vector<std::pair<uint32_t, uint64_t>> MdioWrites() {
    // The log is read into at most 4096 entries, and only the returned count is scanned. Reads are
    // skipped, so a poll of kReadData never appears among the writes.
    std::vector<VexaSimAccess> log(4096);
    const int32_t count = sim_.ReadAccessLog(0, log.data(), static_cast<uint32_t>(log.size()));
    std::vector<std::pair<uint32_t, uint64_t>> writes;
    for (int32_t i = 0; i < count; ++i) {
      if (log[i].kind == VEXA_SIM_WRITE && log[i].address >= kReadStrobe &&
          log[i].address <= kResetLines) {
        writes.push_back({log[i].address, log[i].value});
      }
    }
    return writes;
  }
  // Counts the polls of the PHY control register, that is, every read of kReadData since Board
  // cleared the log.
  int ReadsOfReadData() {
    std::vector<VexaSimAccess> log(4096);
    const int32_t count = sim_.ReadAccessLog(0, log.data(), static_cast<uint32_t>(log.size()));
    int reads = 0;
    for (int32_t i = 0; i < count; ++i) {
      reads += log[i].kind == VEXA_SIM_READ && log[i].address == kReadData ? 1 : 0;
    }
    return reads;
  }

  SimControl sim_;
  vexa_test::TemporaryFolder folder_;
};

TEST_F(PhyReset, SelectedPhysAreResetInRisingOrder) {
  Board(true);
  // Board 0 with mask 0x5 selects PHYs 0 and 2. The reset lines are first written with the
  // unselected bits, 0xF & ~0x5 = 0xA, and then with 0xF. After that, each selected PHY's sequence
  // follows, lowest PHY first.
  ResetPhyArguments arguments{0, 0x5};
  EXPECT_EQ(0, Vgc_callInternalFunction(1, &arguments, nullptr));
  std::vector<std::pair<uint32_t, uint64_t>> expected = {{kResetLines, 0xA}, {kResetLines, 0xF}};
  AppendPhyReset(0, expected);
  AppendPhyReset(2, expected);
  EXPECT_EQ(expected, MdioWrites());
  EXPECT_EQ(2, ReadsOfReadData());  // each control register reads 0 at once: reset done
}

TEST_F(PhyReset, EmptyMaskPulsesNoResetLine) {
  Board(true);
  // With mask 0 the first write is 0xF & ~0 = 0xF, the same as the release write. No PHY sequence
  // follows because no bit is selected.
  ResetPhyArguments arguments{0, 0};
  EXPECT_EQ(0, Vgc_callInternalFunction(1, &arguments, nullptr));
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {{kResetLines, 0xF},
                                                               {kResetLines, 0xF}};
  EXPECT_EQ(expected, MdioWrites());
}

// A PHY that stays in reset (or a PHY address that reads all ones) ends the reset after a
// bounded number of polls.
TEST_F(PhyReset, PhyStuckInResetFailsAfterBoundedPolls) {
  Board(true);
  // Pinning the read register at 0xFFFF means the control register never reads 0. Mask 0x8 selects
  // only PHY 3, and the call must fail after exactly 10 polls.
  ASSERT_EQ(0, sim_.PokeRegister(0, kReadData, 0xFFFF));
  ResetPhyArguments arguments{0, 0x8};
  EXPECT_EQ(-1, Vgc_callInternalFunction(1, &arguments, nullptr));
  EXPECT_EQ(10, ReadsOfReadData());
}

TEST_F(PhyReset, RefusedWithoutWritingAnything) {
  Board(false);  // the design lacks "GigE_Reset"
  ResetPhyArguments arguments{0, 0xF};
  EXPECT_EQ(-1, Vgc_callInternalFunction(1, &arguments, nullptr));
  EXPECT_TRUE(MdioWrites().empty());
  // Board index 7 does not exist in the one-board configuration, so the call is refused. The next
  // line checks that a null argument pointer is refused too.
  ResetPhyArguments noBoard{7, 0xF};
  EXPECT_EQ(-1, Vgc_callInternalFunction(1, &noBoard, nullptr));
  EXPECT_EQ(-1, Vgc_callInternalFunction(1, nullptr, nullptr));
}

TEST(InternalFunctions, ConnectionTraceSwitchesTheBoardsController) {
  DoubleBoard fixture;
  // Function id 3 takes a board handle and an enable flag. Setting enable back to 0 must turn the
  // controller's trace off again.
  ConnectionTraceArguments arguments{fixture.board, 1};
  EXPECT_EQ(0, Vgc_callInternalFunction(3, &arguments, nullptr));
  EXPECT_TRUE(fixture.controller->IsTraceEnabled());
  arguments.enable = 0;
  EXPECT_EQ(0, Vgc_callInternalFunction(3, &arguments, nullptr));
  EXPECT_FALSE(fixture.controller->IsTraceEnabled());

  // A board without a link controller still reports success, so switching the trace is only
  // refused when the board handle itself is null.
  VgcBoardHandle* bare = new vexa::genicam::VGCBoardInterface();  // no link controller
  ConnectionTraceArguments noController{bare, 1};
  EXPECT_EQ(0, Vgc_callInternalFunction(3, &noController, nullptr));
  delete bare;

  ConnectionTraceArguments noBoard{nullptr, 1};
  EXPECT_EQ(-1, Vgc_callInternalFunction(3, &noBoard, nullptr));
  EXPECT_EQ(-1, Vgc_callInternalFunction(3, nullptr, nullptr));
}

TEST(InternalFunctions, OtherIdsAreRefusedWithoutTouchingTheArgument) {
  unsigned char argument[32];
  std::memset(argument, 0xAB, sizeof argument);
  // Every id except 1 and 3 is tried, including negatives and both int32 limits. The 0xAB-filled
  // buffer goes in as both pointers, and the byte check afterwards proves that nothing was written
  // into it.
  for (const int32_t id : {0, 2, 4, 5, 110, -1, -3, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(-1, Vgc_callInternalFunction(id, argument, argument)) << id;
  }
  for (const unsigned char byte : argument) ASSERT_EQ(0xAB, byte);
}

}  // namespace
