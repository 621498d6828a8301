// Info in a fresh process: no board context or image before the first creation, then those of
// the latest one; the first enumeration queries made from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "StandInApplet.h"
#include "grabcore.h"
#include "grabcore_sim_control.h"

namespace applet_test {
namespace {

// Checks the staged applet's Info queries in a process where nothing has been created yet. Queries
// 4144 and 4160 must first write 0. Next, eight threads each make 50 name queries through 4352 at
// the same time. Then two grabbers and two applet objects are created, and 4144 must answer the
// second object's board context while 4160 answers the image handle of the last inner-handle init
// in grabcore's call log. The board context must still be answered after both objects are freed.
// LatestInitImage reads that log.
struct EnumValue {
  const char* name;
  std::int32_t value;
};
const EnumValue kSomeValues[] = {{"FG_GRAY16", 1},     {"FG_GRAY", 3},
                                 {"Mono12", 259},      {"PULSEGEN2", 2},
                                 {"NOT_PULSEGEN3", 9}, {"VCC", 5},
                                 {"TS_SYNC_STOP", 2},  {"FG_POCXP_STATE_ADC_CHIP_ERROR", 256}};

// The image handle of the latest inner-handle init in grabcore's log.
const void* LatestInitImage() {
  // The first read with no buffer only reports how many calls are logged. The second read fills
  // the vector, and the resize keeps only the entries it actually wrote.
  std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
  calls.resize(static_cast<std::size_t>(
      GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()))));
  const void* image = nullptr;
  for (const GrabcoreSimCall& call : calls) {
    // Comparing just 13 characters also matches Fg_InitHandleSlaveAware, and because later matches
    // overwrite earlier ones, the last init of either kind wins.
    if (std::strncmp(call.function, "Fg_InitHandle", 13) == 0) image = call.image;
  }
  return image;
}

TEST(AppletInfoInAFreshProcess, LatestCreationAndFirstEnumerationQueries) {
  const StandInApplet* applet = LoadStagedApplet();
  ASSERT_NE(nullptr, applet);
  // The value starts at 1, so reading 0 afterwards proves Info wrote it.
  std::uintptr_t value = 1;
  EXPECT_EQ(0, applet->Info(4144, 0, 0, &value, nullptr));
  EXPECT_EQ(0u, value);
  value = 1;
  EXPECT_EQ(0, applet->Info(4160, 0, 0, &value, nullptr));
  EXPECT_EQ(0u, value);

  // Atomic because all eight threads increment it at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value so each thread keeps its own start offset. Everything else is shared
    // by reference, which holds because the threads are joined before the test leaves this scope.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // Threads start at different entries and cycle through the table, so all entries are
        // queried concurrently. For example, t = 3 in round 6 gives (3 + 6) % 8 = 1, which is
        // {"FG_GRAY", 3}.
        const EnumValue& entry = kSomeValues[(t + round) % std::size(kSomeValues)];
        // The name has to be passed without const to fit Info's value argument.
        if (applet->Info(4352, 0, 0, const_cast<char*>(entry.name), nullptr) != entry.value) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());

  Fg_Struct* first = Fg_Init(nullptr, 0);
  Fg_Struct* second = Fg_Init(nullptr, 0);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  std::int32_t status = 0;
  AppletObject* a = applet->Std_entry(GrabcoreSimBoardContext(first), &status, 1);
  ASSERT_NE(nullptr, a);
  AppletObject* b = applet->Std_entry(GrabcoreSimBoardContext(second), &status, 1);
  ASSERT_NE(nullptr, b);
  // Read after both creations, so this is the init made for the second object.
  const void* image = LatestInitImage();
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(0, applet->Info(4144, 0, 0, &value, nullptr));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GrabcoreSimBoardContext(second)), value);
  EXPECT_EQ(0, applet->Info(4160, 0, 0, &value, nullptr));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image), value);
  EXPECT_EQ(0, applet->Fg_FreeGrabber(&a));
  EXPECT_EQ(0, applet->Fg_FreeGrabber(&b));
  EXPECT_EQ(0, applet->Info(4144, 0, 0, &value, nullptr));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(GrabcoreSimBoardContext(second)), value)
      << "kept after the object goes";
  EXPECT_EQ(0, Fg_FreeGrabber(first));
  EXPECT_EQ(0, Fg_FreeGrabber(second));
}

}  // namespace
}  // namespace applet_test
