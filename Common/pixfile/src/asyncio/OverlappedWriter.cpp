#include "asyncio/OverlappedWriter.h"

namespace pixfile {

std::unique_ptr<OverlappedWriter> MakeOverlappedWriter(int fd, unsigned slots) {
  if (auto writer = MakeUringWriter(fd, slots)) return writer;
  return MakeThreadedWriter(fd, slots);
}

}  // namespace pixfile
