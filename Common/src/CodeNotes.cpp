#include "vexa/tools/codes/CodeNotes.h"

#ifndef VEXA_NOTE_CODES

void vexa::tools::codes::NoteCode(const char*, CodeFlow, int64_t) noexcept {}

#else

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexa::tools::codes {
namespace {

// The codes noted so far, as keys of an open-addressing set without locks: a process that forks
// while another thread notes a code leaves its child nothing to wait for. Key 0 is a free slot;
// no key is 0, since the code in its low half is negative.
constexpr size_t kSlots = 4096;
std::array<std::atomic<uint64_t>, kSlots> noted{};

uint64_t KeyOf(const char* library, CodeFlow flow, int64_t code) {
  uint32_t hash = 2166136261u;  // FNV-1a of the library's name
  for (const char* c = library; *c != '\0'; ++c)
    hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  const uint64_t high = (uint64_t{hash} << 1 | (flow == CodeFlow::kReceived ? 1u : 0u)) << 32;
  return high | static_cast<uint32_t>(code);
}

// True the first time the key is seen (and when the set is full, so nothing is lost).
bool FirstTime(uint64_t key) {
  for (size_t probe = 0; probe < kSlots; ++probe) {
    std::atomic<uint64_t>& slot = noted[(key + probe) % kSlots];
    uint64_t held = slot.load(std::memory_order_acquire);
    if (held == 0 && slot.compare_exchange_strong(held, key, std::memory_order_acq_rel)) {
      return true;
    }
    if (held == key) return false;
  }
  return true;
}

// The folder of the notes, or empty when the process notes nothing.
const std::string& NotesFolder() {
  static const std::string* folder = [] {
    const char* value = std::getenv("VEXA_TEST_CODE_NOTES");
    return new std::string(value != nullptr ? value : "");
  }();
  return *folder;
}

}  // namespace

void NoteCode(const char* library, CodeFlow flow, int64_t code) noexcept {
  try {
    const std::string& folder = NotesFolder();
    if (folder.empty() || !FirstTime(KeyOf(library, flow, code))) return;
    const std::string path = folder + "/" + std::to_string(getpid()) + ".notes";
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%s %s %" PRId64 "\n", library,
                                     flow == CodeFlow::kAnswered ? "answered" : "received", code);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return;
    // One write of a short line: appends of several threads and processes do not interleave.
    [[maybe_unused]] const ssize_t written = ::write(file, line, static_cast<size_t>(length));
    ::close(file);
  } catch (...) {
    // A note is a test aid: a process out of memory notes nothing.
  }
}

}  // namespace vexa::tools::codes

#endif  // VEXA_NOTE_CODES
