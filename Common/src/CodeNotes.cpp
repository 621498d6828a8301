#include "vexa/tools/codes/CodeNotes.h"

#ifndef VEXA_NOTE_CODES

void vexa::tools::codes::NoteCode(const char*, CodeFlow, int64_t, const char*) noexcept {}

#else

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace vexa::tools::codes {
namespace {

// The notes made so far, as keys of an open-addressing set without locks: a process that forks
// while another thread notes a code leaves its child nothing to wait for. Key 0 is a free slot;
// no key is 0.
constexpr size_t kSlots = 8192;
std::array<std::atomic<uint64_t>, kSlots> noted{};

// FNV-1a over the bytes of `text` and a closing zero byte, on from `hash`.
uint64_t Hashed(uint64_t hash, const char* text) {
  for (const char* c = text; *c != '\0'; ++c)
    hash = (hash ^ static_cast<uint8_t>(*c)) * 1099511628211u;
  return hash * 1099511628211u;
}

// A 64-bit digest of the note: two notes that differ share it only by a chance of 2^-64.
uint64_t KeyOf(const char* library, CodeFlow flow, int64_t code, const char* call) {
  uint64_t hash = Hashed(14695981039346656037u, library);
  hash = Hashed(hash, call != nullptr ? call : "");
  const uint64_t tail = static_cast<uint64_t>(code) << 1 | (flow == CodeFlow::kReceived ? 1u : 0u);
  for (int shift = 0; shift < 64; shift += 8) {
    hash = (hash ^ ((tail >> shift) & 0xFFu)) * 1099511628211u;
  }
  return hash != 0 ? hash : 1;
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

// The folder of the notes, or null when the process notes nothing.
const char* NotesFolder() {
  static const char* const folder = [] {
    const char* value = std::getenv("VEXA_TEST_CODE_NOTES");
    return value != nullptr && *value != '\0' ? value : nullptr;
  }();
  return folder;
}

}  // namespace

// Each note is an empty file named after it: making one writes no byte, so neither a file size
// limit of the process nor another thread or process tears it, and a note made twice is one
// file. Nothing is allocated, so a process whose allocations fail notes as well.
void NoteCode(const char* library, CodeFlow flow, int64_t code, const char* call) noexcept {
  const char* folder = NotesFolder();
  if (folder == nullptr || !FirstTime(KeyOf(library, flow, code, call))) return;
  char path[PATH_MAX];
  const int length =
      std::snprintf(path, sizeof path, "%s/%s,%s,%" PRId64 "%s%s%s", folder, library,
                    flow == CodeFlow::kAnswered ? "answered" : "received", code,
                    call != nullptr ? "," : "", call != nullptr ? call : "", kNoteSuffix);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return;
  const int file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (file >= 0) ::close(file);
}

}  // namespace vexa::tools::codes

#endif  // VEXA_NOTE_CODES
