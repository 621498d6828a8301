// Threads over the staged stand-ins: two boards opened with the applet at once, then one
// applet object used from several threads while its last error is read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "grabcore.h"
#include "kelrt_sim_control.h"

namespace {

constexpr std::int32_t kFrameCounterId = 1000000 + 0x8018;  // 32-bit read-only, 0x600D

// Each thread writes only its own slot of records, so no lock is needed, and the joins make both
// results visible before the checks; the design count must return to its starting value after both
// frees.
TEST(AppletThreadsOnStandIns, TwoBoardsOpenWithTheAppletAtOnce) {
  const std::int32_t designsBefore = KelSimOpenDesignCount();
  Fg_Struct* records[2] = {nullptr, nullptr};
  std::vector<std::thread> openers;
  for (std::uint32_t board = 0; board < 2; ++board) {
    openers.emplace_back([&records, board] { records[board] = Fg_Init("Grabmono", board); });
  }
  for (std::thread& opener : openers) opener.join();
  for (Fg_Struct* record : records) {
    ASSERT_NE(nullptr, record) << Fg_getLastErrorNumber(nullptr);
    EXPECT_EQ(0, Fg_getLastErrorNumber(record));
  }
  // Two boards opened at once must get two distinct records.
  EXPECT_NE(records[0], records[1]);
  for (Fg_Struct* record : records) EXPECT_EQ(0, Fg_FreeGrabber(record));
  EXPECT_EQ(designsBefore, KelSimOpenDesignCount());
}

TEST(AppletThreadsOnStandIns, OneObjectServesSeveralThreads) {
  // The variable is set only around Fg_Init, so only the opening sees it; the workers below expect
  // id 2000001 to answer 0.
  setenv("VEXA_ENABLE_DRA", "1", 1);
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  unsetenv("VEXA_ENABLE_DRA");
  ASSERT_NE(nullptr, record);
  const std::int32_t parameters = Fg_getNrOfParameter(record);
  // The count taken here is what every worker must still see while the others use the object.
  ASSERT_GT(parameters, 130);
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        std::uint32_t value = 1;
        if (Fg_setParameterWithType(record, 2000001, &value, 0, 2) != 0) ++unexpected;
        if (Fg_getParameterWithType(record, 2000001, &value, 0, 2) != 0) ++unexpected;
        if (Fg_getParameterWithType(record, kFrameCounterId, &value, 0, 2) != 0 ||
            value != 0x600D) {
          ++unexpected;
        }
        if (Fg_getParameterIdByName(record, "FG_WIDTH") != 100) ++unexpected;
        // An unknown name answers -2070, the only failure the workers cause, so it is the only
        // non-zero last error allowed.
        if (Fg_getParameterIdByName(record, "FG_NO_SUCH") != -2070) ++unexpected;
        if (Fg_getNrOfParameter(record) != parameters) ++unexpected;
      }
    });
  }
  // The reader polls until the workers are joined and done is set, so it covers the whole run.
  std::thread reader([&] {
    while (!done.load()) {
      const std::int32_t last = Fg_getLastErrorNumber(record);
      if (last != 0 && last != -2070) ++unexpected;
    }
  });
  for (std::thread& worker : workers) worker.join();
  done = true;
  reader.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

TEST(AppletThreadsOnStandIns, OwnParametersFromSeveralThreadsWhileTheXmlIsBuilt) {
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  ASSERT_NE(nullptr, record);
  constexpr int kRounds = 100;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> workers;
  for (std::uint32_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (int round = 0; round < kRounds; ++round) {
        // The three widths are 512, 520 and 528, all multiples of 8, so a get that sees another
        // thread's write must still divide by 8.
        const std::uint32_t width = 512 + 8 * worker;
        if (Fg_setParameterWithType(record, 100, &width, 0, 2) != 0) ++unexpected;
        std::uint32_t value = 0;
        if (Fg_getParameterWithType(record, 100, &value, 0, 2) != 0 || value % 8 != 0) {
          ++unexpected;
        }
        // The get with type 22 replaces the buffer's leading bytes with a pointer; memcpy copies
        // it out without an aligned read, and the matching free call releases it each round.
        char buffer[64] = "FG_HEIGHT";
        char* copy = nullptr;
        if (Fg_getParameterWithType(record, 24114, buffer, 0, 22) != 0) ++unexpected;
        std::memcpy(&copy, buffer, sizeof copy);
        if (Fg_freeParameterStringWithType(record, 24114, copy, 0, 22) != 0) ++unexpected;
      }
    });
  }
  // The XML is built in two calls: the first, with a null buffer, gives the size, and the second
  // fills a vector of that size.
  workers.emplace_back([&] {
    for (int round = 0; round < kRounds / 10; ++round) {
      std::uint64_t size = 0;
      if (Fg_getParameterInfoXML(record, 0, nullptr, &size) != 0) ++unexpected;
      std::vector<char> text(size);
      if (Fg_getParameterInfoXML(record, 0, text.data(), &size) != 0) ++unexpected;
    }
  });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_EQ(0, Fg_FreeGrabber(record));
}

}  // namespace
