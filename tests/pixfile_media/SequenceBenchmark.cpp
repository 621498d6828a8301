// Recording throughput: 4096 x 3072 8-bit frames written to a sequence file on the build
// machine's disk, in shuffled rounds beside fio and dd writing the same bytes in 4,000,000-byte
// blocks to the same folder: fio on io_uring with four O_DSYNC writes in flight, each handed to
// the kernel's workers at submission (IOSQE_ASYNC), and dd with O_DSYNC, one write at a time.
// Throughputs are compared; the worst time of a single frame write is reported as a counter.
// The same frames recorded as a gray AVI, which is written without O_DSYNC, are compared with dd
// writing them one frame a block, also without it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void AviWrite(benchmark::State& state) {
  const std::string path = Scratch("bench.avi");
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameBytes));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
  for (auto _ : state) {
    AviFile* avi = nullptr;
    if (IoCreateAVIGray(&avi, path.c_str(), kWidth, kHeight, 25.0) != IO_OK) {
      state.SkipWithError("cannot create the AVI");
      break;
    }
    for (int32_t n = 0; n < kFrames; ++n) IoWriteAVIPicture(avi, n, frame.data());
    if (IoCloseAVI(avi) != IO_OK) state.SkipWithError("the recording failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kFrames * kFrameBytes);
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

void DdPlain(benchmark::State& state) {
  const std::string path = Scratch("bench.ddframes");
  External(state, path,
           "dd if=/dev/zero of='" + path + "' bs=" + std::to_string(kFrameBytes) +
               " count=" + std::to_string(kFrames) + " 2>/dev/null",
           kFrames * kFrameBytes);
}

// The run time in milliseconds of the write phase in fio's JSON report, or -1 when the report
// has none.
int64_t FioWriteRuntime(const std::string& report) {
  const size_t write = report.find("\"write\" : {");
  if (write == std::string::npos) return -1;
  const size_t runtime = report.find("\"runtime\" : ", write);
  if (runtime == std::string::npos) return -1;
  return std::strtoll(report.c_str() + runtime + std::strlen("\"runtime\" : "), nullptr, 10);
}

// fio is timed by its own report: the time from its first write to its last completion, without
// the start of the process and the laying out of the file, which take it most of a second.
void FioUring(benchmark::State& state) {
  const std::string path = Scratch("bench.fio");
  const std::string command =
      "fio --name=record --filename='" + path +
      "' --ioengine=io_uring --iodepth=4 --rw=write --sync=dsync --force_async=1 --bs=" +
      std::to_string(kBlock) + " --size=" + std::to_string(kBlocks * kBlock) +
      " --output-format=json";
  for (auto _ : state) {
    std::string report;
    if (FILE* output = popen(command.c_str(), "r")) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, output)) > 0;) report.append(chunk, n);
      if (pclose(output) != 0) report.clear();
    }
    const int64_t milliseconds = FioWriteRuntime(report);
    if (milliseconds <= 0) {
      state.SkipWithError("fio failed");
      break;
    }
    state.SetIterationTime(static_cast<double>(milliseconds) / 1e3);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kBlocks * kBlock);
}

BENCHMARK(SequenceWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(FioUring)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(DdDsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(AviWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DdPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return vexa_bench::RunInterleaved(
      argc, argv,
      {{"SequenceWrite", "FioUring", "sequence write vs fio io_uring async (MB/s)", true},
       {"SequenceWrite", "DdDsync", "sequence write vs dd dsync (MB/s)", true},
       {"AviWrite", "DdPlain", "AVI write vs dd, one frame a block (MB/s)", true}},
      9);
}
