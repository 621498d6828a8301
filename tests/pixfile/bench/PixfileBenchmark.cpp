// Writing and reading a 4096 x 3072 image, 8 and 24 bits, as TIFF, BMP and raw through the
// library, each beside its reference in shuffled rounds: a plain libtiff scanline write or strip
// read of the same image, and one fwrite or fread of the same file's bytes. Every write is
// measured twice: to a new file (the file of the round before is removed untimed), where the
// cost is the processor's and the page cache's, and over the file of the round before, where
// the file system may also start writing the replaced file back to the disk.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "InterleavedRun.h"
#include "pixfile/pixfilert.h"

namespace {

constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;

const std::vector<uint8_t>& Image(int channels) {
  static std::vector<uint8_t> images[2];
  std::vector<uint8_t>& image = images[channels == 3];
  if (image.empty()) {
    image.resize(size_t(kWidth) * kHeight * channels);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  }
  return image;
}

// The folder of this run's files, made at first use and removed with them at exit, so that no
// other run or program shares a file with this one.
const std::string& Folder() {
  static const struct Scratch {
    Scratch() {
      char pattern[] = "/tmp/pixfile-bench-XXXXXX";
      if (mkdtemp(pattern) == nullptr) {
        std::perror("pixfile_benchmark: no folder for its files");
        std::exit(1);
      }
      path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  } scratch;
  return scratch.path;
}

std::string FileName(const char* stem, int channels) {
  return Folder() + "/" + std::to_string(channels) + "-" + stem;
}

void SetBytes(benchmark::State& state, int channels) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * channels);
}

// ---- writing ----

// The second argument of every write case.
enum WriteMode { kNewFile = 0, kOverwrite = 1 };

// Readies path for the next timed write: removes it, untimed, when the case writes new files.
void PrepareWrite(benchmark::State& state, const std::string& path) {
  if (state.range(1) != kNewFile) return;
  state.PauseTiming();
  ::unlink(path.c_str());
  state.ResumeTiming();
}

void LibraryWriteTiff(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("lib.tif", channels);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteTiff(path.c_str(), Image(channels).data(), kWidth, kHeight, 8, channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, channels);
}

void PlainLibtiffWrite(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("plain.tif", channels);
  const size_t rowBytes = size_t(kWidth) * channels;
  std::vector<uint8_t> row(rowBytes);
  for (auto _ : state) {
    PrepareWrite(state, path);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint8_t* pixels = Image(channels).data();
    for (int32_t r = 0; r < kHeight; ++r, pixels += rowBytes) {
      std::copy(pixels, pixels + rowBytes, row.begin());  // libtiff may change the row it is given
      TIFFWriteScanline(tif, row.data(), uint32_t(r), 0);
    }
    TIFFClose(tif);
  }
  SetBytes(state, channels);
}

void LibraryWriteBmp(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("lib.bmp", channels);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteBmp(path.c_str(), Image(channels).data(), kWidth, kHeight, 8 * channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, channels);
}

void LibraryWriteRaw(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("lib.raw", channels);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteRaw(path.c_str(), Image(channels).data(), kWidth, kHeight, 8 * channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, channels);
}

// The bytes of the library's file of `format` ("tif", "bmp" or "raw"), written once.
const std::vector<uint8_t>& LibraryFileBytes(const std::string& format, int channels) {
  static std::vector<uint8_t> files[3][2];
  const int which = format == "tif" ? 0 : format == "bmp" ? 1 : 2;
  std::vector<uint8_t>& bytes = files[which][channels == 3];
  if (bytes.empty()) {
    const std::string path = FileName(("lib." + format).c_str(), channels);
    const void* pixels = Image(channels).data();
    if (which == 0) IoWriteTiff(path.c_str(), pixels, kWidth, kHeight, 8, channels);
    if (which == 1) IoWriteBmp(path.c_str(), pixels, kWidth, kHeight, 8 * channels);
    if (which == 2) IoWriteRaw(path.c_str(), pixels, kWidth, kHeight, 8 * channels);
    FILE* file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
  }
  return bytes;
}

// The file the read cases read: a copy of the library's file of `format`, made once, which no
// write case touches.
std::string ReadPath(const std::string& format, int channels) {
  const std::string path = FileName(("read." + format).c_str(), channels);
  static bool made[3][2] = {};
  bool& done = made[format == "tif" ? 0 : format == "bmp" ? 1 : 2][channels == 3];
  if (!done) {
    const std::vector<uint8_t>& bytes = LibraryFileBytes(format, channels);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    done = true;
  }
  return path;
}

