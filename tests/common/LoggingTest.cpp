/*
 * Checks the logging path through a probe library copied into a temporary install tree and loaded
 * with its own copy of the logging code. It covers the exact record texts, the silent default
 * logger used when no back-end is staged, and a back-end configured through LOGRELAY_LEVELS and
 * LOGRELAY_OUTPUT. With a back-end it tests per-name thresholds, level changes and detaching
 * pushed from the back-end, per-thread suppression, concurrent logging, and the logging
 * singleton's release and rebinding. Tests that redirect standard error or need a clean
 * environment do so in a forked child, which keeps those changes out of the test process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ProbeLibrary.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa_test::CapturedRecord;
using vexa_test::InstallTree;
using vexa_test::LogCapture;

// gettid gives the kernel thread id, which is the number records carry after "thread-id=".
std::string ThreadIdText() {
  return std::to_string(gettid());
}

TEST(LogRecordTest, RecordTextsHaveTheirExactForms) {
  using namespace vexa::tools::logging;
  const std::string tid = ThreadIdText();
  // A thread record is "thread-id=<id>|" followed by the message; a located record puts the source
  // file and line before the thread id.
  EXPECT_EQ("thread-id=" + tid + "|Link lost", ThreadRecord("Link lost"));
  EXPECT_EQ("source-file=a/b.cpp,source-line=42,thread-id=" + tid + "|Entering Vgc_x",
            LocatedRecord("a/b.cpp", 42, "Entering Vgc_x"));
  // Fields follow the thread id in the order added, as name=value joined by commas, and
  // WithMessage appends "|" and the message.
  EXPECT_EQ(
      "thread-id=" + tid + ",port-mask=3,speed=1250|Discovery",
      RecordText::Plain().Field("port-mask", 3).Field("speed", 1250).WithMessage("Discovery"));
}

TEST(LogRecordTest, AForkedChildWritesItsOwnThreadId) {
  using vexa::tools::logging::ThreadRecord;
  ASSERT_EQ("thread-id=" + ThreadIdText() + "|parent", ThreadRecord("parent"));
  // The child's return value becomes its exit status, which Wait hands back to the parent.
  vexa_test::ForkedChild child([](vexa_test::ForkedChild::Channel&) {
    // The child's only thread has the process id as its thread id.
    return ThreadRecord("child") == "thread-id=" + std::to_string(getpid()) + "|child" ? 0 : 1;
  });
  EXPECT_EQ(0, child.Wait());
}

TEST(LoggingTest, WithoutBackendEveryNameGetsTheSilentDefaultLogger) {
  const InstallTree tree;  // no logging back-end in bin
  const ProbeLibrary probe = LoadProbeCopy(tree, "lib");
  void* first = probe.GetLogger("vexa.test.One");
  // Two different names get the same pointer, so without a back-end every name shares one default
  // logger.
  EXPECT_EQ(first, probe.GetLogger("vexa.test.Two"));
  EXPECT_FALSE(probe.LoggingBound());
  // A threshold of 7 lies above every level from 1 to 6, so none of them is enabled.
  EXPECT_EQ(7u, probe.LoggerLevel(first));
  for (std::uint32_t level = 1; level <= 6; ++level)
    EXPECT_FALSE(probe.LoggerEnabled(first, level));
  probe.Log(first, 5, "dropped");  // nothing to write to; must simply do nothing
}

// The back-end without any configuration of its own writes the errors (level 5) and outside
// failures (6) it is handed to standard error, and nothing below them, not even records that a
// caller hands over without testing the level. Its standard error goes to a file in a child
// process, where the back-end copy is loaded with neither of its variables set.
TEST(LoggingTest, BackendWithoutConfigurationWritesErrorsOnly) {
  const InstallTree tree;
  StageLogBackend(tree);
  const std::string errorFile = tree.Root() + "/stderr.txt";
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    // Unsetting in the child leaves the parent's environment as it was, so the back-end sees no
    // configuration at all.
    unsetenv("LOGRELAY_LEVELS");
    unsetenv("LOGRELAY_OUTPUT");
    const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit codes 2 and 3 separate setup failures from a good run, so the parent's check on Wait
    // reports which step failed.
    if (error < 0 || dup2(error, STDERR_FILENO) < 0) return 2;
    const ProbeLibrary probe = LoadProbeCopy(tree, "lib");
    void* logger = probe.GetLogger("vexa.genicam.lib");
    if (!probe.LoggingBound() || probe.LoggerLevel(logger) != 5) return 3;
    for (std::uint32_t level = 1; level <= 6; ++level) {
      // Log hands each level over without testing it, so any filtering seen in the file is the
      // back-end's own.
      probe.Log(logger, level, ("level " + std::to_string(level)).c_str());
    }
    return 0;
  });
  ASSERT_EQ(0, child.Wait());
  const std::string written = vexa_test::ReadTextFile(errorFile);
  for (std::uint32_t level = 1; level <= 6; ++level) {
    // Each written line contains a space, the level, the logger name and the text, then a newline;
    // the check expects the line to be found exactly for levels 5 and 6.
    const std::string line =
        " " + std::to_string(level) + " vexa.genicam.lib level " + std::to_string(level) + "\n";
    EXPECT_EQ(level >= 5, written.find(line) != std::string::npos) << level << ": " << written;
  }
}

// LOGRELAY_LEVELS='*=7' silences every name.
TEST(LoggingTest, EveryNameAtSevenWritesNothing) {
  const InstallTree tree;
  StageLogBackend(tree);
  const std::string errorFile = tree.Root() + "/stderr.txt";
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) {
    setenv("LOGRELAY_LEVELS", "*=7", 1);
    unsetenv("LOGRELAY_OUTPUT");
    const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (error < 0 || dup2(error, STDERR_FILENO) < 0) return 2;
    const ProbeLibrary probe = LoadProbeCopy(tree, "lib");
    void* logger = probe.GetLogger("vexa.genicam.lib");
    if (!probe.LoggingBound() || probe.LoggerLevel(logger) != 7) return 3;
    // Levels 8 and 9, above the usual range, are tried as well, and the file must still stay
    // empty.
    for (std::uint32_t level = 1; level <= 9; ++level) probe.Log(logger, level, "unwanted");
    return 0;
  });
  ASSERT_EQ(0, child.Wait());
  EXPECT_EQ("", vexa_test::ReadTextFile(errorFile));
}

// A tree with the back-end, and thresholds from the back-end's own configuration.
class LoggingWithBackendTest : public ::testing::Test {
 protected:
  LoggingWithBackendTest() {
    // Members are initialised before this body runs, so tree_ exists and probe_ is already loaded
    // here. The variables hold only while the back-end is staged and are removed right after. The
    // tests below check that vexa.test.One ends at 2 and other vexa.test names at 4.
    setenv("LOGRELAY_LEVELS", "vexa.test.*=4, vexa.test.One=2", 1);
    setenv("LOGRELAY_OUTPUT", (tree_.Root() + "/records.log").c_str(), 1);
    capture_ = std::make_unique<LogCapture>(StageLogBackend(tree_));  // reads its configuration
    unsetenv("LOGRELAY_LEVELS");
    unsetenv("LOGRELAY_OUTPUT");
  }

  std::vector<std::string> CapturedTexts() const {
    std::vector<std::string> texts;
    for (const CapturedRecord& record : capture_->Records()) texts.push_back(record.text);
    return texts;
  }

  const InstallTree tree_;
  std::unique_ptr<LogCapture> capture_;
  const ProbeLibrary probe_ = LoadProbeCopy(tree_, "lib");
};

TEST_F(LoggingWithBackendTest, ThresholdsPerNameAndOneLoggerPerName) {
  void* one = probe_.GetLogger("vexa.test.One");
  void* two = probe_.GetLogger("vexa.test.Two");
  void* other = probe_.GetLogger("other");
  EXPECT_TRUE(probe_.LoggingBound());
  // Asking again for the same name returns the same pointer, so there is one logger per name.
  EXPECT_EQ(one, probe_.GetLogger("vexa.test.One"));
  EXPECT_NE(one, two);
  EXPECT_EQ(2u, probe_.LoggerLevel(one));
  EXPECT_EQ(4u, probe_.LoggerLevel(two));
  EXPECT_EQ(5u, probe_.LoggerLevel(other)) << "a name without a rule: the default";
  EXPECT_FALSE(probe_.LoggerEnabled(one, 1));
  EXPECT_TRUE(probe_.LoggerEnabled(one, 2));
  EXPECT_FALSE(probe_.LoggerEnabled(two, 3));
  EXPECT_TRUE(probe_.LoggerEnabled(two, 5));
  EXPECT_FALSE(probe_.LoggerEnabled(other, 4));
  EXPECT_TRUE(probe_.LoggerEnabled(other, 5));
}

TEST_F(LoggingWithBackendTest, RecordsReachTheBackendWithTheirExactTextAndPassingOnesAreWritten) {
  void* one = probe_.GetLogger("vexa.test.One");
  // Level 3 passes One's threshold of 2, so this record reaches the back-end and the output file.
  probe_.LogThreadRecord(one, 3, "Settings in use");
  // Level 1 is below the threshold, so this record never reaches the back-end; the capture holds 2
  // records, not 3.
  probe_.LogThreadRecord(one, 1, "not enabled, so not formatted");
  // Log hands the record over anyway, so the capture counts it, but the back-end does not write it
  // to the file.
  probe_.Log(one, 1, "below the threshold, handed over anyway");
  const auto records = capture_->Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("vexa.test.One", records[0].loggerName);
  EXPECT_EQ(3u, records[0].level);
  EXPECT_EQ("thread-id=" + ThreadIdText() + "|Settings in use", records[0].text);
  const std::string written = vexa_test::ReadTextFile(tree_.Root() + "/records.log");
  EXPECT_NE(std::string::npos,
            written.find(" 3 vexa.test.One thread-id=" + ThreadIdText() + "|Settings in use\n"));
  EXPECT_EQ(std::string::npos, written.find("below the threshold")) << written;
}

TEST_F(LoggingWithBackendTest, LevelChangeFromTheBackendsThreadIsHonoured) {
  void* two = probe_.GetLogger("vexa.test.Two");
  void* unrelated = probe_.GetLogger("vexa.test.Unrelated");
  ASSERT_FALSE(probe_.LoggerEnabled(two, 1));
  // SetLevel returns how many loggers it changed: 1 here, and the unrelated logger keeps 4.
  EXPECT_EQ(1, capture_->SetLevel("vexa.test.Two", 1));
  EXPECT_TRUE(probe_.LoggerEnabled(two, 1));
  EXPECT_EQ(4u, probe_.LoggerLevel(unrelated));
  // A name never asked for has no logger yet, so the count is 0 and nothing else changes.
  EXPECT_EQ(0, capture_->SetLevel("vexa.test.Never.Resolved", 1)) << "no logger to tell";
  EXPECT_EQ(4u, probe_.LoggerLevel(unrelated));
}

TEST_F(LoggingWithBackendTest, AfterDetachNothingIsForwardedAndNewCallersGetTheDefault) {
  void* one = probe_.GetLogger("vexa.test.One");
  // DetachAll reports one attached instance, which is the probe's.
  EXPECT_EQ(1, capture_->DetachAll());
  EXPECT_FALSE(probe_.LoggingBound());
  // A logger asked for after the detach is the default one at level 7.
  EXPECT_EQ(7u, probe_.LoggerLevel(probe_.GetLogger("vexa.test.One")));
  // The logger taken before the detach keeps its threshold of 2, so level 3 still tests as
  // enabled.
  EXPECT_TRUE(probe_.LoggerEnabled(one, 3)) << "earlier loggers keep their thresholds";
  probe_.Log(one, 5, "dropped");
  EXPECT_TRUE(capture_->Records().empty());
}

TEST_F(LoggingWithBackendTest, SuppressedThreadGetsNothingOtherThreadsStillLog) {
  void* one = probe_.GetLogger("vexa.test.One");
  // Passing false turns the logger off for this thread only. Each call returns the state before
  // it: true the first time, false once it is already off.
  EXPECT_TRUE(probe_.SetThreadSuppressed(one, false));
  EXPECT_FALSE(probe_.SetThreadSuppressed(one, false));
  for (std::uint32_t level = 1; level <= 6; ++level) EXPECT_FALSE(probe_.LoggerEnabled(one, level));
  bool otherThreadEnabled = false;
  // The other thread was never suppressed, so level 3 passes its threshold of 2 there.
  std::thread([&] { otherThreadEnabled = probe_.LoggerEnabled(one, 3); }).join();
  EXPECT_TRUE(otherThreadEnabled);
  EXPECT_FALSE(probe_.SetThreadSuppressed(one, true));
  EXPECT_TRUE(probe_.LoggerEnabled(one, 3));
}

TEST_F(LoggingWithBackendTest, ConcurrentLoggingWhileTheBackendChangesLevels) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 3; ++t) {
    loggers.emplace_back([&, t] {
      const std::string name = "vexa.test.Worker" + std::to_string(t % 2);
      // Each thread logs at least 200 times and then until stop is set, and the break caps a run
      // at just over 100000 passes.
      for (int i = 0; i < 200 || !stop; ++i) {
        void* logger = probe_.GetLogger(name.c_str());
        probe_.LogThreadRecord(logger, 5, "work");
        if (i > 100000) break;
      }
    });
  }
  // The last level set is 3, which is the value checked once the threads have stopped.
  for (std::uint32_t level : {7u, 1u, 6u, 3u}) capture_->SetLevel("vexa.test.Worker0", level);
  stop = true;
  for (auto& thread : loggers) thread.join();
  EXPECT_EQ(3u, probe_.LoggerLevel(probe_.GetLogger("vexa.test.Worker0")));
  // The level 5 records pass at least one of the thresholds set, so the capture cannot be empty.
  EXPECT_FALSE(capture_->Records().empty());
}

TEST_F(LoggingWithBackendTest, LastReleaseDestroysTheSingletonAndTheNextUseBindsAgain) {
  // Init takes a use of the library so that Deinit below is the last release, which destroys the
  // logging instance.
  probe_.Init();
  probe_.GetLogger("vexa.test.One");
  void* before = probe_.LoggingInstance();
  ASSERT_NE(nullptr, before);
  EXPECT_EQ(1, capture_->AttachedCount());
  probe_.Deinit();
  EXPECT_EQ(nullptr, probe_.LoggingInstance());
  EXPECT_EQ(0, capture_->AttachedCount()) << "destruction detaches from the back-end";
  void* one = probe_.GetLogger("vexa.test.One");
  EXPECT_EQ(1, capture_->AttachedCount());
  // The new instance reads the back-end's thresholds again, so vexa.test.One is back at 2.
  EXPECT_EQ(2u, probe_.LoggerLevel(one));
}

}  // namespace
