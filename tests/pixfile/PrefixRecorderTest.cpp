// The record of what a recording's file holds whole, tested directly: writes that complete in
// any order, short and failed writes, records that fail, and the stop before a final header.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "asyncio/PrefixRecorder.h"

namespace {

using pixfile::PrefixRecorder;

constexpr uint64_t kWrite = 1000;

// What the record function was handed, and a gate that holds it while a test wants it held.
struct Records {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> values;
  bool held = false;
  int error = 0;  // what the record function answers

  int Record(uint64_t prefix) {
    std::unique_lock<std::mutex> lock(mutex);
    values.push_back(prefix);
    changed.notify_all();
    changed.wait(lock, [&] { return !held; });
    return error;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    held = false;
    changed.notify_all();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
};

std::unique_ptr<PrefixRecorder> Start(Records& records) {
  return PrefixRecorder::Start([&records](uint64_t prefix) { return records.Record(prefix); });
}

// Writes of kWrite bytes each, numbered from 0 by their place in the file, completing in the
// orders of the table: every record speaks only for bytes that completed writes cover from the
// start, whatever completed behind a gap; the last one for all of them.
TEST(PrefixRecorder, ARecordNeverPassesAWriteThatHasNotCompleted) {
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7},
      // write 1 is slow: six later writes overtake it
      {0, 2, 3, 4, 5, 6, 7, 1},
      // the first write of the file comes last
      {7, 6, 5, 4, 3, 2, 1, 0},
      {3, 0, 5, 1, 7, 2, 6, 4},
  };
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    Records records;
    auto recorder = Start(records);
    ASSERT_TRUE(recorder);
    std::vector<bool> done(order.size(), false);
    std::vector<uint64_t> wholes;  // every prefix that completed writes covered, in turn
    for (int write : order) {
      done[write] = true;
      uint64_t whole = 0;
      while (whole / kWrite < done.size() && done[whole / kWrite]) whole += kWrite;
      wholes.push_back(whole);
      recorder->Completed(write * kWrite, kWrite);
      // Time for the recorder to write whatever it would write now.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> lock(records.mutex);
      for (uint64_t value : records.values) EXPECT_LE(value, whole);
    }
    EXPECT_TRUE(recorder->WaitRecorded(order.size() * kWrite));
    recorder->Stop();
    EXPECT_EQ(records.values.back(), order.size() * kWrite);
    EXPECT_TRUE(std::is_sorted(records.values.begin(), records.values.end()));
    for (uint64_t value : records.values) {
      EXPECT_NE(std::find(wholes.begin(), wholes.end(), value), wholes.end()) << value;
    }
  }
}

// A write that stopped short, or failed, ends what can ever be recorded where its bytes end:
// writes behind it that completed whole do not count.
TEST(PrefixRecorder, AShortOrFailedWriteEndsTheRecordWhereItStopped) {
  struct Case {
    const char* name;
    int64_t secondResult;  // what write 1 of three answered
    uint64_t recorded;
  };
  const Case cases[] = {{"short", 400, kWrite + 400}, {"failed", -EIO, kWrite}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records records;
    auto recorder = Start(records);
    ASSERT_TRUE(recorder);
    recorder->Completed(2 * kWrite, kWrite);
    recorder->Completed(0, kWrite);
    recorder->Completed(kWrite, c.secondResult);
    EXPECT_TRUE(recorder->WaitRecorded(c.recorded));
    recorder->Stop();
    EXPECT_EQ(records.values.back(), c.recorded);
    EXPECT_FALSE(recorder->WaitRecorded(c.recorded + 1));
  }
}

// A record that cannot be written is kept as the recorder's error; whoever waits is told at
// once, and no record is tried after it.
TEST(PrefixRecorder, AFailedRecordIsTheErrorAndEndsTheRecords) {
  Records records;
  records.error = ENOSPC;
  auto recorder = Start(records);
  ASSERT_TRUE(recorder);
  recorder->Completed(0, kWrite);
  EXPECT_FALSE(recorder->WaitRecorded(kWrite));
  EXPECT_EQ(recorder->Error(), ENOSPC);
  recorder->Completed(kWrite, kWrite);
  recorder->Stop();
  EXPECT_EQ(records.values, std::vector<uint64_t>{kWrite});
}

// Stop waits for the record being written and lets none start after it: a final header written
// after Stop is the last word.
TEST(PrefixRecorder, StopWaitsForTheRecordInProgressAndEndsTheRecords) {
  Records records;
  records.held = true;
  auto recorder = Start(records);
  ASSERT_TRUE(recorder);
  recorder->Completed(0, kWrite);
  {
    std::unique_lock<std::mutex> lock(records.mutex);
    records.changed.wait(lock, [&] { return !records.values.empty(); });
  }
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    recorder->Stop();
    stopped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped);
  records.Release();
  stopper.join();
  EXPECT_TRUE(stopped);
  recorder->Completed(kWrite, kWrite);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(records.Count(), 1u);
  EXPECT_FALSE(recorder->WaitRecorded(2 * kWrite));
}

// Completions from several threads at once, as the writer threads and the io_uring reaper give
// them: the recorder ends with all of them, and its records only grow.
TEST(PrefixRecorder, CompletionsFromManyThreadsEndWithEverything) {
  constexpr int kThreads = 4;
  constexpr int kWritesEach = 500;
  Records records;
  auto recorder = Start(records);
  ASSERT_TRUE(recorder);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int n = kWritesEach - 1; n >= 0; --n) {
        recorder->Completed(static_cast<uint64_t>(n * kThreads + t) * kWrite, kWrite);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_TRUE(recorder->WaitRecorded(uint64_t{kThreads} * kWritesEach * kWrite));
  recorder->Stop();
  EXPECT_TRUE(std::is_sorted(records.values.begin(), records.values.end()));
}

}  // namespace