// One fwrite of the bytes of the library's BMP or raw file to a file of its own.
void PlainFwrite(benchmark::State& state, const std::string& format) {
  const int channels = int(state.range(0));
  const std::string path = FileName(("plain." + format).c_str(), channels);
  const std::vector<uint8_t>& bytes = LibraryFileBytes(format, channels);
  for (auto _ : state) {
    PrepareWrite(state, path);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  SetBytes(state, channels);
}

// ---- reading (files written once, then read from the page cache) ----

void LibraryReadTiff(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = ReadPath("tif", channels);
  for (auto _ : state) {
    void* data = nullptr;
    int32_t width, height, bits, samples;
    if (IoReadTiff(path.c_str(), &data, &width, &height, &bits, &samples) == nullptr) {
      state.SkipWithError("read failed");
    }
    IoFreeTiff(data);
  }
  SetBytes(state, channels);
}

void LibraryReadBmp(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = ReadPath("bmp", channels);
  for (auto _ : state) {
    unsigned char* data = nullptr;
    int32_t width, height, bits;
    BmpImage* image = IoReadBmp(path.c_str(), &data, &width, &height, &bits);
    if (image == nullptr) state.SkipWithError("read failed");
    IoCloseBmp(image);
  }
  SetBytes(state, channels);
}

void LibraryReadRaw(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = ReadPath("raw", channels);
  for (auto _ : state) {
    void* data = nullptr;
    int32_t width, height, bits;
    if (IoReadRaw(path.c_str(), &data, &width, &height, &bits) != IO_OK) {
      state.SkipWithError("read failed");
    }
    IoFreeRaw(data);
  }
  SetBytes(state, channels);
}

void PlainLibtiffRead(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = ReadPath("tif", channels);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    const tmsize_t stripSize = TIFFStripSize(tif);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    auto* data = static_cast<uint8_t*>(std::malloc(size_t(stripSize) * strips));
    tmsize_t offset = 0;
    for (uint32_t strip = 0; strip < strips; ++strip)
      offset += TIFFReadEncodedStrip(tif, strip, data + offset, stripSize);
    benchmark::DoNotOptimize(data);
    std::free(data);
    TIFFClose(tif);
  }
  SetBytes(state, channels);
}

// One fread of the library's BMP or raw file into memory.
void PlainFread(benchmark::State& state, const std::string& format) {
  const int channels = int(state.range(0));
  const std::string path = ReadPath(format, channels);
  const size_t size = LibraryFileBytes(format, channels).size();
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    void* data = std::malloc(size);
    if (std::fread(data, 1, size, file) != size) state.SkipWithError("short");
    benchmark::DoNotOptimize(data);
    std::free(data);
    std::fclose(file);
  }
  SetBytes(state, channels);
}

}  // namespace

int main(int argc, char** argv) {
  using Case = void (*)(benchmark::State&);
  // Each of our cases with its reference; a write case runs to a new file and over an old one.
  struct Compared {
    const char* ours;
    Case runOurs;
    const char* reference;
    Case runReference;
    const char* label;  // e.g. "BMP write", followed by the bits and " vs " and `against`
    const char* against;
    bool write;
  };
  const Compared compared[] = {
      {"WriteTiff", LibraryWriteTiff, "PlainLibtiffWrite", PlainLibtiffWrite, "TIFF write",
       "libtiff", true},
      {"WriteBmp", LibraryWriteBmp, "PlainFwrite_bmp",
       [](benchmark::State& state) { PlainFwrite(state, "bmp"); }, "BMP write", "fwrite", true},
      {"WriteRaw", LibraryWriteRaw, "PlainFwrite_raw",
       [](benchmark::State& state) { PlainFwrite(state, "raw"); }, "raw write", "fwrite", true},
      {"ReadTiff", LibraryReadTiff, "PlainLibtiffRead", PlainLibtiffRead, "TIFF read", "libtiff",
       false},
      {"ReadBmp", LibraryReadBmp, "PlainFread_bmp",
       [](benchmark::State& state) { PlainFread(state, "bmp"); }, "BMP read", "fread", false},
      {"ReadRaw", LibraryReadRaw, "PlainFread_raw",
       [](benchmark::State& state) { PlainFread(state, "raw"); }, "raw read", "fread", false},
  };
  std::vector<vexa_bench::Pair> pairs;
  for (const Compared& c : compared) {
    for (const auto& [name, run] : {std::pair{c.ours, c.runOurs}, {c.reference, c.runReference}}) {
      benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(name, run);
      if (c.write)
        bench->ArgsProduct({{1, 3}, {kNewFile, kOverwrite}});
      else
        bench->Arg(1)->Arg(3);
      bench->Unit(benchmark::kMillisecond);
    }
    for (const char* channels : {"1", "3"}) {
      const std::string label =
          std::string(c.label) + (channels[0] == '1' ? " 8-bit" : " 24-bit") + " vs " + c.against;
      const std::string args = std::string("/") + channels;
      if (!c.write) {
        pairs.push_back({c.ours + args, c.reference + args, label});
        continue;
      }
      for (const auto& [mode, file] : {std::pair{"/0", ", new file"}, {"/1", ", overwrite"}})
        pairs.push_back({c.ours + args + mode, c.reference + args + mode, label + file});
    }
  }
  return vexa_bench::RunInterleaved(argc, argv, pairs);
}
