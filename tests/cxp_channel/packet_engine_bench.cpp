// Host CPU time of camera access through the packet engine and the simulated camera: one
// 4-byte register read, and one 1 KiB memory read (two packets of a 1024-byte camera). Beside
// the register read, the simulated camera's own lookup of the same register (no link, no
// packets) shows the share of a read that is the simulator's rather than the engine's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "HalFixture.h"
#include "InterleavedRun.h"
#include "SimCameraRegisters.h"

namespace {

cxp_test::CxpBoard& Board() {
  static cxp_test::CxpBoard* board = [] {
    auto* b = new cxp_test::CxpBoard();
    b->BringUp();
    return b;
  }();
  return *board;
}

void BM_RegisterRead4Bytes(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) {
    if (Board().impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200) != 0) {
      state.SkipWithError("register read failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_RegisterRead4Bytes);

void BM_SimulatorPeek4Bytes(benchmark::State& state) {
  uint32_t value = 0;
  for (auto _ : state) {
    if (Board().control.peekCamera(0, 0, vexa_sim::cxp::reg::kStandard, &value) != 0) {
      state.SkipWithError("register peek failed");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_SimulatorPeek4Bytes);

void BM_MemoryRead1KiB(benchmark::State& state) {
  std::vector<uint32_t> buffer(256);
  for (auto _ : state) {
    if (Board().impl->ReadMemory(0, vexa_sim::cxp::reg::kDescriptionFile, buffer.data(), 1024,
                                 false, 200) != 0) {
      state.SkipWithError("memory read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MemoryRead1KiB);

}  // namespace

int main(int argc, char** argv) {
  // The staged tree is the installation the HAL and kelrt stand-ins are loaded from.
  if (const char* stage = std::getenv("VEXA_STAGE_DIR")) setenv("VEXADIR5_64", stage, 0);
  // The board's register lock under a name of the program's own, never another program's, and
  // removed when the program ends (vexa_test/TestNames.h).
  const std::string prefix = "vexa-test-bench-" + std::to_string(getpid()) + "-";
  setenv("VEXA_TEST_LOCK_PREFIX", prefix.c_str(), 0);
  return vexa_bench::RunInterleaved(argc, argv,
                                    {{"BM_RegisterRead4Bytes", "BM_SimulatorPeek4Bytes",
                                      "CoaXPress register read vs the simulator's own share"}});
}
