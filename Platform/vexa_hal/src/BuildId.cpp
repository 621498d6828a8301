/*
 * Finds the build id of this library, not of the program that loaded it. dladdr on a function of
 * this library gives its load address and file name. dl_iterate_phdr then visits each loaded
 * object until it reaches the one at that address, and its PT_NOTE segments are searched for the
 * GNU build-id note. When the library has no such note, its file's size and modification time are
 * used instead.
 */
#include "BuildId.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

namespace vexa::sim {
namespace {

struct Search {
  const void* base;  // the library's load address
  std::string id;
};

// The dl_iterate_phdr callback: returns 0 to go on to the next object while the base does not
// match, and 1 once it has scanned the matching one, found or not, so the walk stops there.
int FindBuildId(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  if (reinterpret_cast<const void*>(info->dlpi_addr) != search->base) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
    const uint8_t* end = at + header.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const uint8_t* name = at + sizeof note;
      // Note name and descriptor are each padded to a multiple of 4 bytes: a name size of 4 ("GNU"
      // with its NUL) stays 4, and a size of 5 would step 8.
      const uint8_t* desc = name + ((note.n_namesz + 3) & ~3u);
      const uint8_t* next = desc + ((note.n_descsz + 3) & ~3u);
      // A note running past the end of the segment ends the scan of that segment.
      if (next > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(name, "GNU", 4) == 0) {
        search->id.assign(reinterpret_cast<const char*>(desc), note.n_descsz);
        return 1;
      }
      at = next;
    }
  }
  return 1;
}

}  // namespace

std::string OwnBuildId() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnBuildId), &info) == 0) return "";
  Search search{info.dli_fbase, ""};
  dl_iterate_phdr(&FindBuildId, &search);
  if (!search.id.empty()) return search.id;
  // Fallback form "size-seconds.nanoseconds", with the nanoseconds not zero-padded: size 4096,
  // seconds 100 and 7 ns give "4096-100.7".
  struct stat file {};
  if (info.dli_fname == nullptr || stat(info.dli_fname, &file) != 0) return "";
  return std::to_string(file.st_size) + "-" + std::to_string(file.st_mtim.tv_sec) + "." +
         std::to_string(file.st_mtim.tv_nsec);
}

}  // namespace vexa::sim
