// The logging-library front over the logrelay-vexa stand-in and fakes of it, each test in its
// own temporary installation tree with its own copy of the front.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "logrelay_vexa/logrelay_vexa.h"
#include "vexa_log.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

// The front's own return codes as these tests expect them, with 0 for success; -1 is not among
// them, since describe(-1) gives "Unknown Error." and GetMode(nullptr) passes -1 through from the
// library.
constexpr int32_t kNotBound = -2;
constexpr int32_t kAlreadyBound = -3;
constexpr int32_t kEntryMissing = -4;

// A copy of the front in a fresh installation tree with the logging back-end beside it.
class FrontInTree {
 public:
  // logRelay: the path of the library to install as bin/liblogrelay-vexa.so, or empty for none.
  explicit FrontInTree(const std::string& logRelay) {
    // The dispatcher is staged into bin, where the logging library is installed; LogCapture later
    // attaches to it through DispatcherPath.
    tree_.StageFromBuild("lib/libvexa_log.so");
    tree_.StageFromBuild("bin/liblogrelay-dispatcher.so");
    // An empty path leaves bin without a logging library, so InitLibrary fails until
    // InstallLogRelay copies one in later.
    if (!logRelay.empty()) InstallLogRelay(logRelay);
  }

  void InstallLogRelay(const std::string& path) { tree_.CopyInto(path, "bin/liblogrelay-vexa.so"); }

