// Writing and reading an image, 8 and 24 bits, as TIFF, BMP and raw through the library, each
// beside its reference in shuffled rounds: a plain libtiff scanline write or strip read of the
// same image, and one fwrite or fread of the same file's bytes. Writes are measured for a
// 1024 x 1024 and a 4096 x 3072 image, reads for the larger one. Every write is measured twice:
// to a new file (the file of the round before is removed untimed), where the cost is the
// processor's and the page cache's, and over the file of the round before, which the library
// writes through the one save (the whole file beside the old one, which it replaces), where a
// plain write empties the old file and writes it again.
//
// Then the floors: a 24-bit 4096 x 3072 TIFF write to a new file, of a fresh image each round
// (made untimed, so no buffer of an earlier round is reused), beside one plain write of the same
// file's bytes from one buffer reused round after round (after a fresh image made and dropped
// untimed, as in the library's case); and a raw image of 1, 4 and 12 MiB written over a file
// with a second hard link (in place, its old bytes kept aside until the new ones are whole) beside
// the same write over a file with one name (replaced), each round writing other bytes than the
// round before.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "InterleavedRun.h"
#include "pixfile/pixfilert.h"

namespace {

// The image sizes, by the argument that names them.
struct Size {
  int32_t width;
  int32_t height;
};
constexpr Size kSizes[] = {{1024, 1024}, {4096, 3072}};
enum SizeIndex { kSmall = 0, kLarge = 1 };

// What a case writes or reads: the channels (1 or 3) and the size, from its arguments.
struct Shape {
  int channels;
  int size;
  int32_t width() const { return kSizes[size].width; }
  int32_t height() const { return kSizes[size].height; }
  size_t bytes() const { return size_t(width()) * height() * channels; }
  std::string stem() const { return std::to_string(channels) + "-" + std::to_string(size); }
};

const std::vector<uint8_t>& Image(const Shape& shape) {
  static std::vector<uint8_t> images[2][2];
  std::vector<uint8_t>& image = images[shape.channels == 3][shape.size];
  if (image.empty()) {
    image.resize(shape.bytes());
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

std::string FileName(const char* stem, const Shape& shape) {
  return Folder() + "/" + shape.stem() + "-" + stem;
}

void SetBytes(benchmark::State& state, const Shape& shape) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shape.bytes()));
}

// ---- writing ----

// The second argument of every write case; the third is the size.
enum WriteMode { kNewFile = 0, kOverwrite = 1 };

// The shape of a write case (channels, mode, size) or a read case (channels).
Shape WriteShape(const benchmark::State& state) {
  return {int(state.range(0)), int(state.range(2))};
}
Shape ReadShape(const benchmark::State& state) {
  return {int(state.range(0)), kLarge};
}

// Removes path, untimed.
void RemoveUntimed(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  ::unlink(path.c_str());
  state.ResumeTiming();
}

// Readies path for the next timed write: removes it, untimed, when the case writes new files.
void PrepareWrite(benchmark::State& state, const std::string& path) {
  if (state.range(1) == kNewFile) RemoveUntimed(state, path);
}

void LibraryWriteTiff(benchmark::State& state) {
  const Shape shape = WriteShape(state);
  const std::string path = FileName("lib.tif", shape);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteTiff(path.c_str(), Image(shape).data(), shape.width(), shape.height(), 8,
                    shape.channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, shape);
}

void PlainLibtiffWrite(benchmark::State& state) {
  const Shape shape = WriteShape(state);
  const std::string path = FileName("plain.tif", shape);
  const size_t rowBytes = size_t(shape.width()) * shape.channels;
  std::vector<uint8_t> row(rowBytes);
  for (auto _ : state) {
    PrepareWrite(state, path);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(shape.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(shape.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.channels);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(shape.height()));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 shape.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint8_t* pixels = Image(shape).data();
    for (int32_t r = 0; r < shape.height(); ++r, pixels += rowBytes) {
      std::copy(pixels, pixels + rowBytes, row.begin());  // libtiff may change the row it is given
      TIFFWriteScanline(tif, row.data(), uint32_t(r), 0);
    }
    TIFFClose(tif);
  }
  SetBytes(state, shape);
}

void LibraryWriteBmp(benchmark::State& state) {
  const Shape shape = WriteShape(state);
  const std::string path = FileName("lib.bmp", shape);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteBmp(path.c_str(), Image(shape).data(), shape.width(), shape.height(),
                   8 * shape.channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, shape);
}

