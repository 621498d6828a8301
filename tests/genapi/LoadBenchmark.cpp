// Load time of a large generated description (about 1 MB, ten thousand nodes) in this
// engine and in aravis, and the cost of a cached and an uncached integer read.
#include "GenApiTestSupport.h"

#include <arv.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

// Feature_i (Integer) -> Reg_i (IntReg), Doubled_i (IntSwissKnife), Mode_i (Enumeration with
// two entries) and Flag_i (Boolean): seven nodes per index, plus a category per hundred.
const std::string& LargeDescription() {
  // Built once, on the first call, and then shared by every benchmark; each benchmark calls this
  // before its timed loop, so generating the text is never part of a measurement.
  static const std::string xml = [] {
    // 1425 indices give 1425 × 7 = 9975 nodes, counting each Mode's two entries, plus Root and
    // 1425 / 100 + 1 = 15 group categories.
    constexpr int kFeatures = 1425;
    const std::string padding(40, 'x');
    std::string nodes;
    // One MiB reserved up front, near the final size, so appending does not keep reallocating the
    // growing text.
    nodes.reserve(1 << 20);
    nodes += "<Category Name='Root'>";
    for (int c = 0; c < kFeatures / 100 + 1; ++c)
      nodes += "<pFeature>Group" + std::to_string(c) + "</pFeature>";
    nodes += "</Category>\n";
    for (int c = 0; c < kFeatures / 100 + 1; ++c) {
      nodes += "<Category Name='Group" + std::to_string(c) + "'>";
      // The clamp to kFeatures makes the last group, c = 14, hold only Feature1400 to Feature1424.
      for (int i = c * 100; i < std::min(kFeatures, (c + 1) * 100); ++i)
        nodes += "<pFeature>Feature" + std::to_string(i) + "</pFeature>";
      nodes += "</Category>\n";
    }
    for (int i = 0; i < kFeatures; ++i) {
      const std::string n = std::to_string(i);
      // Reg_i sits at 0x1000 + 4 * i, one 4-byte register per index (Reg1424 at 0x2640, inside
      // MemoryPort's default 0x10000 bytes); Feature_i, Mode_i and Flag_i all read that same
      // Reg_i, and Doubled_i reads Feature_i.
      nodes += "<Integer Name='Feature" + n + "'><ToolTip>Feature number " + n +
               "</ToolTip><Description>" + padding + "</Description><pValue>Reg" + n +
               "</pValue><Min>0</Min><Max>1000000</Max></Integer>\n"
               "<IntReg Name='Reg" +
               n + "'><Address>" + std::to_string(0x1000 + 4 * i) +
               "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
               "<IntSwissKnife Name='Doubled" +
               n + "'><pVariable Name='F'>Feature" + n +
               "</pVariable><Formula>F * 2 + 1</Formula></IntSwissKnife>\n"
               "<Enumeration Name='Mode" +
               n +
               "'><EnumEntry Name='Off'><Value>0</Value></EnumEntry>"
               "<EnumEntry Name='On'><Value>1</Value></EnumEntry><pValue>Reg" +
               n +
               "</pValue></Enumeration>\n"
               "<Boolean Name='Flag" +
               n + "'><pValue>Reg" + n + "</pValue></Boolean>\n";
    }
    return genapi_test::Describe(nodes);
  }();
  return xml;
}

void BM_LoadThisEngine(benchmark::State& state) {
  const std::string& xml = LargeDescription();
  // Each iteration loads into a fresh map that is destroyed at the end of the iteration, so
  // destruction is timed too; DoNotOptimize keeps the load from being optimized away.
  for (auto _ : state) {
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    benchmark::DoNotOptimize(map._Ptr());
  }
  // An extra, untimed load whose node count is reported beside the text size.
  GenApi::CNodeMapRef map;
  map._LoadXMLFromString(xml.c_str());
  state.counters["bytes"] = static_cast<double>(xml.size());
  state.counters["nodes"] = map._Ptr()->GetNumNodes();
}
BENCHMARK(BM_LoadThisEngine)->Unit(benchmark::kMillisecond);

void BM_LoadAravis(benchmark::State& state) {
  const std::string& xml = LargeDescription();
  // The device is made once outside the loop; only building and releasing the ArvGc is timed.
  ArvDevice* device = arv_fake_device_new("BENCH", nullptr);
  for (auto _ : state) {
    ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
    benchmark::DoNotOptimize(gc);
    g_object_unref(gc);
  }
  g_object_unref(device);
}
BENCHMARK(BM_LoadAravis)->Unit(benchmark::kMillisecond);

void BM_IntegerRead(benchmark::State& state) {
  // Registered below with Arg(0) and Arg(1): 0 measures reads served from the cache, 1 reads that
  // go to the port every time.
  const bool ignoreCache = state.range(0) != 0;
  genapi_test::MemoryPort port;
  // 0x1000 + 4 * 700 is Reg700, the register behind Feature700.
  port.Put32BigEndian(0x1000 + 4 * 700, 1234);
  GenApi::CNodeMapRef map = genapi_test::Load(LargeDescription(), port);
  GenApi::CIntegerPtr feature = map._GetNode("Feature700");
  // The second argument of GetValue is IgnoreCache; in the cached case the first iteration fills
  // the cache and the rest are served from it.
  for (auto _ : state) benchmark::DoNotOptimize(feature->GetValue(false, ignoreCache));
  state.SetLabel(ignoreCache ? "uncached" : "cached");
}
BENCHMARK(BM_IntegerRead)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
