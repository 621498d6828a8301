// The applet's own share of a get by operator id: the export as grabcore calls it (handle
// check, parameter lock, routing, last error) over a grabcore entry that answers at once,
// beside a call of that entry alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "AppletExportDeclarations.h"
#include "FgFkWrapperImpl.h"

namespace {

int gInnerWord = 0;

std::int32_t Get(Fg_Struct*, std::int32_t, void*, std::uint32_t, std::int32_t) {
  return 0;
}
std::int32_t IdByName(Fg_Struct*, const char*) {
  return 1;
}
Fg_Struct* Init(const char*, void*, void*, std::int32_t) {
  return reinterpret_cast<Fg_Struct*>(&gInnerWord);
}

void* Lookup(void*, const char* name) {
  if (std::strcmp(name, "Fg_getParameterWithType") == 0) return reinterpret_cast<void*>(&Get);
  if (std::strcmp(name, "Fg_getParameterIdByName") == 0) return reinterpret_cast<void*>(&IdByName);
  if (std::strcmp(name, "Fg_InitHandleSlaveAware") == 0) return reinterpret_cast<void*>(&Init);
  return nullptr;
}

AppletObject* Applet() {
  static AppletObject* word = [] {
    auto* object = new vexa::wrapper::FgFkWrapperImpl(1);
    object->bindGrabcoreEntries(&Lookup, nullptr);
    object->initInnerHandle("Grabmono.kel", nullptr, nullptr, 1);
    object->resolveOperatorIds();
    return reinterpret_cast<AppletObject*>(static_cast<vexa::wrapper::FgFkWrapper*>(object));
  }();
  return word;
}

void OperatorThroughAppletExport(benchmark::State& state) {
  AppletObject* word = Applet();
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Fg_getParameterWithType(&word, 2000001, &value, 0, 2));
  }
}

void OperatorEntryAlone(benchmark::State& state) {
  auto* volatile entry = &Get;
  std::uint32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry(reinterpret_cast<Fg_Struct*>(&gInnerWord), 1, &value, 0, 2));
  }
}

BENCHMARK(OperatorThroughAppletExport);
BENCHMARK(OperatorEntryAlone);

}  // namespace

BENCHMARK_MAIN();
