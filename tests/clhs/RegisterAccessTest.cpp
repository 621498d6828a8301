// Register look-up, the port master mask and the small register operations on a plain
// simulated register file.
#include <gtest/gtest.h>

#include "ClhsFixture.h"
#include "DiscoveryInfo.h"
#include "clhs/ClhsRegisterAccess.h"
#include "vexa_test/LogCapture.h"

namespace clhs_test {
namespace {

using vexa::genicam::clhs::ClhsRegisterAccess;

// Two designs are compared: one with a status register per channel, where channel 1 gets its own
// named addresses, and one with a shared GTX, where both channels report the same status address.
TEST(ClhsRegisterAccessTest, InterfaceKindFollowsTheDesignsStatusRegisters) {
  {
    // The braces end the first board and its access before the second board is created.
    SimBoard board("plain_x2.boards");
    ClhsRegisterAccess access(board.Device(), board.Design());
    EXPECT_EQ(vexa::genicam::clhs::kInterfaceGtxPerChannel, access.GetInterfaceKind());
    EXPECT_EQ(board.Address("GtxStatus_1"), access.Channel(1).gtxStatus);
    EXPECT_EQ(board.Address("ClhsTxCmdStatus_1"), access.Channel(1).txCmdStatus);
    EXPECT_EQ(board.Address("DiscoverySelectRead"), access.Board().discoverySelectRead);
  }
  SimBoard board("plain_shared_gtx.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  EXPECT_EQ(vexa::genicam::clhs::kInterfaceGtxShared, access.GetInterfaceKind());
  EXPECT_EQ(access.Channel(0).gtxStatus, access.Channel(1).gtxStatus);
  // Without this check, the equality above would also pass if neither channel's address was found
  // and both read as zero.
  EXPECT_NE(0u, access.Channel(0).gtxStatus);
}

TEST(ClhsRegisterAccessTest, PortMasterMaskIsReadAsADecimalNumberFromTheBoardsVariable) {
  SimBoard board("plain_x2.boards");
  struct Case {
    const char* value;
    uint32_t mask;
  };
  // Traced cases: unset, empty, non-numeric and a value too large for 32 bits all fall back to 1.
  // A leading space is accepted. "0x3" yields 0 because the text is read as decimal, so only its
  // leading 0 counts.
  const Case cases[] = {{nullptr, 1}, {"3", 3}, {" 10", 10},       {"0x3", 0},
                        {"abc", 1},   {"", 1},  {"99999999999", 1}};
  for (const Case& c : cases) {
    ScopedEnv env("VEXA_CLHS_PORT_MASTER_MASK_0", c.value);
    // A fresh access is built for each case because the variable is read while the object is
    // constructed; the log test below receives its records from construction alone.
    ClhsRegisterAccess access(board.Device(), board.Design());
    EXPECT_EQ(c.mask, access.GetPortMasterMask()) << (c.value ? c.value : "(unset)");
  }
  // Another board's variable does not count for board 0.
  ScopedEnv other("VEXA_CLHS_PORT_MASTER_MASK_1", "3");
  ClhsRegisterAccess access(board.Device(), board.Design());
  EXPECT_EQ(1u, access.GetPortMasterMask());
}

TEST(ClhsRegisterAccessTest, PortMasterMaskRecords) {
  SimBoard board("plain_x2.boards");
  vexa_test::LogCapture capture(StageDir() + "/bin/liblogrelay-dispatcher.so");
  struct Case {
    const char* value;
    const char* failure;  // level 5 message, or null
    const char* used;     // level 3 message
  };
  const Case cases[] = {
      {nullptr, nullptr, "Using VEXA_CLHS_PORT_MASTER_MASK_0 = 0x1"},
      {" 10", nullptr, "Using VEXA_CLHS_PORT_MASTER_MASK_0 = 0xa"},
      {"abc",
       "Failed to set CLHS port master mask from environment variable "
       "VEXA_CLHS_PORT_MASTER_MASK_0: Invalid value abc",
       "Using VEXA_CLHS_PORT_MASTER_MASK_0 = 0x1"},
  };
  for (const Case& c : cases) {
    ScopedEnv env("VEXA_CLHS_PORT_MASTER_MASK_0", c.value);
    capture.Clear();
    ClhsRegisterAccess access(board.Device(), board.Design());
    std::vector<std::string> errors;
    std::vector<std::string> infos;
    for (const auto& record : capture.Records()) {
      if (record.loggerName != "vexa.genicam.ClhsController") continue;
      // The text up to the first '|' is dropped. If there is no '|', find gives npos, npos + 1
      // wraps to 0, and the whole text is kept.
      const std::string message = record.text.substr(record.text.find('|') + 1);
      if (record.level == 5) errors.push_back(message);
      if (record.level == 3) infos.push_back(message);
    }
    // Only a rejected value gives a level-5 record. Every case gives exactly one level-3 record
    // with the mask in hex, for example " 10" as 0xa, and the fallback 1 after "abc".
    EXPECT_EQ(c.failure ? std::vector<std::string>{c.failure} : std::vector<std::string>{}, errors);
    EXPECT_EQ(std::vector<std::string>{c.used}, infos);
  }
}

// Mask 2 sets bit 1, so only channel 1 is a master. After writing all ones, channel 1 reads
// 0xB0014 and channel 0 reads 0x30014; they differ only in 0x80000. Clearing channel 2 is refused
// with -1208.
TEST(ClhsRegisterAccessTest, TxRevisionMarksMasterChannels) {
  SimBoard board("plain_x2.boards");
  ScopedEnv env("VEXA_CLHS_PORT_MASTER_MASK_0", "2");
  ClhsRegisterAccess access(board.Device(), board.Design());
  access.WriteTxRevision(0xFFFFFFFFu);
  EXPECT_EQ(0x30014u, board.Peek("ClhsTxRevision_0"));
  EXPECT_EQ(0xB0014u, board.Peek("ClhsTxRevision_1"));
  EXPECT_EQ(0, access.ClearTxRevision(1));
  EXPECT_EQ(0u, board.Peek("ClhsTxRevision_1"));
  EXPECT_EQ(-1208, access.ClearTxRevision(2));
}

TEST(ClhsRegisterAccessTest, DiscoverySelectRestoresTheControlCoresEvenWhenTheMappingWriteFails) {
  SimBoard board("plain_x2.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  // The two reset registers start at different values, so the test can tell that each one gets its
  // own earlier value back. Core 0 is written 0x33 and then 0x01. Core 1 is written 0x3F twice.
  board.Poke("ClhsControlCoreReset_0", 0x01);
  board.Poke("ClhsControlCoreReset_1", 0x3F);
  board.ClearLog();
  EXPECT_EQ(0, access.WriteDiscoverySelect(0x7654321076543201ull));
  EXPECT_EQ((std::vector<uint64_t>{0x33, 0x01}), board.Writes("ClhsControlCoreReset_0"));
  EXPECT_EQ((std::vector<uint64_t>{0x3F, 0x3F}), board.Writes("ClhsControlCoreReset_1"));
  EXPECT_EQ((std::vector<uint64_t>{0x7654321076543201ull}), board.Writes("DiscoverySelectWrite"));

  // The mapping write is made to fail with -7. That code is returned, and both reset registers
  // still hold their earlier values, so the restore also runs after a failed write.
  board.FailRegister("DiscoverySelectWrite", VEXA_SIM_WRITE, -7);
  board.ClearLog();
  EXPECT_EQ(-7, access.WriteDiscoverySelect(0));
  EXPECT_EQ(0x01u, board.Peek("ClhsControlCoreReset_0"));
  EXPECT_EQ(0x3Fu, board.Peek("ClhsControlCoreReset_1"));
  board.ClearFaults();
}

TEST(ClhsRegisterAccessTest, ConnectionConfigAndMasterPortMask) {
  // The second argument shows up from bit 16 upward (2 gives 0x20000, 1 gives 0x10000). The low
  // part is 0x38 for 3125 and 0 for 10000.
  EXPECT_EQ(0x20038u, ClhsRegisterAccess::MakeConnectionConfig(3125, 2));
  EXPECT_EQ(0x10000u, ClhsRegisterAccess::MakeConnectionConfig(10000, 1));
  SimBoard board("plain_x2.boards");
  ClhsRegisterAccess access(board.Device(), board.Design());
  // While discovery knows nothing of id 0x101, the mask is all ones. Once SetCameraPort places it
  // on port 1, the mask is 0x2, which is bit 1 for port 1.
  EXPECT_EQ(0xFFFFFFFFu, access.GetMasterPortMask(0x101));
  access.GetDiscoveryInfo()->SetCameraPort(1, 0x101, 0);
  EXPECT_EQ(0x2u, access.GetMasterPortMask(0x101));
}

}  // namespace
}  // namespace clhs_test