  // Loads the front (once).
  void* Front() {
    // The handle is cached, so every FRONT lookup on this tree reaches the same loaded copy and
    // sees the binding made by an earlier call such as InitLibrary; the class never calls dlclose.
    if (front_ == nullptr) {
      // RTLD_LOCAL keeps this copy's symbols out of the global namespace, so fronts from different
      // trees loaded in one process, as in MissingFunctionsOfTheLoggingLibrary, stay separate.
      front_ = dlopen((tree_.Lib() + "/libvexa_log.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      EXPECT_NE(nullptr, front_) << dlerror();
    }
    return front_;
  }

  // A symbol of the installed logging library, once the front has loaded it.
  void* LogRelaySymbol(const char* name) const {
    // RTLD_NOLOAD yields a handle only when the library is already in the process, i.e. after the
    // front has loaded it; otherwise the lookup gives null, which Counters and FakeCount turn into
    // -1.
    void* module = dlopen((tree_.Bin() + "/liblogrelay-vexa.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    return module == nullptr ? nullptr : dlsym(module, name);
  }

  std::string DispatcherPath() const { return tree_.Bin() + "/liblogrelay-dispatcher.so"; }

 private:
  vexa_test::InstallTree tree_;
  void* front_ = nullptr;
};

// Looks up a front function in this tree's own copy by its stringized name and casts it to the
// type of the vexa_log.h declaration, so FRONT(tree, VexaLog_SetMode)(1) is a typed call; the
// first use loads the front.
#define FRONT(tree, name) reinterpret_cast<decltype(&name)>(dlsym((tree).Front(), #name))

// Libraries installed as bin/liblogrelay-vexa.so: the kStandIn build output, and two test fakes
// each lacking one entry point that the front looks up.
const std::string kStandIn = vexa_test::StageDir() + "/bin/liblogrelay-vexa.so";
const std::string kWithoutGetMode =
    vexa_test::TestLibraryDir() + "/libvexa_test_fake_logrelay_nogetmode.so";
const std::string kWithoutDeinit =
    vexa_test::TestLibraryDir() + "/libvexa_test_fake_logrelay_nodeinit.so";

// Reads the init and deinit counts from inside the library the front loaded; {-1, -1} when it is
// not loaded or lacks the symbol, so a failed lookup never matches an expected count such as 1.
LogRelayVexaCounters Counters(const FrontInTree& tree) {
  auto counters = reinterpret_cast<decltype(&logrelay_vexa_control_counters)>(
      tree.LogRelaySymbol("logrelay_vexa_control_counters"));
  return counters == nullptr ? LogRelayVexaCounters{-1, -1} : counters();
}

struct ReceivedMessage {
  uint32_t level = 0;
  std::string loggerName;
  std::string text;
};

// Callback registered through the front; context is the test's ReceivedMessage, overwritten by
// each delivery, so only the last message is kept.
void Receive(uint32_t level, const char* loggerName, const char* text, void* context) {
  *static_cast<ReceivedMessage*>(context) = ReceivedMessage{level, loggerName, text};
}

TEST(LogFront, DescribesItsCodesWithoutBinding) {
  FrontInTree tree(kStandIn);
  const auto describe = FRONT(tree, VexaLog_GetErrorDescription);
  EXPECT_STREQ("Logging library not bound", describe(kNotBound));
  EXPECT_STREQ("Logging library already bound", describe(kAlreadyBound));
  EXPECT_STREQ("Function missing in the logging library", describe(kEntryMissing));
  EXPECT_STREQ("No error", describe(0));
  EXPECT_STREQ("Unknown Error.", describe(-1));
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_SetMode)(1));  // describing bound nothing
}

TEST(LogFront, BindsForwardsAndReleasesTheLoggingLibrary) {
  FrontInTree tree(kStandIn);
  uint32_t mode = 0;
  // Before InitLibrary every forwarded call, FreeLibrary included, answers kNotBound.
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_FreeLibrary)());
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_GetMode)(&mode));
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_SetMode)(1));
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_RegisterLogMsgCallback)(nullptr, nullptr));

  // A second InitLibrary is refused with kAlreadyBound and does not initialise the library again,
  // which initCalls staying at 1 confirms.
  ASSERT_EQ(0, FRONT(tree, VexaLog_InitLibrary)());
  EXPECT_EQ(kAlreadyBound, FRONT(tree, VexaLog_InitLibrary)());
  EXPECT_EQ(1, Counters(tree).initCalls);

  // SetMode is forwarded and GetMode returns the same value, so both reach the library.
  EXPECT_EQ(0, FRONT(tree, VexaLog_SetMode)(0x15));
  EXPECT_EQ(0, FRONT(tree, VexaLog_GetMode)(&mode));
  EXPECT_EQ(0x15u, mode);
  EXPECT_EQ(-1, FRONT(tree, VexaLog_GetMode)(nullptr));  // the library's own answer

  ReceivedMessage received;
  EXPECT_EQ(0, FRONT(tree, VexaLog_RegisterLogMsgCallback)(&Receive, &received));
  // emit lives in the library, not the front; it makes the library deliver a message, which must
  // arrive at Receive with level, logger name and text intact through the callback registered via
  // the front.
  auto emit = reinterpret_cast<decltype(&logrelay_vexa_control_emit)>(
      tree.LogRelaySymbol("logrelay_vexa_control_emit"));
  ASSERT_NE(nullptr, emit);
  EXPECT_EQ(1, emit(4, "app.camera", "frame lost"));
  EXPECT_EQ(4u, received.level);
  EXPECT_EQ("app.camera", received.loggerName);
  EXPECT_EQ("frame lost", received.text);

  // FreeLibrary runs the library's deinit once and unbinds; afterwards calls answer kNotBound
  // again, a second FreeLibrary included.
  EXPECT_EQ(0, FRONT(tree, VexaLog_FreeLibrary)());
  EXPECT_EQ(1, Counters(tree).deinitCalls);
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_GetMode)(&mode));
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_FreeLibrary)());

  // A new initialisation binds and initialises the library again.
  EXPECT_EQ(0, FRONT(tree, VexaLog_InitLibrary)());
  // initCalls keeps counting across bindings, so it reads 2 after the second InitLibrary.
  EXPECT_EQ(2, Counters(tree).initCalls);
  EXPECT_EQ(0, FRONT(tree, VexaLog_FreeLibrary)());
}

TEST(LogFront, MissingLoggingLibraryIsLookedForAgainAtTheNextInitialisation) {
  FrontInTree tree("");
  // Both attempts fail with kNotBound, so a failed search is not remembered; once the library is
  // installed the next InitLibrary finds it.
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_InitLibrary)());
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_InitLibrary)());
  EXPECT_EQ(kNotBound, FRONT(tree, VexaLog_FreeLibrary)());

  tree.InstallLogRelay(kStandIn);
  ASSERT_EQ(0, FRONT(tree, VexaLog_InitLibrary)());
  EXPECT_EQ(1, Counters(tree).initCalls);
  EXPECT_EQ(0, FRONT(tree, VexaLog_FreeLibrary)());
  EXPECT_EQ(1, Counters(tree).deinitCalls);
}

// Reads an int counter exported by a fake, or -1 when the fake is not loaded or lacks that
// counter.
int FakeCount(const FrontInTree& tree, const char* counter) {
  auto count = reinterpret_cast<int (*)()>(tree.LogRelaySymbol(counter));
  return count == nullptr ? -1 : count();
}

