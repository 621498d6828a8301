// Fuzz target of the sequence reader: any bytes as a file, opened, asked for its counts and read
// by position and in file order through the exports.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("seq", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
    if (fd >= 0) close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  SequenceFile* seq = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  if (IoOpenSeq(&seq, path.c_str(), &width, &height, &bits) == IO_OK) {
    int32_t images = 0, lost = 0;
    IoGetSeqInfo(seq, &images, &lost);
    const int64_t bytes = IoCalculateBufferSize(width, height, bits);
    if (bytes > 0 && bytes <= (64 << 20)) {
      std::vector<uint8_t> frame(static_cast<size_t>(bytes));
      int32_t picNr = 0;
      IoReadSeqPicture(seq, images > 1 ? images - 1 : 0, frame.data());
      IoReadSeqPicture(seq, 0, frame.data());
      for (int n = 0; n < 64 && IoReadNextSeqPicture(seq, &picNr, frame.data()) > 0; ++n) {
      }
    }
    IoCloseSeq(seq);
  }
  close(fd);
  return 0;
}
