// The applet object base's events by name and bit, looked up over kelrt in the hardware image
// itself (the concrete object answers from its registry instead): the archive's object over the
// staged kelrt, with an image of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "FgFkWrapperImpl.h"
#include "KelrtBinding.h"
#include "vexa_test/InstallTree.h"

namespace applet_test {
namespace {

using vexa::wrapper::FgFkWrapper;
using vexa::wrapper::FgFkWrapperImpl;
using vexa::wrapper::Kelrt;

TEST(BaseEventLookup, AnswersEveryEventOfTheImageByItsBit) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "events.design",
                           "design Events\n"
                           "event E0 0x10\n"
                           "event E1 0x11 kind=2\n"
                           "event E2 0x12\n"
                           "event E3 0x13\n"
                           "event E4 0x14 kind=0\n"
                           "event E5 0x15\n");
  ASSERT_NE(nullptr, Kelrt());
  void* image = Kelrt()->loadKelFile((folder / "events.design").c_str(), 0, 1);
  ASSERT_NE(nullptr, image);
  FgFkWrapperImpl object(1);
  object.attachBoardAndImage(nullptr, image);  // the object releases it
  FgFkWrapper& base = object;

  EXPECT_EQ(32u, base.FgFkWrapper::getEventMask("E5"));
  EXPECT_STREQ("E5", base.FgFkWrapper::getEventName(32));
  EXPECT_EQ(2u, base.FgFkWrapper::getEventMask("E1")) << "every kind has its bit here";
  EXPECT_EQ(0u, base.FgFkWrapper::getEventMask("e5"));
  EXPECT_EQ(0u, base.FgFkWrapper::getEventMask("E"));
  EXPECT_EQ(0u, base.FgFkWrapper::getEventMask(nullptr));
  EXPECT_EQ(0u, base.FgFkWrapper::getEventMask("E6"));
  EXPECT_EQ(nullptr, base.FgFkWrapper::getEventName(0));
  EXPECT_EQ(nullptr, base.FgFkWrapper::getEventName(1 | 2));
  EXPECT_EQ(nullptr, base.FgFkWrapper::getEventName(64));
}

}  // namespace
}  // namespace applet_test
