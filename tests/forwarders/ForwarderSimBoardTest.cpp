// The camera-control forwarder of the staged tree in front of the real camera-control library
// and the simulated CoaXPress board: the whole road from the board record to a feature read.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ForwardedDeclarations.h"
#include "grabcore.h"
#include "vexa_test/InstallTree.h"

namespace {

class StagedForwarder {
 public:
  StagedForwarder() {
    module_ =
        dlopen((vexa_test::StageDir() + "/lib/libvexa_genicam.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void* Symbol(const char* name) const { return dlsym(module_, name); }
  bool Loaded() const { return module_ != nullptr; }

 private:
  void* module_;
};

#define FORWARDED(forwarder, name) reinterpret_cast<decltype(&name)>((forwarder).Symbol(#name))

TEST(ForwarderSimBoard, ScanConnectReadAndReleaseThroughTheForwarder) {
  StagedForwarder forwarder;
  ASSERT_TRUE(forwarder.Loaded()) << dlerror();
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, grabber);

  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoardEx)(grabber, 0, &board, 0xFFFF, 0));
  ASSERT_NE(nullptr, board);
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_scanPorts)(board, 0xF, 1000, 0));
  EXPECT_EQ(1, FORWARDED(forwarder, Vgc_isCameraAvailable)(board, 0));
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_getCamera)(board, 0, &camera));
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_connectCamera)(camera));

  int64_t width = 0;
  EXPECT_EQ(0, FORWARDED(forwarder, Vgc_getIntegerValue)(camera, "Width", &width));
  EXPECT_GT(width, 0);
  uint32_t standard = 0;
  EXPECT_EQ(0, FORWARDED(forwarder, Vgc_registerReadFromCamera)(camera, &standard, 0x0000));
  EXPECT_EQ(0xC0A79AE5u, standard);
  const VgcCameraInfo* info = FORWARDED(forwarder, Vgc_getCameraInfo)(camera);
  ASSERT_NE(nullptr, info);
  EXPECT_NE(nullptr, info->DeviceVendorName);
  // The library's own checks still answer behind the forwarder's.
  EXPECT_EQ(-1102, FORWARDED(forwarder, Vgc_getIntegerValue)(camera, "", &width));
  EXPECT_STREQ("Underlaying library not loaded",
               FORWARDED(forwarder, Vgc_getErrorDescription)(-40020));

  FORWARDED(forwarder, Vgc_freeBoard)(board);
  // The last board gave the last count back: the library is unbound again.
  EXPECT_EQ(-40020, FORWARDED(forwarder, Vgc_getCameraCount)(board));
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

}  // namespace
