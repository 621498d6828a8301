// Creating and freeing handles from several threads at once, with tracing on: every count taken
// is given back, every call writes its two records, and the library ends released.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/BmpBuilder.h"
#include "support/PixfileTestSupport.h"

namespace {

TEST(LibraryThreads, OverlappingFirstCallsAndLastReleases) {
  pixfile_test::RecordCapture capture;
  capture.SetLevel(1);
  pixfile_test::TempDir dir;
  const std::string path = dir / "a.bmp";
  pixfile_test::WriteBytes(path, pixfile_test::BmpBuilder::SmallGray().Build());

  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&path] {
      for (int round = 0; round < kRounds; ++round) {
        unsigned char* data = nullptr;
        int32_t width = 0, height = 0, bits = 0;
        BmpImage* image = IoReadBmp(path.c_str(), &data, &width, &height, &bits);
        EXPECT_NE(nullptr, image);
        EXPECT_EQ(IO_OK, IoCloseBmp(image));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, capture.AttachedCount());
  size_t traces = 0;
  for (const auto& record : capture.Records()) traces += record.level == 1;
  // Records written while a thread's logger was bound reach the back-end: each call writes an
  // Entering and a Leaving record.
  EXPECT_EQ(size_t{4} * kThreads * kRounds, traces);
  capture.SetLevel(7);
}

}  // namespace
