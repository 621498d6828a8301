// The ring of write buffers in the build with the address sanitizer: writing past a buffer's end,
// into the bytes before the next buffer, is reported as an overrun.
#include <gtest/gtest.h>

#include <cstdint>

#include "asyncio/WriteBuffers.h"

namespace {

constexpr uint32_t kSize = 4000000;  // a recording's buffers: not a whole number of pages

TEST(WriteBuffers, WritingPastABufferIsReportedAsAnOverrun) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "only a build with the address sanitizer reports overruns";
#else
  const auto buffers = pixfile::WriteBuffers::Make(2, kSize);
  ASSERT_TRUE(buffers);
  volatile uint8_t* first = buffers->Buffer(0);
  volatile uint8_t* second = buffers->Buffer(1);
  first[kSize - 1] = 1;
  second[0] = 1;
  second[kSize - 1] = 1;
  EXPECT_DEATH(first[kSize] = 1, "use-after-poison");
  EXPECT_DEATH(second[kSize] = 1, "use-after-poison");
#endif
}

// The memory of a ring that was released is addressable again when it is mapped anew.
TEST(WriteBuffers, ARingMappedAfterAnotherStartsUnpoisoned) {
  uint8_t* before = nullptr;
  {
    const auto buffers = pixfile::WriteBuffers::Make(2, kSize);
    ASSERT_TRUE(buffers);
    before = buffers->Buffer(0);
  }
  const auto again = pixfile::WriteBuffers::Make(1, 2 * kSize);
  ASSERT_TRUE(again);
  if (again->Buffer(0) != before) GTEST_SKIP() << "the kernel placed the new ring elsewhere";
  volatile uint8_t* bytes = again->Buffer(0);
  for (uint32_t at = kSize; at < 2 * kSize; at += 4096) bytes[at] = 1;
}

}  // namespace
