// PHY routines of the board with external PHYs, on its design's plain register file: the MDIO
// status register answers what the test pokes into it.
#include <gtest/gtest.h>

#include <memory>

#include "ClhsFixture.h"
#include "clhs/ClhsController.h"

namespace clhs_test {
namespace {

using vexa::genicam::ClhsController;
using vexa::genicam::clhs::ClhsRegisterAccess;

class PhyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Transceivers report locked and reset done, and the global reset has run.
    board.Poke("ClhsTransceiverLocked", 3);
    board.Poke("ClhsTransceiverRxResetDone", 0xFF);
    board.Poke("ClhsTransceiverTxResetDone", 0xFF);
    board.Poke("GrabberStatusRead", 1);
    board.Poke("MdioReadReg_0", 0x0123);
    board.Poke("MdioReadReg_1", 0x0123);
    controller =
        std::make_unique<ClhsController>(board.Device(), board.Design(), nullptr, true, false, 0);
    board.ClearLog();
  }
  size_t MdioCommands() const {
    return board.Writes("MdioWrite_0").size() + board.Writes("MdioWrite_1").size();
  }
  SimBoard board{"plain_phy.boards"};
  std::unique_ptr<ClhsController> controller;
};

TEST_F(PhyTest, WaitsWithoutPollsOrAfterAFailureTouchNothing) {
  EXPECT_EQ(-3, controller->WaitPhyTransmitReady(0, 0));
  EXPECT_EQ(-3, controller->WaitPhyFaultsCleared(0, -3, 50, 60));
  EXPECT_EQ(-9, controller->WaitPhyLink(0, 100, 0));
  EXPECT_EQ(0u, MdioCommands());
}

TEST_F(PhyTest, PhyResetCommandsAndReadyWait) {
  EXPECT_EQ(0, controller->ResetPhy(1));
  const std::vector<uint64_t> commands = board.Writes("MdioWrite_1");
  ASSERT_EQ(4u, commands.size());
  EXPECT_EQ(ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA12, 1), commands[0]);
  EXPECT_EQ(ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA00, 0x80), commands[1]);
  EXPECT_EQ(ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, 0xCA12, 0), commands[2]);
  EXPECT_EQ(ClhsRegisterAccess::MakeMdioCommand(3, 1, 1, 0xC00C, 0), commands[3]);
}

// A read of the ready register that the bus answers with an error says nothing of the PHY: the
// reset's wait goes on, and a PHY whose reads all fail is not ready.
TEST_F(PhyTest, AReadyReadThatFailedIsNoReady) {
  board.Poke("MdioReadReg_1", uint64_t{1} << 18);
  EXPECT_EQ(-7, controller->ResetPhy(1));
}

// Asked to, the restart runs the PHY's full set-up: the register image goes out one word each,
// in ascending order from 1.0xCC00, and a set-up that reports 0 ends the restart.
TEST_F(PhyTest, RestartWithSetUpWritesTheRegisterImageInOrder) {
  std::vector<uint16_t> image(280);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(0x9000 + 3 * i);
  ClhsController withImage(board.Device(), board.Design(), nullptr, false, false, 0, image);
  board.ClearLog();
  EXPECT_EQ(0, withImage.RestartPhy(1, true, 300, 100));
  std::vector<uint64_t> imageWrites;
  for (const uint64_t command : board.Writes("MdioWrite_1")) {
    const uint64_t reg = (command >> 16) & 0xFFFF;
    if (reg >= 0xCC00 && reg <= 0xCD17) imageWrites.push_back(command);
  }
  ASSERT_EQ(280u, imageWrites.size());
  for (size_t i = 0; i < image.size(); ++i) {
    EXPECT_EQ(
        ClhsRegisterAccess::MakeMdioCommand(1, 1, 1, static_cast<uint16_t>(0xCC00 + i), image[i]),
        imageWrites[i]);
  }
  // No soft reset: the set-up succeeded.
  for (const uint64_t command : board.Writes("MdioWrite_1")) {
    EXPECT_NE(0xC20Du, (command >> 16) & 0xFFFF);
  }
}

TEST_F(PhyTest, LinkUpTestAndLedsOnThePhyBoard) {
  board.Poke("MdioReadReg_0", 0x1);  // 1.10 bit 0: signal detected
  EXPECT_TRUE(controller->IsChannelLinkUp(0));
  board.Poke("MdioReadReg_0", 0x2);
  EXPECT_FALSE(controller->IsChannelLinkUp(0));
  board.ClearLog();
  controller->SetChannelLed(0, 8);
  EXPECT_TRUE(board.Writes("LEDModeWrite_0").empty());
}

TEST_F(PhyTest, AuxiliaryLinkChecks) {
  bool link = false;
  bool lock = false;
  board.Poke("MdioReadReg_0", 0x1001);
  EXPECT_TRUE(controller->ReadPhyLinkStatus(0, &link, &lock));
  board.Poke("MdioReadReg_0", 0x1000);
  EXPECT_FALSE(controller->ReadPhyLinkStatus(0, &link, &lock));
  EXPECT_TRUE(link);
  EXPECT_FALSE(lock);
  EXPECT_EQ(0, controller->CheckPartnerAlignment(0));
  board.Poke("MdioReadReg_0", 0x0000);
  EXPECT_EQ(-1, controller->CheckPartnerAlignment(0));
  struct Case {
    uint64_t lanes;
    int status;
  };
  for (const Case& c :
       {Case{0x100F, 1}, Case{0x100E, 0}, Case{0x1123, 0x1100}, Case{0x0123, 0x100}}) {
    board.Poke("MdioReadReg_0", c.lanes);
    EXPECT_EQ(c.status, controller->GetPartnerLaneStatus(0)) << std::hex << c.lanes;
  }
  board.Poke("ClhsLinkRxStatus_0", 0x1BF);
  uint32_t tries = 99;
  EXPECT_TRUE(controller->WaitLinkRx(0, 100, &tries));
  EXPECT_EQ(0u, tries);
}

TEST_F(PhyTest, GlobalResetWithOneChannelResetsTheNetworkControllerOnly) {
  board.Poke("GrabberStatusRead", 0);
  board.ClearLog();
  controller->ResetAllChannels(1, 3, 3, false, false, 10, 0, 0, 0, 0);
  EXPECT_EQ((std::vector<uint64_t>{1, 0}), board.Writes("NetworkControllerReset"));
  // The mark of the global reset is taken away as it begins and set at its end.
  EXPECT_EQ((std::vector<uint64_t>{0, 1}), board.Writes("GrabberStatusWrite"));
  for (const char* bus : {"MdioWrite_0", "MdioWrite_1"}) {
    for (uint64_t command : board.Writes(bus)) {
      EXPECT_NE(0xC012u, (command >> 16) & 0xFFFF);
    }
  }
}

}  // namespace
}  // namespace clhs_test
