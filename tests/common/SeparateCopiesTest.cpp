// Two shared libraries that each link their own copy of the foundation, loaded into one
// process, keep their use counts, singletons and caches apart.

#include <gtest/gtest.h>

#include <string>

#include "ProbeLibrary.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

// Both copies count Init calls on their own: a reaches 2 and b reaches 1. Each copy runs only its
// own release callback, and only when its own count falls to zero.
TEST(SeparateCopiesTest, UseCountsSingletonsAndCachesAreTheirOwn) {
  const vexa_test::InstallTree first;
  const vexa_test::InstallTree second;
  // Only the first tree gets the logging back-end, so only copy a can bind to it.
  vexa_test::LogCapture capture(StageLogBackend(first));
  const ProbeLibrary a = LoadProbeCopy(first, "lib", "a");
  // A folder name with a space checks that install-directory lookup copes with spaces in the path.
  const ProbeLibrary b = LoadProbeCopy(second, "Hardware Applets", "b");

  EXPECT_EQ(first.Root(), std::string(a.InstallDir()));
  EXPECT_EQ(second.Root(), std::string(b.InstallDir()));

  a.Init();
  a.Init();
  b.Init();
  EXPECT_EQ(2, a.UseCount());
  EXPECT_EQ(1, b.UseCount());
  a.RegisterReleaseCallback();
  b.RegisterReleaseCallback();

  a.GetLogger("vexa.test.A");
  b.GetLogger("vexa.test.B");
  EXPECT_NE(nullptr, a.LoggingInstance());
  EXPECT_NE(a.LoggingInstance(), b.LoggingInstance());
  EXPECT_TRUE(a.LoggingBound());
  EXPECT_FALSE(b.LoggingBound()) << "the second tree has no back-end";

  // b's one Init is undone here, so its callback runs and its logging instance goes. Copy a is
  // left untouched.
  b.Deinit();
  EXPECT_EQ(1, b.ReleaseCallbackRuns());
  EXPECT_EQ(0, a.ReleaseCallbackRuns());
  EXPECT_EQ(nullptr, b.LoggingInstance());
  EXPECT_NE(nullptr, a.LoggingInstance());
  EXPECT_EQ(2, a.UseCount());
  // a needs both Deinit calls before its count of 2 reaches zero, and the callback runs once at
  // the last one.
  a.Deinit();
  a.Deinit();
  EXPECT_EQ(1, a.ReleaseCallbackRuns());
  EXPECT_EQ(nullptr, a.LoggingInstance());
}

// For the same logger name, each copy makes its own logger object. Both attach to the one
// back-end, so one SetLevel reaches the two of them and reports 2.
TEST(SeparateCopiesTest, TwoLibrariesShareOneBackendWithTheirOwnLoggers) {
  const vexa_test::InstallTree tree;
  vexa_test::LogCapture capture(StageLogBackend(tree));
  const ProbeLibrary a = LoadProbeCopy(tree, "lib", "a");
  const ProbeLibrary b = LoadProbeCopy(tree, "lib", "b");
  void* loggerA = a.GetLogger("vexa.test.Shared");
  void* loggerB = b.GetLogger("vexa.test.Shared");
  EXPECT_NE(loggerA, loggerB);
  EXPECT_EQ(2, capture.AttachedCount());
  EXPECT_EQ(2, capture.SetLevel("vexa.test.Shared", 3));
  EXPECT_EQ(3u, a.LoggerLevel(loggerA));
  EXPECT_EQ(3u, b.LoggerLevel(loggerB));
}

}  // namespace