void LibraryWriteRaw(benchmark::State& state) {
  const Shape shape = WriteShape(state);
  const std::string path = FileName("lib.raw", shape);
  for (auto _ : state) {
    PrepareWrite(state, path);
    if (IoWriteRaw(path.c_str(), Image(shape).data(), shape.width(), shape.height(),
                   8 * shape.channels) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  SetBytes(state, shape);
}

// The bytes of the library's file of `format` ("tif", "bmp" or "raw"), written once.
const std::vector<uint8_t>& LibraryFileBytes(const std::string& format, const Shape& shape) {
  static std::vector<uint8_t> files[3][2][2];
  const int which = format == "tif" ? 0 : format == "bmp" ? 1 : 2;
  std::vector<uint8_t>& bytes = files[which][shape.channels == 3][shape.size];
  if (bytes.empty()) {
    const std::string path = FileName(("lib." + format).c_str(), shape);
    const void* pixels = Image(shape).data();
    const int32_t width = shape.width(), height = shape.height(), bits = 8 * shape.channels;
    if (which == 0) IoWriteTiff(path.c_str(), pixels, width, height, 8, shape.channels);
    if (which == 1) IoWriteBmp(path.c_str(), pixels, width, height, bits);
    if (which == 2) IoWriteRaw(path.c_str(), pixels, width, height, bits);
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
std::string ReadPath(const std::string& format, const Shape& shape) {
  const std::string path = FileName(("read." + format).c_str(), shape);
  static bool made[3][2] = {};
  bool& done = made[format == "tif" ? 0 : format == "bmp" ? 1 : 2][shape.channels == 3];
  if (!done) {
    const std::vector<uint8_t>& bytes = LibraryFileBytes(format, shape);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    done = true;
  }
  return path;
}

// One fwrite of the bytes of the library's BMP or raw file to a file of its own.
void PlainFwrite(benchmark::State& state, const std::string& format) {
  const Shape shape = WriteShape(state);
  const std::string path = FileName(("plain." + format).c_str(), shape);
  const std::vector<uint8_t>& bytes = LibraryFileBytes(format, shape);
  for (auto _ : state) {
    PrepareWrite(state, path);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  SetBytes(state, shape);
}

// ---- reading (files written once, then read from the page cache) ----

void LibraryReadTiff(benchmark::State& state) {
  const Shape shape = ReadShape(state);
  const std::string path = ReadPath("tif", shape);
  for (auto _ : state) {
    void* data = nullptr;
    int32_t width, height, bits, samples;
    if (IoReadTiff(path.c_str(), &data, &width, &height, &bits, &samples) == nullptr) {
      state.SkipWithError("read failed");
    }
    IoFreeTiff(data);
  }
  SetBytes(state, shape);
}

void LibraryReadBmp(benchmark::State& state) {
  const Shape shape = ReadShape(state);
  const std::string path = ReadPath("bmp", shape);
  for (auto _ : state) {
    unsigned char* data = nullptr;
    int32_t width, height, bits;
    BmpImage* image = IoReadBmp(path.c_str(), &data, &width, &height, &bits);
    if (image == nullptr) state.SkipWithError("read failed");
    IoCloseBmp(image);
  }
  SetBytes(state, shape);
}

void LibraryReadRaw(benchmark::State& state) {
  const Shape shape = ReadShape(state);
  const std::string path = ReadPath("raw", shape);
  for (auto _ : state) {
    void* data = nullptr;
    int32_t width, height, bits;
    if (IoReadRaw(path.c_str(), &data, &width, &height, &bits) != IO_OK) {
      state.SkipWithError("read failed");
    }
    IoFreeRaw(data);
  }
  SetBytes(state, shape);
}

void PlainLibtiffRead(benchmark::State& state) {
  const Shape shape = ReadShape(state);
  const std::string path = ReadPath("tif", shape);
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
  SetBytes(state, shape);
}

// One fread of the library's BMP or raw file into memory.
void PlainFread(benchmark::State& state, const std::string& format) {
  const Shape shape = ReadShape(state);
  const std::string path = ReadPath(format, shape);
  const size_t size = LibraryFileBytes(format, shape).size();
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    void* data = std::malloc(size);
    if (std::fread(data, 1, size, file) != size) state.SkipWithError("short");
    benchmark::DoNotOptimize(data);
    std::free(data);
    std::fclose(file);
  }
  SetBytes(state, shape);
}

// ---- the floors ----

// A buffer of `bytes` bytes made fresh, untimed, holding `pattern` shifted by `round`.
std::unique_ptr<uint8_t[]> FreshCopy(benchmark::State& state, const std::vector<uint8_t>& pattern,
                                     size_t round) {
  state.PauseTiming();
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[pattern.size()]);
  for (size_t i = 0; i < pattern.size(); ++i) fresh[i] = static_cast<uint8_t>(pattern[i] + round);
  state.ResumeTiming();
  return fresh;
}

// Frees a fresh buffer untimed.
void Drop(benchmark::State& state, std::unique_ptr<uint8_t[]>& buffer) {
  state.PauseTiming();
  buffer.reset();
  state.ResumeTiming();
}

const Shape kFloorTiff{3, kLarge};

void LibraryWriteTiffFresh(benchmark::State& state) {
  const std::string path = FileName("fresh.tif", kFloorTiff);
  size_t round = 0;
  for (auto _ : state) {
    RemoveUntimed(state, path);
    std::unique_ptr<uint8_t[]> image = FreshCopy(state, Image(kFloorTiff), ++round);
    if (IoWriteTiff(path.c_str(), image.get(), kFloorTiff.width(), kFloorTiff.height(), 8, 3) !=
        IO_OK) {
      state.SkipWithError("write failed");
    }
    Drop(state, image);
  }
  SetBytes(state, kFloorTiff);
}

// One write(2) of the library's TIFF file's bytes to a new file, from the same buffer each round:
// the floor, with nothing to make. Each round makes a fresh image untimed before the write and
// drops it after, as the library's case does, so that both find the processor's caches and the
// system's free memory alike.
void PlainWrite(benchmark::State& state) {
  const std::string path = FileName("plain-write.tif", kFloorTiff);
  const std::vector<uint8_t>& bytes = LibraryFileBytes("tif", kFloorTiff);
  size_t round = 0;
  for (auto _ : state) {
    RemoveUntimed(state, path);
    std::unique_ptr<uint8_t[]> image = FreshCopy(state, Image(kFloorTiff), ++round);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (file >= 0 && done < bytes.size()) {
      const ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
      if (written <= 0) break;
      done += static_cast<size_t>(written);
    }
    if (file < 0 || done != bytes.size() || ::close(file) != 0) state.SkipWithError("write failed");
    Drop(state, image);
  }
  SetBytes(state, kFloorTiff);
}

// The raw images written over a file, by the argument that names them: 1, 4 and 12 MiB.
constexpr Size kOverSizes[] = {{1024, 1024}, {2048, 2048}, {4096, 3072}};

// Writes a raw image over a file round after round, each round other bytes than the round before;
// the file has a second hard link where `secondName`, and is then written in place.
void WriteRawOver(benchmark::State& state, bool secondName) {
  const Size size = kOverSizes[state.range(0)];
  const std::string path =
      Folder() + "/over-" + std::to_string(state.range(0)) + (secondName ? "-two.raw" : "-one.raw");
  const std::string link = path + ".link";
  std::vector<uint8_t> images[2];
  for (size_t which = 0; which < 2; ++which) {
    images[which].resize(size_t(size.width) * size.height);
    for (size_t i = 0; i < images[which].size(); ++i)
      images[which][i] = static_cast<uint8_t>(i * 13 + i / 4096 + which * 101);
  }
  ::unlink(path.c_str());
  ::unlink(link.c_str());
  if (IoWriteRaw(path.c_str(), images[1].data(), size.width, size.height, 8) != IO_OK ||
      (secondName && ::link(path.c_str(), link.c_str()) != 0)) {
    state.SkipWithError("no file to write over");
    return;
  }
  size_t round = 0;
  for (auto _ : state) {
    if (IoWriteRaw(path.c_str(), images[round++ % 2].data(), size.width, size.height, 8) != IO_OK) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size.width * size.height);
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
        bench->ArgsProduct({{1, 3}, {kNewFile, kOverwrite}, {kSmall, kLarge}});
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
      for (const int size : {kSmall, kLarge}) {
        const std::string sized = std::string(", ") + std::to_string(kSizes[size].width) + "x" +
                                  std::to_string(kSizes[size].height);
        for (const auto& [mode, file] : {std::pair{"/0", ", new file"}, {"/1", ", overwrite"}}) {
          const std::string end = mode + std::string("/") + std::to_string(size);
          pairs.push_back({c.ours + args + end, c.reference + args + end, label + sized + file});
        }
      }
    }
  }
  // The floors.
  benchmark::RegisterBenchmark("WriteTiffFresh", LibraryWriteTiffFresh)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PlainWrite", PlainWrite)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  pairs.push_back(
      {"WriteTiffFresh", "PlainWrite", "TIFF write 24-bit 4096x3072, fresh image vs write"});
  benchmark::RegisterBenchmark("WriteInPlace",
                               [](benchmark::State& state) { WriteRawOver(state, true); })
      ->DenseRange(0, 2)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WriteOneName",
                               [](benchmark::State& state) { WriteRawOver(state, false); })
      ->DenseRange(0, 2)
      ->Unit(benchmark::kMillisecond);
  for (const int size : {0, 1, 2}) {
    const std::string arg = "/" + std::to_string(size);
    pairs.push_back({"WriteInPlace" + arg, "WriteOneName" + arg,
                     "raw write in place vs one name, " +
                         std::to_string(size == 0   ? 1
                                        : size == 1 ? 4
                                                    : 12) +
                         " MiB"});
  }
  return vexa_bench::RunInterleaved(argc, argv, pairs);
}
