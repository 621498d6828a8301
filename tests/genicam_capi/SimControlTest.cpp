// Feature writes, enumerations, commands and the board's description copy on the simulated
// CoaXPress camera, through the frame-grabber stand-in and CoaXPress control packets.
#include <gtest/gtest.h>

#include <string>

#include "CapiFixture.h"
#include "grabcore.h"
#include "vexa_test/InstallTree.h"

namespace {

// The simulated board 0 with its camera on port 0 connected.
struct SimCamera {
  SimCamera() {
    grabber = Fg_Init(nullptr, 0);
    if (grabber == nullptr || Vgc_initBoard(grabber, 0, &board) != 0) return;
    if (Vgc_scanPorts(board, 0xF, 1000, 0) != 0 || Vgc_getCamera(board, 0, &camera) != 0) return;
    connected = Vgc_connectCamera(camera) == 0;
  }
  ~SimCamera() {
    if (board != nullptr) Vgc_freeBoard(board);
    if (grabber != nullptr) Fg_FreeGrabber(grabber);
  }
  SimCamera(const SimCamera&) = delete;
  SimCamera& operator=(const SimCamera&) = delete;

  Fg_Struct* grabber = nullptr;
  VgcBoardHandle* board = nullptr;
  VgcCameraHandle* camera = nullptr;
  bool connected = false;
};

TEST(SimControl, WritesEnumerationsCommandsAndTheDescriptionCopy) {
  SimCamera sim;
  ASSERT_TRUE(sim.connected);
  int64_t width = 0;
  EXPECT_EQ(Vgc_setIntegerValue(sim.camera, "Width", 1024), 0);
  EXPECT_EQ(Vgc_getIntegerValue(sim.camera, "Width", &width), 0);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(Vgc_setIntegerValue(sim.camera, "Width", 1000), -1198);  // off the increment of 16
  EXPECT_EQ(Vgc_getIntegerValue(sim.camera, "Width", &width), 0);
  EXPECT_EQ(width, 1024);

  const char* mode = nullptr;
  int64_t value = -1;
  ASSERT_EQ(Vgc_setEnumerationValue(sim.camera, "AcquisitionMode", "SingleFrame"), 0);
  EXPECT_EQ(Vgc_getEnumerationValue(sim.camera, "AcquisitionMode", &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(Vgc_getEnumerationValueAsString(sim.camera, "AcquisitionMode", &mode), 0);
  EXPECT_STREQ(mode, "SingleFrame");

  EXPECT_EQ(Vgc_startAcquisition(sim.camera), 0);
  uint32_t done = 7;
  EXPECT_EQ(Vgc_isCommandDone(sim.camera, "AcquisitionStart", &done), 0);
  EXPECT_EQ(done, 1u);  // a write-only command has nothing to wait for
  EXPECT_EQ(Vgc_stopAcquisition(sim.camera), 0);

  // The board keeps the description read from the camera: the file's own bytes, without a
  // closing zero byte.
  size_t size = 0;
  ASSERT_EQ(Vgc_getGenICamXML(sim.camera, nullptr, &size), 0);
  std::string copy(size, '\0');
  ASSERT_EQ(Vgc_getGenICamXML(sim.camera, &copy[0], &size), 0);
  EXPECT_EQ(copy, vexa_test::ReadTextFile(std::string(std::getenv("VEXA_SOURCE_DIR")) +
                                          "/Platform/vexa_hal/cxp/camera/VexaSimCxpCamera.xml"));
}

}  // namespace
