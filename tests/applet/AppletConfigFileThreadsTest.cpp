// Saves and loads of one applet object on several threads while other threads get and set its
// parameters (ThreadSanitizer build).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFileTestSupport.h"
#include "vexa_test/SavesBesideLoads.h"

namespace applet_test {
namespace {

// A board whose applet holds settings of every kind, saved to one file.
class AppletConfigFileThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = Fg_Init("Grabmono", 0);
    ASSERT_NE(nullptr, record_) << Fg_getLastErrorNumber(nullptr);
    ApplyAll(record_, SavedSettings());
    ApplyAll(record_, SimulatorSettings(0));
    ASSERT_EQ(0, Fg_saveConfig(record_, saved_.c_str()));
  }
  void TearDown() override {
    if (record_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(record_));
    }
  }

  Fg_Struct* record_ = nullptr;
  vexa_test::TemporaryFolder folder_{"grabmono-config-threads"};
  const std::string saved_ = folder_ / "saved.mcf";
};

TEST_F(AppletConfigFileThreads, SavesAndLoadsRunBesideGetsAndSets) {
  Fg_Struct* const record = record_;

  constexpr int kRounds = 20;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int saver = 0; saver < 2; ++saver) {
    threads.emplace_back([&, saver] {
      const std::string own = folder_ / ("thread" + std::to_string(saver) + ".mcf");
      for (int round = 0; round < kRounds; ++round) {
        if (Fg_saveConfig(record, own.c_str()) != 0) ++unexpected;
        if (Fg_loadConfig(record, saved_.c_str()) != 0) ++unexpected;
      }
    });
  }
  for (int setter = 0; setter < 2; ++setter) {
    threads.emplace_back([&, setter] {
      for (int round = 0; round < kRounds * 5; ++round) {
        std::uint32_t pattern = 1 + static_cast<std::uint32_t>(round + setter) % 3;
        if (Fg_setParameterWithType(record, 200326, &pattern, 0, 2) != 0) ++unexpected;
        std::uint32_t timeout = 1000 + static_cast<std::uint32_t>(round);
        if (Fg_setParameterWithType(record, 600, &timeout, 0, 2) != 0) ++unexpected;
        std::uint32_t width = 0;
        if (Fg_getParameterWithType(record, 100, &width, 0, 2) != 0 || width != 2048) {
          ++unexpected;
        }
        double rate = 0;
        if (Fg_getParameterWithType(record, 200352, &rate, 0, 5) != 0) ++unexpected;
        // The trigger system: its input polarity, a pulse width and the generator's rate.
        std::uint32_t polarity = static_cast<std::uint32_t>(round + setter) % 2;
        if (Fg_setParameterWithType(record, 8116, &polarity, 0, 2) != 0) ++unexpected;
        double pulseWidth = 4.0 + (round + setter) % 3;
        if (Fg_setParameterWithType(record, 300223, &pulseWidth, 0, 5) != 0) ++unexpected;
        double triggerRate = 0;
        if (Fg_getParameterWithType(record, 90, &triggerRate, 0, 5) != 0) ++unexpected;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, unexpected.load());
}

// Two threads save one file while a third loads it over and over: a save replaces the file
// whole or starts again where the other save replaced it first, so every load reads one whole
// text and every save and load answers 0.
TEST_F(AppletConfigFileThreads, TwoSavesOfOneFileAndItsLoadAllSucceed) {
  Fg_Struct* const record = record_;
  const std::string& saved = saved_;

  const vexa_test::SavesBesideLoads counts = vexa_test::RunTwoSaversBesideALoader(
      150, [&](int) { return Fg_saveConfig(record, saved.c_str()) == 0; },
      [&] { return Fg_loadConfig(record, saved.c_str()) == 0; });
  EXPECT_EQ(0, counts.failedSaves);
  EXPECT_EQ(0, counts.failedLoads) << "of " << counts.loads << " loads";
  EXPECT_EQ(std::vector<std::string>{"saved.mcf"}, vexa_test::FolderEntries(folder_.Path()));
}

}  // namespace
}  // namespace applet_test
