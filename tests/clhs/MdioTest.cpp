// Clause 45 MDIO commands through the design's MDIO registers (plain register file of the PHY
// board's design).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "ClhsFixture.h"
#include "clhs/ClhsRegisterAccess.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/Subprocess.h"

namespace clhs_test {
namespace {

using vexa::genicam::clhs::ClhsRegisterAccess;

// The second call shows where the arguments land. The first argument goes to the two-bit field at
// bit 42, the second to the five-bit field at bit 37, and the third to the five-bit field at bit
// 32. Register and data take bits 16-31 and 0-15.
TEST(MdioTest, CommandWordFieldsAndBus) {
  const uint64_t write = ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA00, 0x0080);
  EXPECT_EQ(0x0080u, write & 0xFFFF);
  EXPECT_EQ(0xCA00u, (write >> 16) & 0xFFFF);
  EXPECT_EQ(1u, (write >> 32) & 31);
  EXPECT_EQ(1u, (write >> 37) & 31);
  EXPECT_EQ(1u, (write >> 42) & 3);
  EXPECT_EQ((3ull << 42) | (1ull << 32) | (0xC00Cull << 16),
            ClhsRegisterAccess::MakeMdioCommand(3, 0, 1, 0xC00C, 0));
  // The table fixes the bus chosen for ports 0, 1, 15 and 31.
  const struct {
    uint8_t port;
    uint32_t bus;
  } buses[] = {{0, 0}, {1, 1}, {15, 1}, {31, 0}};
  for (const auto& b : buses) EXPECT_EQ(b.bus, ClhsRegisterAccess::MdioBus(b.port)) << int(b.port);
}

// A port 1 command must appear only on MdioWrite_1. The low 16 bits of the result come from
// MdioReadReg_1.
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

  // Bit 19 held in the read register makes every read count as failed. The access therefore sends
  // exactly 10 commands and then returns the raw value.
  board.Poke("MdioReadReg_0", 1u << 19);
  board.ClearLog();
  EXPECT_EQ(1u << 19, access.MdioRead(0, 1, 0xC00C));
  EXPECT_EQ(10u, board.Writes("MdioWrite_0").size());
}

// Bit 17 stays set, so the read must still return with that value and not block.
TEST(MdioTest, ABusThatStaysBusyDoesNotHangTheAccess) {
  SimBoard board("plain_phy.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  board.Poke("MdioReadReg_0", 1u << 17);
  EXPECT_EQ(1u << 17, access.MdioRead(0, 1, 10));
}

// A real board's MDIO bus is one for every program on its board index: an access waits while
// another program holds the board's register lock, and is made once it lets go.
TEST(MdioTest, AnAccessWaitsForAnotherProgramOnTheBoardIndex) {
  SimBoard board("plain_phy.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  // The lock name is built from the board's index. Any process opening the same index contends for
  // the same lock.
  const std::string lockName =
      "vexa_genicam-board_" + std::to_string(VHalGetBoardIndex(board.Device(), 0)) + "-reg_lock";
  vexa_test::ForkedChild holder([&](vexa_test::ForkedChild::Channel& channel) {
    // The child is killed if the test process dies, so a lock holder never outlives a crashed
    // test.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    vexa::templates::platform::InterProcessLock lock(lockName.c_str(), true);
    lock.Lock();
    channel.Ready();
    // Keeps the lock held until the parent kills the child.
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(30000));
  board.ClearLog();
  std::future<uint64_t> read =
      std::async(std::launch::async, [&] { return access.MdioRead(0, 1, 0xC00C); });
  // After 300 ms the read must still be pending, with no command on the bus.
  EXPECT_EQ(std::future_status::timeout, read.wait_for(std::chrono::milliseconds(300)))
      << "the access did not wait for the other program";
  EXPECT_TRUE(board.Writes("MdioWrite_0").empty());
  // Once the holder is gone, the read must finish without an MDIO error, after exactly one
  // command.
  holder.Kill();
  EXPECT_FALSE(ClhsRegisterAccess::IsMdioError(read.get()));
  EXPECT_EQ(1u, board.Writes("MdioWrite_0").size());
}

}  // namespace
}  // namespace clhs_test
