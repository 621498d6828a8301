// Setters of the applet's own parameters over the in-process fake of grabcore, where grabcore's
// answers can be chosen: a configuration save that fails, a 64-bit debug pixel.
#include <cstring>

#include "AppletFixture.h"

namespace applet_test {
namespace {

// Ids of the applet's own debug parameters. The tests pass them with type 6 for the save path and
// type 4 for the pixel.
constexpr std::int32_t kDebugSaveConfig = 900013;
constexpr std::int32_t kDebugWritePixel = 900010;

class SdkSetters : public AppletFixture {
 protected:
  void SetUp() override {
    // The fake learns the design and the pixel operator before create(1), so the creation and the
    // registry build both see them.
    fake_.addDesign();
    fake_.add("Device1_Process0_Debug_CameraInject_Inject_WritePixel");
    ASSERT_EQ(0, create(1));
    object_->buildParameterRegistry();
  }

  std::string savedName() {
    // The zero-filled buffer keeps the text terminated even when the getter writes nothing into
    // it.
    char text[256] = {};
    EXPECT_EQ(0, object_->getParameterWithType(kDebugSaveConfig, text, 0, 6));
    return text;
  }
};

TEST_F(SdkSetters, ConfigurationSaveAnswersGrabcoresResultAndKeepsTheNameItSaved) {
  ASSERT_EQ(0, object_->setParameterWithType(kDebugSaveConfig, "/tmp/first.cfg", 0, 6));
  EXPECT_EQ("/tmp/first.cfg", savedName());
  // After grabcore's save fails, the setter answers grabcore's code unchanged, and the saved name
  // is still the first path.
  fake_.saveConfigResult = -2110;
  EXPECT_EQ(-2110, object_->setParameterWithType(kDebugSaveConfig, "/no/such/dir/x.cfg", 0, 6));
  EXPECT_EQ("/tmp/first.cfg", savedName());
  // The failing save still reached grabcore with the inner handle and the new path, so the applet
  // only keeps the name after a save succeeds.
  const std::vector<FakeCall> saves = callsOf("Fg_saveConfig");
  ASSERT_EQ(2u, saves.size());
  EXPECT_EQ(fake_.innerHandle, saves[1].handle);
  EXPECT_EQ("/no/such/dir/x.cfg", saves[1].path);
}

TEST_F(SdkSetters, DebugPixelTakesFiftySevenBits) {
  // 1 << 57 is the first value that needs 58 bits and is refused with -6000. One less has all 57
  // low bits set and is the largest value accepted.
  std::uint64_t pixel = std::uint64_t{1} << 57;
  EXPECT_EQ(-6000, object_->setParameterWithType(kDebugWritePixel, &pixel, 0, 4));
  pixel -= 1;
  ASSERT_EQ(0, object_->setParameterWithType(kDebugWritePixel, &pixel, 0, 4));
  std::uint64_t read = 0;
  ASSERT_EQ(0, object_->getParameterWithType(kDebugWritePixel, &read, 0, 4));
  EXPECT_EQ(pixel, read);
  // The read is passed on to grabcore with the same type 4.
  EXPECT_EQ(4, fake_.calls.back().type);
}

}  // namespace
}  // namespace applet_test
