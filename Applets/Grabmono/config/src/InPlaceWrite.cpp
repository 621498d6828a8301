#include "InPlaceWrite.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace grabmono {
namespace {

// Blank bytes written at a time where room is reserved by writing.
constexpr std::size_t kBlankChunk = 64 * 1024;

// The statfs types of the file systems that write every overwrite to new blocks: btrfs, NILFS,
// bcachefs and ZFS (the last two are not in the kernel's headers).
constexpr unsigned long kBcachefsMagic = 0xca451a4e;
constexpr unsigned long kZfsMagic = 0x2fc12fc1;
constexpr unsigned long kCopyOnWriteSystems[] = {BTRFS_SUPER_MAGIC, NILFS_SUPER_MAGIC,
                                                 kBcachefsMagic, kZfsMagic};

// Writes the whole text at `offset`, short writes continued and interrupted ones repeated;
// `reached` tells the end of what was written, also when a write failed (errno then tells why).
bool WriteAt(int file, std::string_view text, off_t offset, off_t& reached) {
  reached = offset;
  while (!text.empty()) {
    const ssize_t count = pwrite(file, text.data(), text.size(), reached);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) errno = EIO;
    if (count <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(count));
    reached += count;
  }
  return true;
}

// Gives the file room for `length` bytes without changing a byte it holds: allocated where the
// file system can (fallocate, which also fills holes), else by writing blank bytes past the end,
// which the text then overwrites.
bool Reserve(int file, off_t size, off_t length, char blank) {
  if (length == 0) return true;
  if (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
  if (errno != EOPNOTSUPP) return false;
  const std::string blanks(kBlankChunk, blank);
  for (off_t end = size; end < length;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min(length - end, static_cast<off_t>(blanks.size())));
    if (!WriteAt(file, std::string_view(blanks).substr(0, count), end, end)) return false;
  }
  return true;
}

// The text followed, where it is shorter than the old one, by blank bytes up to the old length.
std::string WithBlankRest(std::string_view text, const OldContent& before, const Blank& blank) {
  std::string written(text);
  const auto length = static_cast<off_t>(text.size());
  if (length < before.size && before.size <= blank.upTo) {
    written.append(static_cast<std::size_t>(before.size - length), blank.byte);
  }
  return written;
}

// True where the file lies on a file system that writes every overwrite to new blocks.
bool OverwritesTakeRoom(int file) {
  struct statfs system;
  if (fstatfs(file, &system) != 0) return false;
  const auto type = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kCopyOnWriteSystems), std::end(kCopyOnWriteSystems), type) !=
         std::end(kCopyOnWriteSystems);
}

// Empties the file, which gives its blocks back, and writes the whole old text anew.
bool WriteAnew(int file, const OldContent& before) {
  off_t reached = 0;
  return ftruncate(file, 0) == 0 && WriteAt(file, before.text, 0, reached);
}

// Writes the old text back over the bytes before `changedUpTo`. Where the file system cannot
// write them again (copy-on-write: the blocks an overwrite needs are not there, and the ones
// overwritten are not given back while the old extent is still in use), it is written anew.
bool WriteBack(int file, const OldContent& before, off_t changedUpTo) {
  const std::string_view old(before.text);
  off_t reached = 0;
  return WriteAt(file, old.substr(0, static_cast<std::size_t>(std::min(changedUpTo, before.size))),
                 0, reached) ||
         WriteAnew(file, before);
}

// True when the file, its old text written back, is cut to its old length (or already has it)
// and flushed: it then holds the old text byte for byte.
bool CutToOldLengthAndFlush(int file, const OldContent& before) {
  struct stat now;
  const bool cut =
      ftruncate(file, before.size) == 0 || (fstat(file, &now) == 0 && now.st_size == before.size);
  return cut && fsync(file) == 0;
}

InPlaceOutcome OldKeptIf(bool kept) {
  return kept ? InPlaceOutcome::kOldKept : InPlaceOutcome::kDamaged;
}

// Gives the file back its old text where the bytes before `changedUpTo` changed. Where the old
// text is unknown, only a file not yet overwritten is given back.
InPlaceOutcome GiveBack(int file, const OldContent& before, off_t changedUpTo) {
  if (changedUpTo > 0 && (!before.known || !WriteBack(file, before, changedUpTo))) {
    return InPlaceOutcome::kDamaged;
  }
  return OldKeptIf(CutToOldLengthAndFlush(file, before));
}

// The write where an overwrite takes no new room, its room reserved: overwrite, cut, flush.
InPlaceOutcome WriteOverTheOldText(int file, const OldContent& before, std::string_view text,
                                   const Blank& blank) {
  const auto length = static_cast<off_t>(text.size());
  // The old bytes before this offset may differ from the old text.
  off_t changedUpTo = 0;
  if (!WriteAt(file, WithBlankRest(text, before, blank), 0, changedUpTo)) {
    return GiveBack(file, before, changedUpTo);
  }
  // A cut takes the old text's rest with it.
  if (ftruncate(file, length) != 0 || fsync(file) != 0) {
    return GiveBack(file, before, std::max(length, before.size));
  }
  return InPlaceOutcome::kWritten;
}

// The write where an overwrite takes new room, in a plain write's order once the room it needs
// beside the old text is reserved: empty, reserve anew, write, flush. Once the file is emptied,
// nothing of the old text is left in it.
InPlaceOutcome WriteIntoTheEmptiedFile(int file, const OldContent& before, std::string_view text,
                                       const Blank& blank) {
  if (ftruncate(file, 0) != 0) return GiveBack(file, before, 0);
  off_t reached = 0;
  if (Reserve(file, 0, static_cast<off_t>(text.size()), blank.byte) &&
      WriteAt(file, text, 0, reached) && fsync(file) == 0) {
    return InPlaceOutcome::kWritten;
  }
  return OldKeptIf(before.known && WriteAnew(file, before) && CutToOldLengthAndFlush(file, before));
}

}  // namespace

InPlaceOutcome WriteOver(int file, const OldContent& before, std::string_view text,
                         const Blank& blank) {
  // Room for the new length while the old text still holds its own: a full disk or a quota that
  // has not even that refuses the save before anything changes.
  if (!Reserve(file, before.size, static_cast<off_t>(text.size()), blank.byte)) {
    return GiveBack(file, before, 0);
  }
  return OverwritesTakeRoom(file) ? WriteIntoTheEmptiedFile(file, before, text, blank)
                                  : WriteOverTheOldText(file, before, text, blank);
}

}  // namespace grabmono
