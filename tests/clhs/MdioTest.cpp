// Clause 45 MDIO commands through the design's MDIO registers (plain register file of the PHY
// board's design).
#include <gtest/gtest.h>

#include "ClhsFixture.h"
#include "clhs/ClhsRegisterAccess.h"

namespace clhs_test {
namespace {

using vexa::genicam::clhs::ClhsRegisterAccess;

TEST(MdioTest, CommandWordFieldsAndBus) {
  const uint64_t write = ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA00, 0x0080);
  EXPECT_EQ(0x0080u, write & 0xFFFF);
  EXPECT_EQ(0xCA00u, (write >> 16) & 0xFFFF);
  EXPECT_EQ(1u, (write >> 32) & 31);
  EXPECT_EQ(1u, (write >> 37) & 31);
  EXPECT_EQ(1u, (write >> 42) & 3);
  EXPECT_EQ((3ull << 42) | (1ull << 32) | (0xC00Cull << 16),
            ClhsRegisterAccess::MakeMdioCommand(3, 0, 1, 0xC00C, 0));
  const struct {
    uint8_t port;
    uint32_t bus;
  } buses[] = {{0, 0}, {1, 1}, {15, 1}, {31, 0}};
  for (const auto& b : buses) EXPECT_EQ(b.bus, ClhsRegisterAccess::MdioBus(b.port)) << int(b.port);
}

TEST(MdioTest, AccessGoesToTheBusOfThePortAndRetriesErrorsTenTimes) {
  SimBoard board("plain_phy.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  EXPECT_EQ(vexa::genicam::clhs::kInterfaceMdio, access.GetInterfaceKind());
  board.Poke("MdioReadReg_1", 0x1234);
  board.ClearLog();
  EXPECT_EQ(0x1234u, access.MdioWrite(1, 1, 0xCA00, 0x80) & 0xFFFF);
  EXPECT_EQ((std::vector<uint64_t>{ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA00, 0x80)}),
            board.Writes("MdioWrite_1"));
  EXPECT_TRUE(board.Writes("MdioWrite_0").empty());

  board.Poke("MdioReadReg_0", 1u << 19);
  board.ClearLog();
  EXPECT_EQ(1u << 19, access.MdioRead(0, 1, 0xC00C));
  EXPECT_EQ(10u, board.Writes("MdioWrite_0").size());
}

TEST(MdioTest, ABusThatStaysBusyDoesNotHangTheAccess) {
  SimBoard board("plain_phy.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  board.Poke("MdioReadReg_0", 1u << 17);
  EXPECT_EQ(1u << 17, access.MdioRead(0, 1, 10));
}

}  // namespace
}  // namespace clhs_test
