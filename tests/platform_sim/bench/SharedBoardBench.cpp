// The cost of a register access of a simulated board that every program on its lock files shares
// (each access takes the board's lock, reads what other programs changed, and writes what it
// changed) beside the same access of a board of the program's own, which keeps its state in
// memory alone, as every board did before: a read that changes nothing, a write that changes a
// register, and a read of a status register whose read changes the board's state (a transceiver's
// error counters). The two boards are alike, one program's, in one run; the program's own board is
// the one whose shared file's name holds a FIFO, planted by the program.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

#include "InterleavedRun.h"
#include "outside/HalEntries.h"
#include "profile/DesignProfile.h"
#include "vexa_sim_control.h"

#define DECLARE_HAL(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_HAL_ENTRIES(DECLARE_HAL)
#undef DECLARE_HAL

namespace {

constexpr uint32_t kShared = 0;
constexpr uint32_t kOwn = 1;

std::string stage;
std::string prefix;
std::string boardsFile;
VHalDevice* devices[2] = {};
uint32_t led = 0;          // a register that a write changes
uint32_t ledRead = 0;      // where it reads back
uint32_t transceiver = 0;  // a status register whose read counts errors (the link is down)

uint32_t AddressOf(const std::string& name) {
  std::string error;
  const auto design = vexa::sim::DesignProfile::Load(stage + "/bin/designs/cxp6_x4.design", error);
  return design ? design->AddressOf(name) : 0;
}

// The lock folder's files of the program's lock names.
template <typename Each>
void ForEachOwnFile(Each each) {
  for (const char* folder : {"/run/lock", "/var/tmp"}) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(prefix, 0) == 0) each(std::string(folder) + "/" + name, name);
    }
    closedir(dir);
  }
}

void Access(benchmark::State& state, uint32_t board, bool write, uint32_t address) {
  uint64_t value = 0;
  for (auto _ : state) {
    if (write) {
      VHalRegisterWrite(devices[board], address, ++value & 7);
    } else {
      VHalRegisterRead(devices[board], address, &value);
    }
    benchmark::DoNotOptimize(value);
  }
}

void ReadShared(benchmark::State& s) { Access(s, kShared, false, ledRead); }
void ReadOwn(benchmark::State& s) { Access(s, kOwn, false, ledRead); }
void WriteShared(benchmark::State& s) { Access(s, kShared, true, led); }
void WriteOwn(benchmark::State& s) { Access(s, kOwn, true, led); }
void CountingReadShared(benchmark::State& s) { Access(s, kShared, false, transceiver); }
void CountingReadOwn(benchmark::State& s) { Access(s, kOwn, false, transceiver); }

}  // namespace

BENCHMARK(ReadShared);
BENCHMARK(ReadOwn);
BENCHMARK(WriteShared);
BENCHMARK(WriteOwn);
BENCHMARK(CountingReadShared);
BENCHMARK(CountingReadOwn);

int main(int argc, char** argv) {
  const char* stageDir = std::getenv("VEXA_STAGE_DIR");
  if (stageDir == nullptr) {
    std::fprintf(stderr, "VEXA_STAGE_DIR is not set\n");
    return 2;
  }
  stage = stageDir;
  // Lock names of the program's own, removed at the end.
  prefix = "vexa-bench-" + std::to_string(getpid()) + "-";
  setenv("VEXA_TEST_LOCK_PREFIX", prefix.c_str(), 1);
  char folder[] = "/tmp/vexa-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 2;
  boardsFile = std::string(folder) + "/two.boards";
  FILE* file = std::fopen(boardsFile.c_str(), "w");
  if (file == nullptr) return 2;
  std::fputs("[board]\ntype = TB-1200-CXP6-x4\n[board]\ntype = TB-1200-CXP6-x4\n", file);
  std::fclose(file);
  // Board 1's shared file made, then a FIFO at its name: the board is the program's own.
  if (VexaSimConfigure(boardsFile.c_str()) != 2) return 2;
  ForEachOwnFile([](const std::string& path, const std::string& name) {
    if (name.find("vexa_hal-board_1-") != std::string::npos) {
      unlink(path.c_str());
      mkfifo(path.c_str(), 0600);
    }
  });
  if (VexaSimConfigure(boardsFile.c_str()) != 2) return 2;
  uint32_t count = 0;
  if (VexaSimReadBoardResets(kShared, nullptr, 0, &count) == VEXA_SIM_E_NOT_SHARED ||
      VexaSimReadBoardResets(kOwn, nullptr, 0, &count) != VEXA_SIM_E_NOT_SHARED) {
    std::fprintf(stderr, "board 0 is not shared, or board 1 is: %s\n", VexaSimLastError());
    return 2;
  }
  devices[kShared] = VHalInitDevice(kShared, nullptr);
  devices[kOwn] = VHalInitDevice(kOwn, nullptr);
  led = AddressOf("CxpLedModeSelectWrite_0");
  ledRead = AddressOf("CxpLedModeSelectRead_0");
  transceiver = AddressOf("CxpTransceiverStatus_0");
  if (led == 0 || ledRead == 0 || transceiver == 0) return 2;
  const int result = vexa_bench::RunInterleaved(
      argc, argv,
      {{"ReadShared", "ReadOwn", "register read of a shared board / of the program's own"},
       {"WriteShared", "WriteOwn", "register write (a change) / of the program's own"},
       {"CountingReadShared", "CountingReadOwn",
        "status read that changes the state / of the program's own"}});
  VHalFreeDevice(devices[kShared]);
  VHalFreeDevice(devices[kOwn]);
  ForEachOwnFile([](const std::string& path, const std::string&) { unlink(path.c_str()); });
  unlink(boardsFile.c_str());
  rmdir(folder);
  return result;
}
