// Configuration-file loads through the board record, each beside one read of the same bytes: the
// applet's own file, and the same file with 1 MB of lines that no key looks for between its header
// and its parameter section, which every look-up of a key passes. Then a cached get
// on the benchmark's thread while another thread loads a file again and again: the file is read
// and checked before the parameter lock is taken, so a get waits at most for values being
// applied, never for the file. Beside loads of a 1 MB file that lacks its last key (nothing is
// applied) a get takes as long as alone; beside loads of the 1 MB file no longer than beside loads
// of the applet's own file, which apply the same values.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "InterleavedRun.h"
#include "grabcore.h"

namespace {

constexpr std::int32_t kWidthId = 100;
constexpr std::size_t kPaddingBytes = 1 << 20;

struct Board {
  Board() {
    setenv("VEXA_SIM_BOARDS", GRABMONO_BENCH_BOARDS, 1);
    record = Fg_Init("Grabmono", 0);
    char pattern[] = "/tmp/grabmono-config-bench-XXXXXX";
    if (record == nullptr || mkdtemp(pattern) == nullptr) return;
    folder = pattern;
    ownFile = folder + "/own.mcf";
    largeFile = folder + "/large.mcf";
    unfitFile = folder + "/unfit.mcf";
    if (Fg_saveConfig(record, ownFile.c_str()) != 0) return;
    // The saved file with lines of 64 bytes that no key looks for before its parameter section.
    std::string text = ReadWhole(ownFile);
    const std::size_t section = text.find("\r\n[Port A]");
    if (section == std::string::npos) return;
    std::string padding;
    while (padding.size() < kPaddingBytes) padding += std::string(62, '#') + "\r\n";
    text.insert(section, padding);
    const std::size_t lastKey = text.find("FG_TRIGGEROUT_STATS_SOURCE=");
    ready = lastKey != std::string::npos && WriteWhole(largeFile, text) &&
            WriteWhole(unfitFile, text.replace(lastKey, 2, "XX"));
  }
  ~Board() {
    if (record != nullptr) Fg_FreeGrabber(record);
    for (const std::string& path : {ownFile, largeFile, unfitFile}) unlink(path.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }

  // The whole file, read as an application reads it: open, read, close.
  static std::string ReadWhole(const std::string& path) {
    std::string text;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return text;
    char chunk[64 * 1024];
    for (ssize_t count; (count = read(descriptor, chunk, sizeof(chunk))) > 0;) {
      text.append(chunk, static_cast<std::size_t>(count));
    }
    close(descriptor);
    return text;
  }

  static bool WriteWhole(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
  }

  Fg_Struct* record = nullptr;
  std::string folder;
  std::string ownFile;
  std::string largeFile;
  std::string unfitFile;  // the large file without its last key
  bool ready = false;
};

Board& TheBoard() {
  static Board board;
  return board;
}

bool Usable(benchmark::State& state) {
  if (!TheBoard().ready) state.SkipWithError("the board or its files are not ready");
  return TheBoard().ready;
}

// One of the board's files, looked up when a case runs (the board is made by the first case).
using BoardFile = std::string Board::*;

void Load(benchmark::State& state, BoardFile file) {
  if (!Usable(state)) return;
  const std::string& path = TheBoard().*file;
  for (auto _ : state) {
    if (Fg_loadConfig(TheBoard().record, path.c_str()) != 0) {
      state.SkipWithError("the load failed");
      break;
    }
  }
}

void Read(benchmark::State& state, BoardFile file) {
  if (!Usable(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(Board::ReadWhole(TheBoard().*file));
}

void Get(benchmark::State& state) {
  std::uint32_t width = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fg_getParameterWithType(TheBoard().record, kWidthId, &width, 0, 2));
  }
}

void GetAlone(benchmark::State& state) {
  if (!Usable(state)) return;
  Get(state);
}

void GetBesideLoads(benchmark::State& state, BoardFile file) {
  if (!Usable(state)) return;
  const std::string& path = TheBoard().*file;
  std::atomic<bool> stop{false};
  std::thread loader([&stop, &path] {
    while (!stop.load()) Fg_loadConfig(TheBoard().record, path.c_str());
  });
  Get(state);
  stop = true;
  loader.join();
}

}  // namespace

int main(int argc, char** argv) {
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("LoadOwnFile", Load, &Board::ownFile)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("ReadOwnFile", Read, &Board::ownFile)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("LoadLargeFile", Load, &Board::largeFile)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("ReadLargeFile", Read, &Board::largeFile)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("GetBesideUnfitLoads", GetBesideLoads, &Board::unfitFile);
  RegisterBenchmark("GetAlone", GetAlone);
  RegisterBenchmark("GetBesideLargeLoads", GetBesideLoads, &Board::largeFile);
  RegisterBenchmark("GetBesideOwnLoads", GetBesideLoads, &Board::ownFile);
  return vexa_bench::RunInterleaved(
      argc, argv,
      {{"LoadOwnFile", "ReadOwnFile", "load of the applet's own file vs one read of it"},
       {"LoadLargeFile", "ReadLargeFile", "load of a 1 MB file vs one read of it"},
       {"GetBesideUnfitLoads", "GetAlone",
        "get while another thread loads a 1 MB file lacking a key vs alone"},
       {"GetBesideLargeLoads", "GetBesideOwnLoads",
        "get while another thread loads the 1 MB file vs the applet's own"}});
}
