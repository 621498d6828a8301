// The MDIO board: clause 45 commands on two buses, the PHY's set-up, resets and status, the
// transceiver reset lines, a link that needs a set-up PHY, a PHY held not ready, and the count
// of accesses that overlap on a bus.
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClhsSimBoard.h"
#include "vexa_test/InstallTree.h"

using namespace clhs_sim_test;

namespace {

// Bits 17 and 18 of the MdioReadReg status: busy while a command runs, error when it failed.
constexpr uint64_t kBusy = uint64_t{1} << 17;
constexpr uint64_t kError = uint64_t{1} << 18;

// Packs the operation from bit 42, the port from bit 37, the device from bit 32, the register into
// bits 16 to 31 and the data into the low bits; e.g. operation 3, port 0, device 1, register 10
// gives 3<<42 | 1<<32 | 10<<16 = 0xC01000A0000.
uint64_t MdioCommand(uint32_t operation, uint32_t port, uint32_t device, uint32_t reg,
                     uint32_t data) {
  return uint64_t{operation} << 42 | uint64_t{port} << 37 | uint64_t{device} << 32 |
         uint64_t{reg} << 16 | data;
}

class Mdio : public ::testing::Test {
 protected:
  // One access: the command, then status reads until the busy bit clears.
  uint64_t Access(uint32_t bus, uint32_t operation, uint32_t port, uint32_t device, uint32_t reg,
                  uint32_t data = 0) {
    board.Write(ClhsSimBoard::Reg("MdioWrite_", bus),
                MdioCommand(operation, port, device, reg, data));
    uint64_t status = kBusy;
    // At most ten status reads; a command still busy after them fails the check below, and that
    // status is returned anyway.
    for (int i = 0; i < 10 && (status & kBusy); ++i) {
      status = board.Read(ClhsSimBoard::Reg("MdioReadReg_", bus));
    }
    EXPECT_EQ(0u, status & kBusy);
    return status;
  }
  uint16_t ReadPhy(uint32_t channel, uint32_t device, uint32_t reg) {
    // The bus and the port are both the channel number, and the low 16 bits of the status are the
    // data read.
    return static_cast<uint16_t>(Access(channel, 3, channel, device, reg));
  }
  void WritePhy(uint32_t channel, uint32_t reg, uint16_t data) {
    // Writes always go to device 1 with operation 1; a status with the error bit fails the test.
    EXPECT_EQ(0u, Access(channel, 1, channel, 1, reg, data) & kError);
  }
  void WriteImage(uint32_t channel) {
    const std::vector<uint16_t> image = StagedImage();
    // Word i goes to register 0xCC00 + i in order, so the 280 words end at 0xCD17.
    for (uint32_t i = 0; i < image.size(); ++i) WritePhy(channel, 0xCC00 + i, image[i]);
  }
  // The register image the installation carries, one hexadecimal word per line.
  static std::vector<uint16_t> StagedImage() {
    // Blank lines and lines starting with '#' are skipped; every other line is parsed as
    // hexadecimal and cut to 16 bits, and a line that does not parse makes stoul throw.
    std::istringstream text(
        vexa_test::ReadTextFile(vexa_test::StageDir() + "/bin/designs/clhs_x2_phy.image"));
    std::vector<uint16_t> words;
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line[0] != '#') {
        words.push_back(static_cast<uint16_t>(std::stoul(line, nullptr, 16)));
      }
    }
    EXPECT_EQ(280u, words.size());
    return words;
  }
  VexaSimClhsPhyState Phy(uint32_t channel) {
    VexaSimClhsPhyState state{};
    EXPECT_EQ(0, VexaSimClhsPhy(0, channel, &state));
    return state;
  }
  // An MDIO board with its PHYs; each test starts on a fresh one.
  ClhsSimBoard board{"", "TB-1200-CLHS-x2-PHY"};
};

