#include "asyncio/OverlappedWriter.h"

namespace pixfile {

int OverlappedWriter::FirstDone(const std::vector<SlotState>& slots) {
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    if (slots[slot].state == State::kDone) return static_cast<int>(slot);
  }
  return -1;
}

bool OverlappedWriter::AnyBusy(const std::vector<SlotState>& slots) {
  for (const SlotState& slot : slots) {
    if (slot.state != State::kIdle) return true;
  }
  return false;
}

std::unique_ptr<OverlappedWriter> MakeOverlappedWriter(int fd, unsigned slots) {
  if (auto writer = MakeUringWriter(fd, slots)) return writer;
  return MakeThreadedWriter(fd, slots);
}

}  // namespace pixfile
