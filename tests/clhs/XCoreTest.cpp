// The X-Core command channel on a plain register file: the test sets the transmit and receive
// status registers and reads what the channel wrote from the access log.
#include <gtest/gtest.h>

#include "ClhsFixture.h"
#include "clhs/ClhsRegisterAccess.h"

namespace clhs_test {
namespace {

using vexa::genicam::clhs::ClhsRegisterAccess;

class XCoreTest : public ::testing::Test {
 protected:
  SimBoard board{"plain_x2.boards"};
  ClhsRegisterAccess access{board.Device(), board.Design()};
};

TEST_F(XCoreTest, SendWritesTheWordsThenTheSendCommand) {
  board.Poke("ClhsTxCmdStatus_1", 0);
  board.ClearLog();
  EXPECT_EQ(0, access.XCoreSendMessage(1, {0x11, 0x22, 0x33}, 100));
  EXPECT_EQ((std::vector<uint64_t>{0x11, 0x22, 0x33}), board.Writes("ClhsTxCmdData_1"));
  EXPECT_EQ((std::vector<uint64_t>{0x81}), board.Writes("ClhsTxCmdCommand_1"));

  board.ClearLog();
  EXPECT_EQ(0, access.XCoreSendMessage(1, {}, 100));
  EXPECT_TRUE(board.Writes("ClhsTxCmdData_1").empty());
  EXPECT_EQ((std::vector<uint64_t>{0x81}), board.Writes("ClhsTxCmdCommand_1"));
}

TEST_F(XCoreTest, SendFailuresByTransmitStatus) {
  struct Case {
    uint64_t status;
    int result;
    std::vector<uint64_t> commands;  // written to the command register
    std::vector<uint64_t> resets;    // written to the control core
  };
  const Case cases[] = {
      // Full and idle on two reads: freed twice, then reset: -1502.
      {0x4, -1502, {0x82, 0x82}, {5, 0}},
      // Failed send after the command: -1505 although no longer busy.
      {0x2, -1505, {0x81}, {}},
      // Busy for ever: -1504 once the time-out has passed.
      {0x1, -1504, {}, {}},
      // Full and busy for ever: reset pulses, ended by the time-out.
      {0x5, -1504, {}, {}},
  };
  for (const Case& c : cases) {
    board.Poke("ClhsTxCmdStatus_0", c.status);
    board.ClearLog();
    EXPECT_EQ(c.result, access.XCoreSendMessage(0, {1}, 20)) << c.status;
    EXPECT_EQ(c.commands, board.Writes("ClhsTxCmdCommand_0")) << c.status;
    if (c.status != 0x5) {
      EXPECT_EQ(c.resets, board.Writes("ClhsControlCoreReset_0")) << c.status;
    }
  }
  const std::vector<uint64_t> pulses = board.Writes("ClhsControlCoreReset_0");
  ASSERT_GE(pulses.size(), 2u);
  EXPECT_EQ(5u, pulses[0]);
  EXPECT_EQ(0u, pulses[1]);
}

TEST_F(XCoreTest, SendOnAChannelAboveOneTouchesNothing) {
  board.ClearLog();
  EXPECT_EQ(-1208, access.XCoreSendMessage(2, {1}, 20));
  EXPECT_TRUE(board.Log().empty());
}

TEST_F(XCoreTest, ReceiveByReceiveStatus) {
  std::vector<uint32_t> message{7};
  board.Poke("ClhsRxCmdStatus_0", 0x1);  // a message, but no data waiting
  EXPECT_EQ(0, access.XCoreReceiveMessage(0, &message, 20));
  EXPECT_TRUE(message.empty());
  board.Poke("ClhsRxCmdStatus_0", 0x1000001);
  EXPECT_EQ(-1503, access.XCoreReceiveMessage(0, &message, 20));
  board.Poke("ClhsRxCmdStatus_0", 0);
  EXPECT_EQ(-1501, access.XCoreReceiveMessage(0, &message, 20));
}

TEST_F(XCoreTest, ReceiveSideThatNeverRunsOutOfDataEndsWithAReceiveError) {
  board.Poke("ClhsRxCmdStatus_0", 0x81);
  board.Poke("ClhsRxCmdData_0", 0x1000000AAull);
  std::vector<uint32_t> message;
  EXPECT_EQ(-1503, access.XCoreReceiveMessage(0, &message, 20));
  EXPECT_GT(message.size(), 16000u);
  // Words without the valid bit are dropped, and such a stream ends as well.
  board.Poke("ClhsRxCmdData_0", 0xAA);
  EXPECT_EQ(-1503, access.XCoreReceiveMessage(0, &message, 20));
  EXPECT_TRUE(message.empty());
}

}  // namespace
}  // namespace clhs_test