TEST_F(Mdio, CommandIsBusyForOneReadAndDevicesAnswerOnlyOnTheirBus) {
  board.Write("MdioWrite_0", MdioCommand(3, 0, 1, 10, 0));
  // A freshly written command reads busy exactly once, then clear.
  EXPECT_EQ(kBusy, board.Read("MdioReadReg_0") & kBusy);
  EXPECT_EQ(0u, board.Read("MdioReadReg_0") & kBusy);
  // A device asked for on a bus where it is not present reads 0xFFFF.
  EXPECT_EQ(0xFFFFu, Access(0, 3, 1, 1, 0xC00C)) << "PHY 1 sits on bus 1";
  EXPECT_EQ(0xFFFFu, Access(1, 3, 31, 3, 24)) << "companion 31 sits on bus 0";
  EXPECT_EQ(0x0123u, Access(1, 3, 1, 1, 0xC00C));
}

TEST_F(Mdio, LinkNeedsTheWholeRegisterImageInOrder) {
  const std::vector<uint16_t> image = StagedImage();
  ASSERT_EQ(280u, image.size());
  EXPECT_EQ(0u, ReadPhy(0, 1, 10));
  WritePhy(0, 0xC381, 1);  // forward error correction
  // A wrong value, and a word out of order, spoil the pass; a new pass starts at 1.0xCC00.
  WritePhy(0, 0xCC00, image[0]);
  // Word 0 is right and word 1 is wrong, so the pass faults.
  WritePhy(0, 0xCC01, static_cast<uint16_t>(image[1] ^ 1));
  EXPECT_EQ(1u, Phy(0).imageFault);
  WritePhy(0, 0xCC00, image[0]);
  WritePhy(0, 0xCC02, image[2]);
  EXPECT_EQ(1u, Phy(0).imageFault);
  // The new pass counts only its restart word at 0xCC00 before the skip to 0xCC02 spoils it.
  EXPECT_EQ(1u, Phy(0).imageWords);
  for (uint32_t i = 0; i + 1 < image.size(); ++i) WritePhy(0, 0xCC00 + i, image[i]);
  // All but the last word clear the fault, yet the check below shows the link still down.
  EXPECT_EQ(279u, Phy(0).imageWords);
  EXPECT_EQ(0u, Phy(0).imageFault);
  int32_t up = 1;
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(0, up);
  // The last word at 0xCD17 completes the set-up and also takes up the error-correction write made
  // earlier.
  WritePhy(0, 0xCD17, image[279]);
  EXPECT_EQ(1u, Phy(0).setUp);
  EXPECT_EQ(1u, Phy(0).fec);
  const struct {
    uint32_t port, device, reg;
    uint16_t value;
  } status[] = {{0, 1, 10, 0x1},    {0, 1, 8, 0},        {0, 3, 1, 0x4},
                {0, 3, 32, 0x1001}, {0, 3, 33, 0x8000},  {0, 4, 8, 0},
                {0, 4, 24, 0x100F}, {31, 3, 24, 0x100F}, {31, 3, 8, 0}};
  // Each row is read over bus 0 after the set-up; port 31 reaches the companion device on that
  // bus.
  for (const auto& s : status) {
    EXPECT_EQ(s.value, static_cast<uint16_t>(Access(0, 3, s.port, s.device, s.reg)))
        << s.port << ":" << s.device << "." << s.reg;
  }
  EXPECT_EQ(0u, ReadPhy(1, 1, 10)) << "channel 1 not set up";
  // Channel 1, never set up, reads 0x0C00 at 4.8, where set-up channel 0 reads 0.
  EXPECT_EQ(0x0C00u, ReadPhy(1, 4, 8));
}

TEST_F(Mdio, PhyResetAndSoftResetReportCompletion) {
  // Reset is held through 0xCA12, 0x80 goes to 0xCA00, and releasing 0xCA12 starts the reset;
  // 0xC00C then reads 0x0FFF until the PHY is ready, and the wait is capped at 20 reads.
  WritePhy(1, 0xCA12, 1);
  WritePhy(1, 0xCA00, 0x80);
  WritePhy(1, 0xCA12, 0);
  int notReady = 0;
  while (ReadPhy(1, 1, 0xC00C) == 0x0FFF && notReady < 20) ++notReady;
  EXPECT_GT(notReady, 0);
  EXPECT_LT(notReady, 20);
  EXPECT_EQ(1u, Phy(1).resets);

  // Sets bit 1 of 0xC20D by read-modify-write; the bit clears by itself after some reads, and that
  // counts as one soft reset.
  WritePhy(1, 0xC20D, static_cast<uint16_t>(ReadPhy(1, 1, 0xC20D) | 0x2));
  int busy = 0;
  while ((ReadPhy(1, 1, 0xC20D) & 0x2) && busy < 20) ++busy;
  EXPECT_GT(busy, 0);
  EXPECT_LT(busy, 20);
  EXPECT_EQ(1u, Phy(1).softResets);
}