TEST(LogFront, MissingFunctionsOfTheLoggingLibrary) {
  FrontInTree withoutGetMode(kWithoutGetMode);
  ASSERT_EQ(0, FRONT(withoutGetMode, VexaLog_InitLibrary)());
  uint32_t mode = 0;
  // Only the missing entry gives kEntryMissing; the fake's other functions still forward, and its
  // nonzero SetMode answer does not stop RegisterLogMsgCallback and FreeLibrary from succeeding.
  EXPECT_EQ(kEntryMissing, FRONT(withoutGetMode, VexaLog_GetMode)(&mode));
  EXPECT_EQ(8, FRONT(withoutGetMode, VexaLog_SetMode)(7));  // the fake's answer, unchanged
  EXPECT_EQ(0, FRONT(withoutGetMode, VexaLog_RegisterLogMsgCallback)(nullptr, nullptr));
  EXPECT_EQ(0, FRONT(withoutGetMode, VexaLog_FreeLibrary)());
  // Counts of 1 show the front called this fake's init at InitLibrary and its deinit at
  // FreeLibrary.
  EXPECT_EQ(1, FakeCount(withoutGetMode, "FakeLogRelay_InitCalls"));
  EXPECT_EQ(1, FakeCount(withoutGetMode, "FakeLogRelay_DeinitCalls"));

  // A library with VexaLogInit but no VexaLogDeinit is used without either.
  FrontInTree withoutDeinit(kWithoutDeinit);
  ASSERT_EQ(0, FRONT(withoutDeinit, VexaLog_InitLibrary)());
  EXPECT_EQ(0, FRONT(withoutDeinit, VexaLog_GetMode)(&mode));
  EXPECT_EQ(42u, mode);
  EXPECT_EQ(0, FRONT(withoutDeinit, VexaLog_FreeLibrary)());
  // An InitCalls of 0 after a successful InitLibrary confirms the fake's init was never run,
  // though GetMode was still forwarded.
  EXPECT_EQ(0, FakeCount(withoutDeinit, "FakeLogRelay_InitCalls"));
}

TEST(LogFront, StartRecordIsWrittenOnlyAtThreshold3OrLower) {
  // Thresholds 3 and 4 sit on either side of the start record's level 3: at 3 exactly one record
  // is captured, at 4 none; each pass builds a fresh tree so the record is written anew.
  for (uint32_t threshold : {3u, 4u}) {
    SCOPED_TRACE(threshold);
    FrontInTree tree(kStandIn);
    // The capture is attached before InitLibrary because the start record is written during
    // initialisation.
    vexa_test::LogCapture capture(tree.DispatcherPath());
    capture.SetLevel("vexa.log.VexaLog", threshold);
    ASSERT_EQ(0, FRONT(tree, VexaLog_InitLibrary)());
    int written = 0;
    for (const vexa_test::CapturedRecord& record : capture.Records()) {
      if (record.loggerName != "vexa.log.VexaLog") continue;
      ++written;
      EXPECT_EQ(3u, record.level);
      // rfind with position 0 is a prefix test, giving 0 only when the text starts with
      // "thread-id="; the ASSERT_GE below keeps substr from throwing on a short text.
      EXPECT_EQ(0u, record.text.rfind("thread-id=", 0)) << record.text;
      const std::string tail = "|Initializing VexaLog library.";
      ASSERT_GE(record.text.size(), tail.size());
      EXPECT_EQ(tail, record.text.substr(record.text.size() - tail.size()));
    }
    EXPECT_EQ(threshold <= 3 ? 1 : 0, written);
    EXPECT_EQ(0, FRONT(tree, VexaLog_FreeLibrary)());
  }
}

TEST(LogFront, ConcurrentInitialisationsBindOnceAndHoldOneCount) {
  FrontInTree tree(kStandIn);
  auto init = FRONT(tree, VexaLog_InitLibrary);
  int32_t results[2] = {};
  std::thread first([&] { results[0] = init(); });
  std::thread second([&] { results[1] = init(); });
  first.join();
  second.join();
  // One success and one refusal sum to 0 + -3; two successes would give 0 and two refusals -6.
  EXPECT_EQ(kAlreadyBound, results[0] + results[1]);  // one 0, one -3
  // A single init call shows the racing calls bound the library only once.
  EXPECT_EQ(1, Counters(tree).initCalls);
  EXPECT_EQ(0, FRONT(tree, VexaLog_FreeLibrary)());
  EXPECT_EQ(1, Counters(tree).deinitCalls);  // the one count was the last
}

}  // namespace
