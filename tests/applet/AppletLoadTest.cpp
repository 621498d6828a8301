// The staged libGrabmono.so as grabcore loads it (dlopen, RTLD_NOW | RTLD_LOCAL) from an
// installation tree of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "outside/AppletExports.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

using StdEntry = AppletObject* (*)(void*, int32_t*, int32_t);

// An installation tree with the applet, the hardware shim and the logging back-end.
class AppletInTree : public ::testing::Test {
 protected:
  // Stages the applet, the hardware shim and the logging back-end into a tree of the test's own,
  // with no libgrabcore.so in it. loadApplet opens the applet the way grabcore does. The test then
  // checks that Std_entry fails with -2031, even with a null status pointer, and that a level-6
  // record names the thread and the library it could not open.
  AppletInTree() {
    tree_.StageFromBuild("Hardware Applets/libGrabmono.so");
    tree_.StageFromBuild("lib/libvexa_hw.so");
    tree_.StageFromBuild("bin/liblogrelay-dispatcher.so");
  }

  void* loadApplet() {
    void* module = dlopen((tree_.Applets() + "/libGrabmono.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // EXPECT rather than ASSERT because a fatal assertion cannot return a value; the caller
    // asserts on the result.
    EXPECT_NE(nullptr, module) << dlerror();
    return module;
  }

  vexa_test::InstallTree tree_;
};

TEST_F(AppletInTree, WithoutGrabcoreCreationFailsAndSaysSo) {
  vexa_test::LogCapture capture(tree_.Bin() + "/liblogrelay-dispatcher.so");
  void* module = loadApplet();
  ASSERT_NE(nullptr, module);
  auto entry = reinterpret_cast<StdEntry>(dlsym(module, "Std_entry"));
  ASSERT_NE(nullptr, entry);
  int32_t status = 0;
  // The context only has to be a non-null address; creation fails before using it.
  int context = 0;
  EXPECT_EQ(nullptr, entry(&context, &status, 1));
  EXPECT_EQ(-2031, status);
  EXPECT_EQ(nullptr, entry(&context, nullptr, 1)) << "a null status pointer is allowed";
  bool found = false;
  const std::string expected =
      "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) +
      "|error opening dll 'libgrabcore.so'";
  for (const vexa_test::CapturedRecord& record : capture.Records()) {
    // Other loggers and levels may write records too, so only this logger's level-6 texts are
    // compared, and found proves at least one exists.
    if (record.loggerName == "vexa.wrapper.Grabmono" && record.level == 6) {
      EXPECT_EQ(expected, record.text);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
