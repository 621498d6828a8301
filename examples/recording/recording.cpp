// Records a stream of generated 8-bit frames into a sequence file, reads it back frame by frame,
// and converts part of it into an AVI file that any video player shows.
//
//   pixfile_recording [folder]
//
// Writes camera.rsd and camera.avi into the folder (the working folder by default) and leaves
// them there.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;
constexpr int32_t kFrames = 25;

// A diagonal gradient that moves with the frame number, with a lost frame every tenth.
std::vector<uint8_t> Frame(int32_t picNr) {
  std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      frame[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(x + y + 8 * picNr);
    }
  }
  return frame;
}

bool Lost(int32_t picNr) {
  return picNr % 10 == 9;
}

constexpr char kUsage[] =
    "usage: pixfile_recording [folder]\n"
    "\n"
    "Records generated 8-bit frames into the sequence file camera.rsd, reads it back frame by\n"
    "frame and converts part of it into camera.avi, both in <folder> (the working folder by\n"
    "default).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 2) {
    std::fputs(
        "pixfile_recording: too many arguments (pixfile_recording --help tells the arguments)\n",
        stderr);
    return 2;
  }
  // Each line shows as it is printed, also through a pipe (make demo | less).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string folder = argc > 1 ? argv[1] : ".";
  const std::string sequencePath = folder + "/camera.rsd";
  const std::string aviPath = folder + "/camera.avi";

  SequenceFile* writer = nullptr;
  if (IoCreateSeq(&writer, sequencePath.c_str(), kWidth, kHeight, 8, 1) != IO_OK) return 1;
  for (int32_t picNr = 0; picNr < kFrames; ++picNr) {
    if (Lost(picNr)) continue;
    if (IoWriteSeqPicture(writer, picNr, Frame(picNr).data()) != IO_OK) return 1;
  }
  if (IoCloseSeq(writer) != IO_OK) return 1;

  SequenceFile* reader = nullptr;
  int32_t width = 0, height = 0, bits = 0, images = 0, lost = 0;
  if (IoOpenSeq(&reader, sequencePath.c_str(), &width, &height, &bits) != IO_OK ||
      IoGetSeqInfo(reader, &images, &lost) != IO_OK) {
    return 1;
  }
  std::printf("recorded %s: %d x %d at %d bits, %d frames, %d lost\n", sequencePath.c_str(), width,
              height, bits, images, lost);
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  int32_t verified = 0;
  for (int32_t picNr = 0; IoReadNextSeqPicture(reader, &picNr, frame.data()) > 0;) {
    if (frame != Frame(picNr)) {
      std::printf("frame %d differs\n", picNr);
      return 1;
    }
    ++verified;
  }
  std::printf("read back %d frames, all equal to what was recorded\n", verified);

  if (IoSeqCreateAvi(reader, aviPath.c_str(), 0, 8) != IO_OK) return 1;
  IoCloseSeq(reader);
  AviFile* avi = nullptr;
  if (IoOpenAVI(&avi, aviPath.c_str(), &width, &height, &bits) != IO_OK) return 1;
  std::printf("converted frames 0 to 7 into %s: %d x %d gray\n", aviPath.c_str(), width, height);
  IoCloseAVI(avi);
  return verified == images ? 0 : 1;
}
