// Load time of generated descriptions of real-camera size and shape (see DescriptionGenerator)
// in this engine and in aravis, and the time of one feature read after load in both, each
// measured beside the other in shuffled rounds. The descriptions are written once into the
// build tree, so that they can be looked at and loaded by other tools.
#include "DescriptionGenerator.h"
#include "GenApiTestSupport.h"
#include "InterleavedRun.h"

#include <arv.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DescriptionFile {
  const char* name;
  size_t bytes;
  unsigned seed;
};

// From a small transport-layer-sized file to the largest camera files in use.
constexpr DescriptionFile kFiles[] = {
    {"camera-300k.xml", 300'000, 1},    {"camera-700k.xml", 700'000, 2},
    {"camera-1000k.xml", 1'000'000, 3}, {"camera-1300k.xml", 1'300'000, 4},
    {"camera-1600k.xml", 1'600'000, 5},
};
constexpr int kFileCount = sizeof kFiles / sizeof kFiles[0];

// The text of file `index`, generated into the build tree on first use.
const std::string& Description(int index) {
  static std::vector<std::string> texts(kFileCount);
  std::string& text = texts[static_cast<size_t>(index)];
  if (text.empty()) {
    const DescriptionFile& file = kFiles[index];
    const std::filesystem::path path = std::filesystem::path(VEXA_BENCH_DESCRIPTIONS) / file.name;
    std::filesystem::create_directories(path.parent_path());
    if (!std::filesystem::exists(path)) {
      std::ofstream(path, std::ios::binary)
          << genapi_bench::GenerateDescription(file.bytes, file.seed);
    }
    std::stringstream contents;
    contents << std::ifstream(path, std::ios::binary).rdbuf();
    text = contents.str();
  }
  return text;
}

void LoadOurs(benchmark::State& state) {
  const std::string& xml = Description(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    benchmark::DoNotOptimize(map._Ptr());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void LoadAravis(benchmark::State& state) {
  const std::string& xml = Description(static_cast<int>(state.range(0)));
  ArvDevice* device = arv_fake_device_new("BENCH", nullptr);
  for (auto _ : state) {
    ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
    benchmark::DoNotOptimize(gc);
    g_object_unref(gc);
  }
  g_object_unref(device);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

// The feature read: an Integer guarded by implementation, availability and lock flags (the
// first two bits of a StructReg addressed by an inline formula) whose register is selected.
constexpr const char* kFeature = "Block3Feature2";
constexpr int kReadFile = 3;

// The device memory both engines read: every capability bit set.
ArvDevice* NewDevice() {
  ArvDevice* device = arv_fake_device_new("BENCH", nullptr);
  ArvFakeCamera* camera = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device));
  const std::vector<uint8_t> ones(0x400, 0xFF);
  arv_fake_camera_write_memory(camera, 0x4000, static_cast<uint32_t>(ones.size()), ones.data());
  return device;
}

void ReadOurs(benchmark::State& state) {
  ArvDevice* device = NewDevice();
  genapi_test::MemoryPort port(ARV_FAKE_CAMERA_MEMORY_SIZE);
  arv_fake_camera_read_memory(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device)), 0,
                              ARV_FAKE_CAMERA_MEMORY_SIZE, port.memory.data());
  GenApi::CNodeMapRef map = genapi_test::Load(Description(kReadFile), port);
  GenApi::CIntegerPtr feature = map._GetNode(kFeature);
  for (auto _ : state) benchmark::DoNotOptimize(feature->GetValue());
  g_object_unref(device);
}

void ReadAravis(benchmark::State& state) {
  ArvDevice* device = NewDevice();
  const std::string& xml = Description(kReadFile);
  ArvGc* gc = arv_gc_new(device, xml.data(), xml.size());
  ArvGcInteger* feature = ARV_GC_INTEGER(arv_gc_get_node(gc, kFeature));
  GError* error = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(arv_gc_integer_get_value(feature, &error));
    if (error) {
      state.SkipWithError(error->message);
      g_clear_error(&error);
      break;
    }
  }
  g_object_unref(gc);
  g_object_unref(device);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<vexa_bench::Pair> pairs;
  for (int i = 0; i < kFileCount; ++i) {
    benchmark::RegisterBenchmark("LoadOurs", LoadOurs)->Arg(i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LoadAravis", LoadAravis)->Arg(i)->Unit(benchmark::kMillisecond);
    const std::string arg = "/" + std::to_string(i);
    pairs.push_back({"LoadOurs" + arg, "LoadAravis" + arg,
                     std::string("GenICam load ") + kFiles[i].name + " vs aravis"});
  }
  benchmark::RegisterBenchmark("ReadOurs", ReadOurs)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ReadAravis", ReadAravis)->Unit(benchmark::kMicrosecond);
  pairs.push_back({"ReadOurs", "ReadAravis", "GenICam feature read vs aravis"});
  return vexa_bench::RunInterleaved(argc, argv, pairs);
}