TEST_F(Mdio, PhyHeldNotReadyHasNoLinkUntilTheHoldEnds) {
  WriteImage(0);
  ASSERT_EQ(0, VexaSimClhsHoldPhyNotReady(0, 0, 600000));
  int32_t up = 1;
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(0, up);
  EXPECT_EQ(0x0FFFu, ReadPhy(0, 1, 0xC00C));
  EXPECT_EQ(0u, ReadPhy(0, 1, 10));
  // A hold of 0 ends the hold at once, so the link and 0xC00C come back without waiting.
  ASSERT_EQ(0, VexaSimClhsHoldPhyNotReady(0, 0, 0));
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(1, up);
  EXPECT_EQ(0x0123u, ReadPhy(0, 1, 0xC00C));
  EXPECT_EQ(1u, ReadPhy(0, 1, 10));
}

// Accesses one after the other never overlap, whichever thread makes them; a command written
// while another thread's result is still unread does.
TEST_F(Mdio, CommandOverAnotherThreadsUnreadResultIsAnOverlap) {
  // Each access reads its result before the next command, even on another thread, so none counts
  // as an overlap.
  Access(0, 3, 0, 1, 10);
  std::thread([this] { Access(0, 3, 0, 1, 0xC00C); }).join();
  Access(1, 3, 1, 1, 10);
  EXPECT_EQ(0u, Phy(0).mdioOverlaps);
  // This command's status is never read, so the other thread's command on the same bus lands over
  // it and counts one overlap.
  board.Write("MdioWrite_0", MdioCommand(3, 0, 1, 10, 0));
  std::thread([this] { Access(0, 3, 0, 1, 0xC00C); }).join();
  EXPECT_EQ(1u, Phy(0).mdioOverlaps);
  EXPECT_EQ(0u, Phy(1).mdioOverlaps) << "bus 1 is a bus of its own";
}

TEST_F(Mdio, ErrorFaultSetsTheErrorBitsForTheNextCommands) {
  // Board 0, channel 1, count 2: the next two commands on that bus get the error bit, and the
  // third reads normally.
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 1, VEXA_SIM_CLHS_MDIO_ERROR, 2, 0));
  EXPECT_EQ(kError, Access(1, 3, 1, 1, 0xC00C) & kError);
  EXPECT_EQ(kError, Access(1, 1, 1, 1, 0xC381, 1) & kError);
  EXPECT_EQ(0u, Phy(1).fec) << "a failed command does nothing";
  EXPECT_EQ(0x0123u, Access(1, 3, 1, 1, 0xC00C));
}

TEST_F(Mdio, TransceiverAndNetworkResetsHoldTheLink) {
  WriteImage(0);
  int32_t up = 0;
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(1, up);
  // With the image written, the link is up.
  EXPECT_EQ(0x3u, board.Read("ClhsTransceiverLocked"));
  EXPECT_EQ(0xFFu, board.Read("ClhsTransceiverRxResetDone"));
  board.Write("ClhsTransceiverReset", 1);
  // A transceiver reset drops Locked from 0x3 to 0x2, leaves 0xF0 in TxResetDone and takes the
  // link down.
  EXPECT_EQ(0x2u, board.Read("ClhsTransceiverLocked"));
  EXPECT_EQ(0xF0u, board.Read("ClhsTransceiverTxResetDone"));
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(0, up);
  board.Write("ClhsTransceiverReset", 0);
  board.Write("NetworkControllerReset", 1);
  // A network controller reset clears Locked completely; releasing both resets brings the link and
  // the exchanges back.
  EXPECT_EQ(0u, board.Read("ClhsTransceiverLocked"));
  board.Write("NetworkControllerReset", 0);
  ASSERT_EQ(0, VexaSimClhsLinkUp(0, 0, &up));
  EXPECT_EQ(1, up);
  board.ReleaseXCore(0);
  EXPECT_EQ(0u, board.Exchange(0, ReadMem(1, 0x4, 4)).status);
}

}  // namespace
