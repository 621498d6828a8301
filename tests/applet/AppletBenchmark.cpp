// The applet's share of a parameter get: an operator id read through the board record as
// applications call it (grabcore, the applet, grabcore's inner handle) beside grabcore's own
// read on the inner handle, a design register read through the applet and the board context,
// and reads and a write of the applet's own parameters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "grabcore.h"
#include "grabcore_sim_control.h"

namespace {

constexpr std::int32_t kFrameCounterId = 1000000 + 0x8018;

struct Board {
  Board() {
    setenv("VEXA_SIM_BOARDS", GRABMONO_BENCH_BOARDS, 1);
    setenv("VEXA_ENABLE_DRA", "1", 1);
    record = Fg_Init("Grabmono", 0);
    if (record == nullptr) return;
    // grabcore's inner handle of the applet: the handle of the applet's id look-ups.
    std::vector<GrabcoreSimCall> calls(static_cast<std::size_t>(GrabcoreSimReadLog(nullptr, 0)));
    GrabcoreSimReadLog(calls.data(), static_cast<std::int32_t>(calls.size()));
    for (const GrabcoreSimCall& call : calls) {
      if (std::strcmp(call.function, "Fg_getParameterIdByName") == 0) {
        inner = static_cast<Fg_Struct*>(const_cast<void*>(call.handle));
        break;
      }
    }
  }
  ~Board() {
    if (record != nullptr) Fg_FreeGrabber(record);
  }

  Fg_Struct* record = nullptr;
  Fg_Struct* inner = nullptr;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void Get(benchmark::State& state, Fg_Struct* handle, std::int32_t id) {
  if (handle == nullptr) {
    state.SkipWithError("the board does not open with the applet");
    return;
  }
  std::uint64_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fg_getParameterWithType(handle, id, &value, 0, 2));
    benchmark::DoNotOptimize(value);
  }
}

void OperatorThroughApplet(benchmark::State& state) {
  Get(state, TheBoard().record, 2000001);
}
void OperatorOnInnerHandle(benchmark::State& state) {
  Get(state, TheBoard().inner, 1);
}
void RegisterThroughApplet(benchmark::State& state) {
  Get(state, TheBoard().record, kFrameCounterId);
}

// The applet's own parameters: a cached read, a read computed from three operator reads and a
// write of five operators with three range updates.
void CachedWidthRead(benchmark::State& state) {
  Get(state, TheBoard().record, 100);
}
void ExtendedCameraStatusRead(benchmark::State& state) {
  Get(state, TheBoard().record, 2050);
}
void WidthWrite(benchmark::State& state) {
  Fg_Struct* record = TheBoard().record;
  if (record == nullptr) {
    state.SkipWithError("the board does not open with the applet");
    return;
  }
  std::uint32_t widths[2] = {512, 1024};
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fg_setParameterWithType(record, 100, &widths[next], 0, 2));
    next ^= 1;
  }
}

BENCHMARK(OperatorThroughApplet);
BENCHMARK(OperatorOnInnerHandle);
BENCHMARK(RegisterThroughApplet);
BENCHMARK(CachedWidthRead);
BENCHMARK(ExtendedCameraStatusRead);
BENCHMARK(WidthWrite);

}  // namespace

BENCHMARK_MAIN();
