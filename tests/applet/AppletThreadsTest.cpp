// One applet object used from several threads at once: operator-id and register gets and sets
// and the look-ups, with the last error read meanwhile (run under ThreadSanitizer too).
#include <atomic>
#include <thread>
#include <vector>

#include "AppletExportDeclarations.h"
#include "AppletFixture.h"

namespace applet_test {
namespace {

using AppletThreads = AppletFixture;

TEST_F(AppletThreads, GetsSetsAndLookUpsRunConcurrently) {
  setenv("VEXA_ENABLE_DRA", "1", 1);
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  // The registry gives the design's DMA index 0 its process.
  object_->buildParameterRegistry();
  unsetenv("VEXA_ENABLE_DRA");
  AppletObject* word = reinterpret_cast<AppletObject*>(object_.release());
  fake_.calls.clear();

  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&, worker] {
      for (int round = 0; round < kRounds; ++round) {
        std::uint32_t value = static_cast<std::uint32_t>(round);
        const std::int32_t id = 2000001 + worker;
        if (Fg_setParameterWithType(&word, id, &value, 0, 2) != 0) ++unexpected;
        if (Fg_getParameterWithType(&word, id, &value, 0, 2) != 0) ++unexpected;
        // The register service is absent from this board context: the shim answers -2130.
        if (Fg_getParameterWithType(&word, 1000016, &value, 0, 2) != -2130) ++unexpected;
        if (Fg_setParameterWithType(&word, 1000016, &value, 0, 2) != -2130) ++unexpected;
        if (Fg_getParameterIdByName(&word, "FG_WIDTH") != 100) ++unexpected;
        if (Fg_getParameterIdByName(&word, "FG_WIDHT") != -2070) ++unexpected;
        if (Fg_getEventName(&word, 1) != nullptr) ++unexpected;
        Fg_getNrOfParameter(&word);
      }
    });
  }
  std::thread reader([&] {
    while (!done.load()) {
      const std::int32_t last = Fg_getLastErrorNumber(&word);
      if (last != 0 && last != -2130 && last != -2070) ++unexpected;
    }
  });
  for (std::thread& worker : workers) worker.join();
  done = true;
  reader.join();
  EXPECT_EQ(0, unexpected.load());
  EXPECT_EQ(4u * kRounds * 2, fake_.calls.size());
  EXPECT_EQ(0, Fg_FreeGrabber(&word));
}

}  // namespace
}  // namespace applet_test
