// Links of the boards with on-chip transceivers: link status bits, transceiver resets, packet
// counters, revision messages, device configuration with its re-link, a camera with two
// links, and the board registers of port routing and grabber status.
#include <chrono>
#include <thread>

#include "ClhsSimBoard.h"

using namespace clhs_sim_test;

namespace {

// Waits (bounded) until the firmware reports the channel's link as `up`.
bool WaitLink(uint32_t channel, bool up) {
  // Up to 200 polls 20 ms apart, so a link change has about four seconds to show.
  for (int i = 0; i < 200; ++i) {
    int32_t now = -1;
    // A failing control call counts as neither state; a successful one that reports anything but 1
    // counts as down.
    if (VexaSimClhsLinkUp(0, channel, &now) == 0 && (now == 1) == up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ClhsLink, CableDecidesTransceiverErrorBitsAndCounters) {
  ClhsSimBoard board("clhs.channels = 1");
  EXPECT_EQ(0xFu, board.Read("GtxStatus_0"));
  // 0x3F is 0xF plus the bits 0x30, the same bits the reset test below reads as a held link.
  EXPECT_EQ(0x3Fu, board.Read("GtxStatus_1")) << "no cable on channel 1";
  EXPECT_EQ(1u, board.Read("PcsStatus_0"));
  const uint64_t good = board.Read("PcsPacketCounter_0");
  // With a cable the counter stays the same across reads; without one, bits 16 to 23 change from
  // one read to the next.
  EXPECT_EQ(good, board.Read("PcsPacketCounter_0"));
  const uint64_t bad = board.Read("PcsPacketCounter_1");
  EXPECT_NE(bad & 0xFF0000, board.Read("PcsPacketCounter_1") & 0xFF0000);
  EXPECT_EQ(0x81u, board.Read("ClhsLinkRxStatus_0")) << "active, X-Core still held";
  board.ReleaseXCore(0);
  // Releasing the X-Core turns 0x81 into 0x1BF, adding the bits 0x13E.
  EXPECT_EQ(0x1BFu, board.Read("ClhsLinkRxStatus_0"));
  EXPECT_EQ(0u, board.Read("ClhsLinkRxStatus_1"));

  ASSERT_EQ(0, VexaSimClhsSetCable(0, 1, 1));
  EXPECT_EQ(0xFu, board.Read("GtxStatus_1"));
  ASSERT_EQ(0, VexaSimClhsSetCable(0, 0, 0));
  // Pulling channel 0's cable makes Send return 0x2, the same value a held X-Core gives.
  EXPECT_EQ(0x2u, board.Send(0, ReadMem(1, 0x4, 4))) << "send on a dead link fails";
}

TEST(ClhsLink, PerChannelTransceiverResetBits) {
  ClhsSimBoard board;
  const struct {
    uint64_t setup;
    uint64_t lowNibble;
    bool linkHeld;
  } cases[] = {{0x1C, 0x3, true}, {0x10, 0xF, true}, {0x4, 0xB, false}, {0x0, 0xF, false}};
  for (const auto& c : cases) {
    board.Write("GtxSetup_1", c.setup);
    const uint64_t status = board.Read("GtxStatus_1");
    EXPECT_EQ(c.lowNibble, status & 0xF) << c.setup;
    EXPECT_EQ(c.linkHeld, (status & 0x30) != 0) << c.setup;
  }
}

TEST(ClhsLink, SharedTransceiverStatus) {
  // On this board both channels report through the single GtxStatus register.
  ClhsSimBoard board("", "TB-1200-CLHS-x2", "clhs_x2_shared_gtx");
  board.Write("GtxSetup_0", 7);
  board.Write("GtxSetup_1", 7);
  EXPECT_EQ(0u, board.Read("GtxStatus") & 7);
  // With both setups at 7, bits 0 to 2 are clear and all of 0x78 is set.
  EXPECT_EQ(0x78u, board.Read("GtxStatus") & 0x78) << "held transceivers carry no link";
  board.Write("GtxSetup_1", 1);
  board.Write("GtxSetup_0", 1);
  EXPECT_EQ(7u, board.Read("GtxStatus") & 7);
  board.Write("GtxSetup_0", 0);
  board.Write("GtxSetup_1", 2);  // receiver reset of channel 1
  // After GtxSetup_0 = 0 and GtxSetup_1 = 2, the whole register reads 0x3: bit 2 and all of 0x78
  // are clear.
  EXPECT_EQ(0x3u, board.Read("GtxStatus"));
  board.Write("GtxSetup_1", 0);
  ASSERT_EQ(0, VexaSimClhsSetCable(0, 0, 0));
  // With channel 0's cable out it reads 0x2F, and with only channel 1's out it reads 0x57, so each
  // cable has its own bits.
  EXPECT_EQ(0x2Fu, board.Read("GtxStatus"));
  ASSERT_EQ(0, VexaSimClhsSetCable(0, 0, 1));
  ASSERT_EQ(0, VexaSimClhsSetCable(0, 1, 0));
  EXPECT_EQ(0x57u, board.Read("GtxStatus"));
}

TEST(ClhsLink, RevisionMessagesArriveOnlyWhenEnabledOnARunningLink) {
  ClhsSimBoard board;
  // The count sits in bits 32 to 47; two reads differ only if messages arrive between them.
  const auto count = [&] { return board.Read("ClhsXCoreReceivedPackage_0") >> 32 & 0xFFFF; };
  board.Write("ClhsTxRevision_0", 0x30014);
  EXPECT_EQ(count(), count()) << "X-Core held";
  board.ReleaseXCore(0);
  const uint64_t before = count();
  EXPECT_NE(before, count());
  board.Write("ClhsTxRevision_0", 0);
  EXPECT_EQ(count(), count());
  board.Send(0, ReadMem(1, 0x4, 4));
  // After one Send, the upper 32 bits of ClhsXCoreSendPackage_0 read 1.
  EXPECT_EQ(1u, board.Read("ClhsXCoreSendPackage_0") >> 32);
}

TEST(ClhsLink, PortRoutingGrabberStatusAndAppletIds) {
  // The configuration text takes one key per line.
  ClhsSimBoard board("clhs.applet_master = 0x11\nclhs.applet_extension = 0x10");
  EXPECT_EQ(0x7654321076543210u, board.Read("DiscoverySelectRead"));
  board.Write("DiscoverySelectWrite", 0x7654321076543201);
  // The read register mirrors what was written; its starting value is 0x7654321076543210.
  EXPECT_EQ(0x7654321076543201u, board.Read("DiscoverySelectRead"));
  EXPECT_EQ(0u, board.Read("GrabberStatusRead"));
  board.Write("GrabberStatusWrite", 1);
  EXPECT_EQ(1u, board.Read("GrabberStatusRead"));
  EXPECT_EQ(0x11u, board.Read("DiscoveryAppletMasterID"));
  EXPECT_EQ(0x10u, board.Read("DiscoveryAppletExtensionID"));
  board.Write("LEDModeWrite_1", 8);
  uint32_t led = 0;
  // The LED mode written through the board register is what the control function reports.
  ASSERT_EQ(0, VexaSimClhsLedMode(0, 1, &led));
  EXPECT_EQ(8u, led);
}

TEST(ClhsLink, DualLinkCameraSharesItsDeviceId) {
  ClhsSimBoard board("clhs.dual = 1");
  board.ReleaseXCore(0);
  board.ReleaseXCore(1);
  // 0x10004 reads 0 on link 0 and 1 on link 1.
  EXPECT_EQ(0u, Big32(board.Exchange(0, ReadMem(1, 0x10004, 4)).payload));
  EXPECT_EQ(1u, Big32(board.Exchange(1, ReadMem(1, 0x10004, 4)).payload));
  EXPECT_EQ(0x8004u, board.Exchange(1, WriteMem(2, 0x10000, {0, 0, 1, 2})).status)
      << "the device id is written on the master link";
  EXPECT_EQ(0u, board.Exchange(0, WriteMem(2, 0x10000, {0, 0, 1, 2})).status);
  // The bytes {0, 0, 1, 2} written on link 0 read back as 0x102 on link 1, so both links share one
  // register.
  EXPECT_EQ(0x102u, Big32(board.Exchange(1, ReadMem(3, 0x10000, 4)).payload));
}

TEST(ClhsLink, ExtensionLinkOfACameraWhoseMasterIsElsewhere) {
  // A camera configured with only an extension link shows the same per-link reads, and its link 1
  // still refuses the write.
  ClhsSimBoard board("clhs.extension = 2");
  board.ReleaseXCore(0);
  board.ReleaseXCore(1);
  EXPECT_EQ(0u, Big32(board.Exchange(0, ReadMem(1, 0x10004, 4)).payload));
  EXPECT_EQ(1u, Big32(board.Exchange(1, ReadMem(1, 0x10004, 4)).payload));
  EXPECT_EQ(0x8004u, board.Exchange(1, WriteMem(2, 0x10000, {0, 0, 1, 2})).status);
}

TEST(ClhsLink, DeviceConfigurationChangeDropsAndRestoresBothLinks) {
  ClhsSimBoard board("clhs.dual = 1");
  board.ReleaseXCore(0);
  const Ack count = board.Exchange(0, ReadMem(1, 0x10018, 4));
  // 0x10018 reads 3 here.
  ASSERT_EQ(3u, Big32(count.payload));
  const Ack second = board.Exchange(0, ReadMem(2, 0x1001C + 8, 8));
  EXPECT_EQ(0x00000008u, Big32(second.payload)) << "kind 2: field B";
  EXPECT_EQ(0u, Big32(board.Exchange(0, ReadMem(3, 0x10010, 4)).payload));

  // A write of 1 at 0x10014 alone leaves 0x10010 at 0; the later write of 1 at 0x10174 applies it
  // and drops both links.
  EXPECT_EQ(0u, board.Exchange(0, WriteMem(4, 0x10014, {0, 0, 0, 1})).status);
  EXPECT_EQ(0u, Big32(board.Exchange(0, ReadMem(5, 0x10010, 4)).payload)) << "not yet applied";
  EXPECT_EQ(0u, board.Exchange(0, WriteMem(6, 0x10174, {0, 0, 0, 1})).status);
  EXPECT_TRUE(WaitLink(0, false));
  EXPECT_TRUE(WaitLink(1, false));
  // While the links are down, channel 1's transceiver status carries 0x30.
  EXPECT_EQ(0x30u, board.Read("GtxStatus_1") & 0x30);
  EXPECT_TRUE(WaitLink(0, true));
  EXPECT_TRUE(WaitLink(1, true));
  // After the re-link, 0x10010 reads the 1 written to 0x10014, and the camera has counted one
  // hotplug.
  EXPECT_EQ(1u, Big32(board.Exchange(0, ReadMem(7, 0x10010, 4)).payload));
  VexaSimClhsCameraCounters stats{};
  ASSERT_EQ(0, VexaSimClhsCameraStats(0, 1, &stats));
  EXPECT_EQ(1u, stats.hotplugs);
}

TEST(ClhsLink, ControlFunctionsRejectWhatIsNotThere) {
  ClhsSimBoard board;
  int32_t up = 0;
  // -1 for a board that is not there; -2 for a channel out of range or a null result pointer.
  EXPECT_EQ(-1, VexaSimClhsLinkUp(5, 0, &up));
  EXPECT_EQ(-2, VexaSimClhsLinkUp(0, 2, &up));
  EXPECT_EQ(-2, VexaSimClhsLinkUp(0, 0, nullptr));
  VexaSimClhsPhyState phy{};
  EXPECT_EQ(-1, VexaSimClhsPhy(0, 0, &phy)) << "no PHYs on this board";
  EXPECT_EQ(-1, VexaSimClhsHoldPhyNotReady(0, 0, 100)) << "no PHYs on this board";
  uint8_t bytes[4] = {};
  EXPECT_EQ(-2, VexaSimClhsPeekCamera(0, 0, 0x90000, bytes, 4));
  // The poke writes camera memory directly, so the 0x8004 refusal that a WriteMem to 0x0004 gets
  // over the link does not apply.
  ASSERT_EQ(0, VexaSimClhsPokeCamera(0, 0, 0x0004, bytes, 1));
  board.ReleaseXCore(0);
  EXPECT_EQ("", board.ReadString(0, 0x0004)) << "vendor name emptied";
}

}  // namespace
