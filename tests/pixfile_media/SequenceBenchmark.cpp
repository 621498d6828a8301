// Recording throughput: 4096 x 3072 8-bit frames written to a sequence file on the build
// machine's disk, in shuffled rounds beside fio and dd writing the same bytes in 4,000,000-byte
// blocks to the same folder: fio on io_uring with four O_DSYNC writes in flight, each handed to
// the kernel's workers at submission (IOSQE_ASYNC), and dd with O_DSYNC, one write at a time.
// Throughputs are compared; the worst time of a single frame write is reported as a counter.
// The same frames recorded as a gray AVI, which is written without O_DSYNC, are compared with dd
// writing them one frame a block, also without it; small AVI frames (64 x 48) with one plain write
// of each frame. The opening of a recording of 200,000 records cut short (its header still marks
// it unfinished) is compared with the opening of the same recording closed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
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

// Records `frames` copies of frame as an 8-bit AVI of width x height into a scratch file once
// per iteration.
void RecordAvi(benchmark::State& state, const char* name, int32_t width, int32_t height,
               int32_t frames, const std::vector<uint8_t>& frame) {
  const std::string path = Scratch(name);
  for (auto _ : state) {
    AviFile* avi = nullptr;
    if (IoCreateAVIGray(&avi, path.c_str(), width, height, 25.0) != IO_OK) {
      state.SkipWithError("cannot create the AVI");
      break;
    }
    for (int32_t n = 0; n < frames; ++n) IoWriteAVIPicture(avi, n, frame.data());
    if (IoCloseAVI(avi) != IO_OK) state.SkipWithError("the recording failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * frames * static_cast<int64_t>(frame.size()));
}

void AviWrite(benchmark::State& state) {
  std::vector<uint8_t> frame(static_cast<size_t>(kFrameBytes));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
  RecordAvi(state, "bench.avi", kWidth, kHeight, kFrames, frame);
}

constexpr int32_t kSmallWidth = 64;
constexpr int32_t kSmallHeight = 48;
constexpr int32_t kSmallFrames = 4000;
constexpr int64_t kSmallBytes = int64_t{kSmallWidth} * kSmallHeight;

void AviSmallFrames(benchmark::State& state) {
  const std::vector<uint8_t> frame(static_cast<size_t>(kSmallBytes), 0x5A);
  RecordAvi(state, "small.avi", kSmallWidth, kSmallHeight, kSmallFrames, frame);
}

// The floor of small frames: a file created and each frame written with one plain write.
void PlainSmallFrames(benchmark::State& state) {
  const std::string path = Scratch("small.raw");
  const std::vector<uint8_t> frame(static_cast<size_t>(kSmallBytes), 0x5A);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (int32_t n = 0; ok && n < kSmallFrames; ++n) {
      ok = write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    }
    if (fd >= 0) close(fd);
    if (!ok) state.SkipWithError("the write failed");
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * kSmallFrames * kSmallBytes);
}

constexpr int32_t kOpenRecords = 200000;

// A recording of kOpenRecords pictures of 8 x 8 bytes, closed, and the same file as a recording
// cut short leaves it: the header still marks it unfinished and counts what its writer knew to
// be whole, here every record. Made once, removed at the end.
struct OpenFiles {
  std::string closed = Scratch("open-closed.rsd");
  std::string unfinished = Scratch("open-unfinished.rsd");
  bool made = false;

  OpenFiles() {
    SequenceFile* seq = nullptr;
    if (IoCreateSeq(&seq, closed.c_str(), 8, 8, 8, 1) != IO_OK) return;
    const std::vector<uint8_t> picture(64, 7);
    for (int32_t n = 0; n < kOpenRecords; ++n) IoWriteSeqPicture(seq, n, picture.data());
    if (IoCloseSeq(seq) != IO_OK) return;
    const std::string copy = "cp '" + closed + "' '" + unfinished + "'";
    if (std::system(copy.c_str()) != 0) return;
    const int fd = open(unfinished.c_str(), O_WRONLY | O_CLOEXEC);
    const uint32_t unfinishedMark = 0x21434552;  // header word 6 until the close
    made = fd >= 0 && pwrite(fd, &unfinishedMark, sizeof unfinishedMark, 24) == 4;
    if (fd >= 0) close(fd);
  }
  ~OpenFiles() {
    std::remove(closed.c_str());
    std::remove(unfinished.c_str());
  }
};

const OpenFiles& Files() {
  static const OpenFiles files;
  return files;
}

void Open(benchmark::State& state, const std::string& path) {
  if (!Files().made) {
    state.SkipWithError("cannot make the recordings");
    return;
  }
  for (auto _ : state) {
    SequenceFile* seq = nullptr;
    int32_t width = 0, height = 0, bits = 0, images = 0, lost = 0;
    if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) != IO_OK) {
      state.SkipWithError("cannot open the recording");
      break;
    }
    IoGetSeqInfo(seq, &images, &lost);
    IoCloseSeq(seq);
    if (images != kOpenRecords) state.SkipWithError("the recording counts other pictures");
  }
}

void OpenUnfinished(benchmark::State& state) {
  Open(state, Files().unfinished);
}

void OpenClosed(benchmark::State& state) {
  Open(state, Files().closed);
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
BENCHMARK(AviSmallFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(PlainSmallFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(OpenUnfinished)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);
BENCHMARK(OpenClosed)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  return vexa_bench::RunInterleaved(
      argc, argv,
      {{"SequenceWrite", "FioUring", "sequence write vs fio io_uring async (MB/s)", true},
       {"SequenceWrite", "DdDsync", "sequence write vs dd dsync (MB/s)", true},
       {"AviWrite", "DdPlain", "AVI write vs dd, one frame a block (MB/s)", true},
       {"AviSmallFrames", "PlainSmallFrames", "AVI 64 x 48 frames vs one write each (MB/s)", true},
       {"OpenUnfinished", "OpenClosed", "open 200,000 records: cut short vs closed"}},
      9);
}
