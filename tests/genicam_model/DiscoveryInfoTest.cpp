// The board's topology record: ports, masters, pairing and the port mapping it gives.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DiscoveryInfo.h"

namespace {

using vexa::genicam::CameraInfoTexts;
using vexa::genicam::DiscoveryException;
using vexa::genicam::DiscoveryInfo;

// The text of the E that fn throws.
template <typename E, typename Fn>
std::string ExpectThrowText(Fn&& fn) {
  // Exceptions of any type other than E pass through and fail the test. When fn returns normally,
  // the failure is recorded and the empty text makes the callers' EndsWith checks fail as well.
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "no exception";
  return "";
}

// The size test comes first, so the unsigned subtraction below cannot wrap when the tail is longer
// than the text.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Camera 7 on ports 1 (link 0) and 2 (link 1); FK master 1 with extensions 0 and 1 on applet
// ports 0 and 1.
void TwoLinkCamera(DiscoveryInfo& info) {
  // Arguments are (port, camera master id, link index) for camera ports and (applet port, FK
  // master id, extension) for applet ports.
  info.SetCameraPort(1, 7, 0);
  info.SetCameraPort(2, 7, 1);
  info.SetAppletPort(0, 1, 0);
  info.SetAppletPort(1, 1, 1);
}

TEST(DiscoveryInfo, FreshRecordIsEmptyWithIdentityMapping) {
  DiscoveryInfo info(4);
  // Each 32-bit half holds one 4-bit entry per port, port 0 in the lowest nibble. A fresh record
  // maps ports 0 to 7 to themselves in both halves.
  EXPECT_EQ(info.GetPortMapping(), 0x7654321076543210ULL);
  // Bit 8 is preset to show that the call ORs into the mask. The four free ports add 0xF, and the
  // return value counts them.
  uint32_t mask = 0x100;
  EXPECT_EQ(info.GetUnconnectedPorts(&mask), 4u);
  EXPECT_EQ(mask, 0x10Fu);  // ORed into, not cleared
  // The 99 shows that GetMasterIds replaces the vector's contents instead of appending.
  std::vector<uint32_t> ids{99};
  info.GetMasterIds(ids, true);
  EXPECT_TRUE(ids.empty());
  // Lookups of an unknown master or of port 4, past the last index, answer -1 or an empty result
  // instead of throwing.
  EXPECT_EQ(info.GetMasterPort(1), -1);
  EXPECT_EQ(info.GetPortMasterId(4), -1);
  EXPECT_FALSE(info.GetCameraInfo(1));
}

TEST(DiscoveryInfo, WriterFailuresCarryLocatedTexts) {
  DiscoveryInfo info(4);
  // A four-port record accepts indexes 0 to 3 only, and the message carries the source location
  // and the offending value.
  const std::string port =
      ExpectThrowText<std::invalid_argument>([&] { info.SetCameraPort(4, 1, 0); });
  EXPECT_NE(port.find("Runtime/vexa_genicam/impl/DiscoveryInfo"), std::string::npos) << port;
  EXPECT_TRUE(EndsWith(port, ": the parameter pc_PortID(4) exceeds the maximal port index(3!"))
      << port;
  EXPECT_TRUE(EndsWith(ExpectThrowText<std::invalid_argument>([&] { info.SetAppletPort(9, 1, 0); }),
                       "maximal port index(3!"));

  // An absent master is tested before the bit rate.
  EXPECT_TRUE(
      EndsWith(ExpectThrowText<std::invalid_argument>([&] { info.SetLinkBitRate(5, 3125); }),
               ": the specified pc_MasterPortID(5) does not exist!"));
  // Once master 5 exists, the same call gets past the master check and fails on the bit rate
  // itself.
  info.SetCameraPort(0, 5, 0);
  EXPECT_TRUE(
      EndsWith(ExpectThrowText<std::invalid_argument>([&] { info.SetLinkBitRate(5, 4000); }),
               ": the specified pc_BitRate(4000) is not supported!"));
  // Master 5 has only link 0, so extension 1 is absent.
  EXPECT_TRUE(EndsWith(
      ExpectThrowText<std::invalid_argument>([&] { info.LinkCameraToAppletLink(5, 1, 3, 0); }),
      ": the specified pc_CameraMasterID(5) with pc_CameraExtensionID(1) does not exist!"));
  // Link 0 of the camera exists, but FK master 3 has no applet ports at all.
  EXPECT_TRUE(EndsWith(
      ExpectThrowText<std::invalid_argument>([&] { info.LinkCameraToAppletLink(5, 0, 3, 2); }),
      ": the specified pc_FkMasterID(3) with pc_FkExtensionID(2) does not exist!"));
}

TEST(DiscoveryInfo, MasterLinkReplacesTheMastersRecord) {
  DiscoveryInfo info(4);
  info.SetCameraPort(2, 7, 0);
  info.SetControlPacketSize(7, 1024);
  info.SetLinkBitRate(7, 6250);
  // Setting the master link again starts a fresh record, so the packet size and bit rate read 0
  // while the master port stays 2.
  info.SetCameraPort(2, 7, 0);
  EXPECT_EQ(info.GetControlPacketSize(7), 0);
  EXPECT_EQ(info.GetLinkBitRate(7), 0);
  EXPECT_EQ(info.GetMasterPort(7), 2);
  info.ClearLinkBitRate(7);
  // A cleared bit rate reads -1, which differs from the 0 of a rate that was never set.
  EXPECT_EQ(info.GetLinkBitRate(7), -1);
}

TEST(DiscoveryInfo, LinkQueriesFollowLinkOrder) {
  DiscoveryInfo info(4);
  // Camera 7: link 1 on port 0, link 0 on port 3, link 2 on port 1.
  info.SetCameraPort(3, 7, 0);
  info.SetCameraPort(0, 7, 1);
  info.SetCameraPort(1, 7, 2);
  info.SetCameraPort(2, 9, 0);

  std::vector<uint32_t> ports;
  info.GetMasterPorts(7, ports);
  // Ports are listed by link index (links 0, 1, 2 on ports 3, 0, 1), not by port number.
  EXPECT_EQ(ports, (std::vector<uint32_t>{3, 0, 1}));
  EXPECT_EQ(info.GetLinkCount(7), 3);
  EXPECT_EQ(info.GetLinkCount(8), -1);
  EXPECT_EQ(info.GetLinkPort(7, 2), 1);
  EXPECT_EQ(info.GetMasterLinkPort(7), 3);

  uint32_t link = 0;
  // Starting at link 1 yields port 0. The next link after 1 is link 2 on port 1, and after the
  // last link the port is -1 and the link is all ones.
  EXPECT_EQ(info.GetFirstLinkPort(7, &link, 1), 0);
  EXPECT_EQ(link, 1u);
  EXPECT_EQ(info.GetNextLinkPort(7, 1, &link), 1);
  EXPECT_EQ(link, 2u);
  EXPECT_EQ(info.GetNextLinkPort(7, 2, &link), -1);
  EXPECT_EQ(link, 0xFFFFFFFFu);

  EXPECT_EQ(info.GetLinkPortMask(7, -1), 0b1011);
  EXPECT_EQ(info.GetLinkPortMask(7, 1), 0b1000);  // only the master link
  EXPECT_EQ(info.GetLinkPortMask(8, -1), -1);

  std::vector<uint32_t> ids;
  info.GetMasterIds(ids, false);
  EXPECT_EQ(ids, (std::vector<uint32_t>{9, 7}));  // port order of the master links
  info.GetMasterIds(ids, true);
  EXPECT_EQ(ids, (std::vector<uint32_t>{7, 9}));  // first appearance
}

TEST(DiscoveryInfo, AssignPairsPortsAndFillsThePortMapping) {
  DiscoveryInfo info(4);
  TwoLinkCamera(info);
  // Camera links 0 and 1 (ports 1 and 2) pair with FK extensions 0 and 1 (applet ports 0 and 1).
  // Afterwards the camera's master port reads as applet port 0, and the flag 3 is stored on the
  // paired ports.
  info.AssignCameraToAppletMaster(7, 1, false, 3);
  EXPECT_EQ(info.GetPortAppletPort(1), 0);
  EXPECT_EQ(info.GetPortAppletPort(2), 1);
  EXPECT_EQ(info.GetAppletPortPartner(0), 1);
  EXPECT_EQ(info.GetMasterPort(7), 0);
  EXPECT_EQ(info.GetPortFlag(2), 3);
  EXPECT_EQ(info.GetAssignedLinkCount(7), 2);
  // High half: 1->0, 2->1, then the free physical ports 0->2 and 3->3.
  const uint64_t mapping = info.GetPortMapping();
  // Nibbles from the lowest give 2, 0, 1, 3 for physical ports 0 to 3. The low half, 1, 2, 0, 3,
  // is the inverse, and unused entries hold 0xF.
  EXPECT_EQ(mapping >> 32, 0xFFFF3102u);
  EXPECT_EQ(mapping & 0xFFFFFFFF, 0xFFFF3021u);
}

TEST(DiscoveryInfo, LayoutMismatchStillPairsThenThrows1206) {
  DiscoveryInfo info(4);
  info.SetCameraPort(0, 7, 0);
  info.SetAppletPort(2, 1, 0);
  info.SetAppletPort(3, 1, 1);
  try {
    // One camera link against two FK links is refused when the third argument is false.
    info.AssignCameraToAppletMaster(7, 1, false, 0);
    FAIL() << "no exception";
  } catch (const DiscoveryException& e) {
    EXPECT_EQ(e.GetCode(), -1206);
    EXPECT_TRUE(EndsWith(e.what(),
                         ": the camera master with the master ID(7) is not compatible with the FK "
                         "master with the master ID(1). Camera port count(1) != FK port count(2)!"))
        << e.what();
  }
  EXPECT_EQ(info.GetPortAppletPort(0), 2);  // paired before the throw

  DiscoveryInfo fewer(4);
  fewer.SetCameraPort(0, 7, 0);
  fewer.SetAppletPort(2, 1, 0);
  fewer.SetAppletPort(3, 1, 1);
  // With the third argument true, the same one-to-two layout is accepted.
  EXPECT_NO_THROW(fewer.AssignCameraToAppletMaster(7, 1, true, 0));

  // Even so, an unknown camera master or an unknown FK master still throws.
  EXPECT_THROW(fewer.AssignCameraToAppletMaster(8, 1, true, 0), DiscoveryException);
  EXPECT_THROW(fewer.AssignCameraToAppletMaster(7, 5, true, 0), DiscoveryException);
}

TEST(DiscoveryInfo, AppletQueries) {
  DiscoveryInfo info(4);
  info.SetAppletPort(0, 1, 0);
  info.SetAppletPort(1, 1, 1);
  info.SetAppletPort(2, 2, 0);
  info.SetAppletPort(3, 3, 1);  // master 3 has no extension 0
  EXPECT_EQ(info.GetAppletLinkCount(1), 2);
  EXPECT_EQ(info.GetAppletLinkCount(4), -1);
  EXPECT_EQ(info.FindAppletPort(1, 1), 1);
  EXPECT_EQ(info.GetAppletPortMask(1), 0b11);
  // Extension 0 of master 3 has no port: bit 31.
  EXPECT_EQ(static_cast<uint32_t>(info.GetAppletPortMask(3)), 0x80000000u);
  EXPECT_EQ(info.GetLargestFreeAppletMaster(), 2);
  info.SetCameraPort(0, 9, 0);
  info.LinkCameraToAppletLink(9, 0, 1, 0);
  EXPECT_EQ(info.GetLargestFreeAppletMaster(), 1);
  EXPECT_EQ(info.GetMasterPort(9), 0);
}

// The camera texts leave the record as a copy: rewriting a text (a longer one moves it), a new
// master entry and a reset leave the copy whole.
TEST(DiscoveryInfo, DeviceInfoAndCopiesOwnTheirTexts) {
  DiscoveryInfo info(4);
  // Texts given for an unknown master, and unknown keys, are dropped. A null value is stored as an
  // empty text.
  info.SetCameraDeviceInfo(3, "DeviceVendorName", "ignored");  // absent master: nothing
  info.SetCameraPort(0, 3, 0);
  info.SetCameraDeviceInfo(3, "DeviceVendorName", "Maker");
  info.SetCameraDeviceInfo(3, "DeviceUserId", nullptr);
  info.SetCameraDeviceInfo(3, "SomethingElse", "x");
  const auto camera = info.GetCameraInfo(3);
  ASSERT_TRUE(camera);
  EXPECT_STREQ(camera->Record().DeviceVendorName, "Maker");
  EXPECT_STREQ(camera->Record().DeviceUserId, "");
  EXPECT_EQ(camera->Record().DeviceModelName, nullptr);

  // Both the snapshot and the camera info fetched earlier must survive the rewrite, the
  // re-registration and the reset below.
  const auto copy = info.Snapshot();
  info.SetCameraDeviceInfo(3, "DeviceVendorName", std::string(200, 'L').c_str());
  info.SetCameraPort(0, 3, 0);
  info.Reset();
  EXPECT_FALSE(info.GetCameraInfo(3));
  EXPECT_STREQ(camera->Record().DeviceVendorName, "Maker");
  const auto copied = copy->GetCameraInfo(3);
  ASSERT_TRUE(copied);
  EXPECT_STREQ(copied->Record().DeviceVendorName, "Maker");

  // A copy of a copy holds texts of its own.
  std::optional<CameraInfoTexts> kept;
  {
    // The source is destroyed when this scope ends, so kept can read "Maker" afterwards only with
    // its own copy of the texts.
    const CameraInfoTexts source = *copied;
    kept = source;
  }
  EXPECT_STREQ(kept->Record().DeviceVendorName, "Maker");
  EXPECT_EQ(kept->Record().DeviceModelName, nullptr);
}

// A text that could not be read stands in the record, but its camera texts are incomplete (in
// copies too) until that text is read.
TEST(DiscoveryInfo, UnreadDeviceInfoLeavesTheTextsIncompleteUntilRead) {
  DiscoveryInfo info(4);
  info.SetCameraPort(0, 3, 0);
  info.SetCameraDeviceInfo(3, "DeviceVendorName", "Maker");
  EXPECT_TRUE(info.GetCameraInfo(3)->IsComplete());
  // An unread text is stored as given, even when it is null, but it marks the camera texts
  // incomplete.
  info.SetUnreadCameraDeviceInfo(3, "DeviceModelName", "n/a");
  info.SetUnreadCameraDeviceInfo(3, "DeviceUserId", nullptr);
  const auto unread = info.GetCameraInfo(3);
  EXPECT_FALSE(unread->IsComplete());
  EXPECT_STREQ(unread->Record().DeviceModelName, "n/a");
  EXPECT_FALSE(info.Snapshot()->GetCameraInfo(3)->IsComplete());
  // Reading one of the two unread keys is not enough. The texts are complete again only after both
  // are set, and an empty text counts as read.
  info.SetCameraDeviceInfo(3, "DeviceModelName", "Model");
  EXPECT_FALSE(info.GetCameraInfo(3)->IsComplete());
  info.SetCameraDeviceInfo(3, "DeviceUserId", "");
  EXPECT_TRUE(info.GetCameraInfo(3)->IsComplete());
}

}  // namespace
