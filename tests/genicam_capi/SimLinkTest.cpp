// Power, link connection, the low-level link profile and properties on the simulated
// CoaXPress board, through the frame-grabber stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CapiFixture.h"
#include "SimBoardFixture.h"
#include "vexa_test/InstallTree.h"

namespace {

// The simulated board 0 after a port scan, with the camera of port 0.
struct ScannedBoard : capi_test::ScannedSimBoard {
  // Reads one camera property as an unsigned 32-bit value. The 0xABCD preset makes an output the
  // call never filled show up as a wrong value. A failing call is reported under the property's
  // name, but the preset is still returned, so the caller's own check fails as well.
  uint32_t CameraProperty(const char* name) const {
    uint32_t value = 0xABCD;
    uint32_t type = VGC_PROPERTY_TYPE_UINT32;
    EXPECT_EQ(Vgc_getCameraPropertyWithType(camera, name, &value, &type, nullptr), 0) << name;
    return value;
  }
  // Reads CxpPowerStatus for a single port by passing that port index as the one extra argument
  // (the count 1). It uses the same preset and failure report as CameraProperty.
  uint32_t PowerStatus(uint32_t port) const {
    uint32_t value = 0xABCD;
    EXPECT_EQ(Vgc_getBoardPropertyWithType(board, "CxpPowerStatus", &value, 1, &port), 0);
    return value;
  }
};

TEST(SimLink, LinkConnectOfAllCamerasAndOfOne) {
  ScannedBoard sim;
  ASSERT_TRUE(sim.scanned);
  // The scan registered the camera of port 0 and a placeholder camera for each free applet
  // port; the camera connects, and the placeholders are passed over.
  EXPECT_EQ(Vgc_LinkConnect(sim.board, nullptr), 0);
  // After the link connect with a null camera, the camera of port 0 must report itself connected
  // with its transceiver locked.
  EXPECT_EQ(sim.CameraProperty("CONNECTED"), 1u);
  EXPECT_EQ(sim.CameraProperty("ISTRANSCEIVERLOCKED"), 1u);
  // A CoaXPress connect and a link connect of that one camera both succeed on the link that is
  // already up. After the disconnect, slot 0 still counts as available.
  EXPECT_EQ(Vgc_CxpConnect(sim.board, sim.camera), 0);
  EXPECT_EQ(Vgc_LinkConnect(sim.board, sim.camera), 0);
  EXPECT_EQ(Vgc_CxpDisconnect(sim.camera), 0);
  EXPECT_EQ(Vgc_isCameraAvailable(sim.board, 0), 1);
  uint32_t cameras = 0;
  // Only a lower bound is checked, because the count may also include the placeholder cameras from
  // the scan.
  ASSERT_EQ(Vgc_getBoardPropertyWithType(sim.board, "NrOfCameras", &cameras, 1, nullptr), 0);
  EXPECT_GE(cameras, 1u);
}

TEST(SimLink, PowerSwitchingShowsInThePowerStatus) {
  ScannedBoard sim;
  ASSERT_TRUE(sim.scanned);
  // Both ports' statuses are kept before any switching, so that each later reading can be compared
  // with them.
  const uint32_t on = sim.PowerStatus(0);
  const uint32_t other = sim.PowerStatus(1);
  // A call with 0 must change the status of port 0 and leave port 1 as it was. A call with 7 must
  // leave port 0 switched off. Only the call with 1 brings back its first status.
  ASSERT_EQ(Vgc_powerSwitchExt(sim.board, 1, 0), 0);
  const uint32_t off = sim.PowerStatus(0);
  EXPECT_NE(on, off);
  EXPECT_EQ(sim.PowerStatus(1), other);  // only the masked port was switched
  ASSERT_EQ(Vgc_powerSwitchExt(sim.board, 1, 7), 0);
  EXPECT_EQ(sim.PowerStatus(0), off);
  ASSERT_EQ(Vgc_powerSwitchExt(sim.board, 1, 1), 0);
  EXPECT_EQ(sim.PowerStatus(0), on);
}

TEST(SimLink, BoardPropertiesOfTheCoaXPressController) {
  ScannedBoard sim;
  ASSERT_TRUE(sim.scanned);
  double reading = 0;
  uint32_t port = 0;
  // CxpPowerAdIn is refused with -1101, the unknown-property row of the error table. CxpPowerSense
  // reads as type 2 into a double for port 0.
  EXPECT_EQ(Vgc_getBoardPropertyWithType(sim.board, "CxpPowerAdIn", &reading, 2, &port), -1101);
  EXPECT_EQ(Vgc_getBoardPropertyWithType(sim.board, "CxpPowerSense", &reading, 2, &port), 0);
  // A reading for port 5 is refused with -1201, the invalid-link-index row.
  port = 5;
  EXPECT_EQ(Vgc_getBoardPropertyWithType(sim.board, "CxpPowerVin", &reading, 2, &port), -1201);
  uint32_t value = 1;
  port = 0;
  // CLHSFecEnable counts as unknown (-1101) on this board, both for a write with a port and for a
  // read without one.
  EXPECT_EQ(Vgc_setBoardPropertyWithType(sim.board, "CLHSFecEnable", &value, 1, &port), -1101);
  EXPECT_EQ(Vgc_getBoardPropertyWithType(sim.board, "CLHSFecEnable", &value, 1, nullptr), -1101);
}

TEST(SimLink, LowLevelLinkProfileRoundTrip) {
  ScannedBoard sim;
  ASSERT_TRUE(sim.scanned);
  vexa_test::TemporaryFolder folder("capi-profile");
  const std::string file = folder / "profile.txt";
  ASSERT_EQ(Vgc_StoreLowLevelLinkProfile(sim.board, file.c_str()), 0);
  std::ifstream stored(file);
  std::string first;
  std::getline(stored, first);
  // Drops a trailing carriage return, so the header check holds whether the file ends its lines
  // with CR LF or with LF alone.
  if (!first.empty() && first.back() == '\r') first.pop_back();
  EXPECT_EQ(first, "# low level link profile v1.0");
  // Restoring the file that was just stored must succeed, and a link connect of the camera must
  // still work afterwards.
  EXPECT_EQ(Vgc_RestoreLowLevelLinkProfile(sim.board, file.c_str()), 0);
  EXPECT_EQ(Vgc_LinkConnect(sim.board, sim.camera), 0);

  // A profile with only the header and a single mux entry is refused with -1991, the
  // invalid-function-argument row.
  vexa_test::WriteTextFile(folder / "short.txt", "# low level link profile v1.0\r\nmux=0x0\r\n");
  EXPECT_EQ(Vgc_RestoreLowLevelLinkProfile(sim.board, (folder / "short.txt").c_str()), -1991);
}

}  // namespace
