// Recording throughput: 4096 x 3072 8-bit frames written to a sequence file on the build
// machine's disk, in shuffled rounds beside fio (io_uring, four O_DSYNC writes in flight) and dd
// (O_DSYNC) writing the same bytes in 4,000,000-byte blocks. The worst time of a single frame
// write is reported as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterleavedRun.h"
#include "pixfile/pixfilert.h"

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;
constexpr int32_t kFrames = 48;
constexpr int64_t kFrameBytes = int64_t{kWidth} * kHeight;
constexpr int64_t kBlock = 4000000;

std::string Scratch(const char* name) {
  const char* folder = std::getenv("VEXA_BENCH_DIR");
  return std::string(folder != nullptr ? folder : ".") + "/" + name + "." +
         std::to_string(getpid());
}

void SequenceWrite(benchmark::State& state) {
  const std::string path = Scratch("bench.rsd");
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameBytes));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
  double worst = 0;
  for (auto _ : state) {
    SequenceFile* seq = nullptr;
    if (IoCreateSeq(&seq, path.c_str(), kWidth, kHeight, 8, 1) != IO_OK) {
      state.SkipWithError("cannot create the sequence");
      break;
    }
    for (int32_t n = 0; n < kFrames; ++n) {
      const auto start = std::chrono::steady_clock::now();
      IoWriteSeqPicture(seq, n, frame.data());
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      worst = std::max(worst, took.count());
    }
    if (IoCloseSeq(seq) != IO_OK) state.SkipWithError("the recording failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * kFrameBytes);
  state.counters["worst_write_ms"] = worst;
}

// Runs a command writing the recording's bytes to a scratch file once per iteration.
void External(benchmark::State& state, const std::string& path, const std::string& command,
              int64_t bytes) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("the command failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * bytes);
}

constexpr int64_t kBlocks = (kFrames * kFrameBytes + kBlock - 1) / kBlock;

void DdDsync(benchmark::State& state) {
  const std::string path = Scratch("bench.dd");
  External(state, path,
           "dd if=/dev/zero of='" + path + "' bs=" + std::to_string(kBlock) +
               " count=" + std::to_string(kBlocks) + " oflag=dsync 2>/dev/null",
           kBlocks * kBlock);
}

void FioUring(benchmark::State& state) {
  const std::string path = Scratch("bench.fio");
  External(state, path,
           "fio --name=record --filename='" + path +
               "' --ioengine=io_uring --iodepth=4 --rw=write --sync=dsync --bs=" +
               std::to_string(kBlock) + " --size=" + std::to_string(kBlocks * kBlock) +
               " --output=/dev/null",
           kBlocks * kBlock);
}

BENCHMARK(SequenceWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(FioUring)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DdDsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return vexa_bench::RunInterleaved(
      argc, argv,
      {{"SequenceWrite", "FioUring", "sequence write vs fio io_uring"},
       {"SequenceWrite", "DdDsync", "sequence write vs dd dsync"}},
      5);
}
