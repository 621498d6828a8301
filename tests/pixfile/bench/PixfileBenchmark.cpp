// Writing and reading a 4096 x 3072 image, 8 and 24 bits, as TIFF, BMP and raw through the
// library, beside a plain libtiff scanline loop and plain stdio of the same bytes.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

std::string FileName(const char* stem, int channels) {
  return "/tmp/pixfile-bench-" + std::to_string(channels) + "-" + stem;
}

void SetBytes(benchmark::State& state, int channels) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * channels);
}

// ---- writing ----

void LibraryWriteTiff(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("lib.tif", channels);
  for (auto _ : state) {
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
    if (IoWriteRaw(path.c_str(), Image(channels).data(), kWidth, kHeight, 8 * channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, channels);
}

void PlainFwrite(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("plain.bin", channels);
  const std::vector<uint8_t>& image = Image(channels);
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
  }
  SetBytes(state, channels);
}

// ---- reading (files written once, then read from the page cache) ----

void LibraryReadTiff(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("lib.tif", channels);
  IoWriteTiff(path.c_str(), Image(channels).data(), kWidth, kHeight, 8, channels);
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
  const std::string path = FileName("lib.bmp", channels);
  IoWriteBmp(path.c_str(), Image(channels).data(), kWidth, kHeight, 8 * channels);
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
  const std::string path = FileName("lib.raw", channels);
  IoWriteRaw(path.c_str(), Image(channels).data(), kWidth, kHeight, 8 * channels);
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

void PlainFread(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::string path = FileName("plain.bin", channels);
  const std::vector<uint8_t>& image = Image(channels);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), out);
  std::fclose(out);
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    void* data = std::malloc(image.size());
    if (std::fread(data, 1, image.size(), file) != image.size()) state.SkipWithError("short");
    benchmark::DoNotOptimize(data);
    std::free(data);
    std::fclose(file);
  }
  SetBytes(state, channels);
}

}  // namespace

BENCHMARK(PlainFwrite)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryWriteRaw)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryWriteBmp)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainLibtiffWrite)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryWriteTiff)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFread)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryReadRaw)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryReadBmp)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryReadTiff)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
