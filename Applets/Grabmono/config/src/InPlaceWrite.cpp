#include "InPlaceWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace grabmono {
namespace {

// Blank bytes written at a time where room is reserved by writing.
constexpr std::size_t kBlankChunk = 64 * 1024;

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

bool NoRoom(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// Writes the text with its blank rest from the start in one write; `reached` tells the end of
// what was written. True also where the text is whole and only its blank rest found no room:
// the cut that follows takes the old text's rest, as a plain write's cut does.
bool WriteText(int file, std::string_view text, const OldContent& before, const Blank& blank,
               off_t& reached) {
  return WriteAt(file, WithBlankRest(text, before, blank), 0, reached) ||
         (reached >= static_cast<off_t>(text.size()) && NoRoom(errno));
}

// Writes the old text back over the bytes before `changedUpTo`. Where the file system cannot
// write them again (copy-on-write: the blocks an overwrite needs are not there, and the ones
// overwritten are not given back while the old extent is still in use), the file's blocks are
// given up and the whole old text written anew.
bool WriteBack(int file, const OldContent& before, off_t changedUpTo) {
  const std::string_view old(before.text);
  off_t reached = 0;
  if (WriteAt(file, old.substr(0, static_cast<std::size_t>(std::min(changedUpTo, before.size))), 0,
              reached)) {
    return true;
  }
  return ftruncate(file, 0) == 0 && WriteAt(file, old, 0, reached);
}

// Gives the file back its old text where the bytes before `changedUpTo` were overwritten, cuts
// it to its old length and flushes it. Where the old text is unknown, only a file not yet
// overwritten is cut.
void GiveBack(int file, const OldContent& before, off_t changedUpTo) {
  if (changedUpTo > 0 && (!before.known || !WriteBack(file, before, changedUpTo))) return;
  if (ftruncate(file, before.size) == 0) fsync(file);
}

}  // namespace

bool WriteOver(int file, const OldContent& before, std::string_view text, const Blank& blank) {
  const auto length = static_cast<off_t>(text.size());
  // The old bytes before this offset may differ from the old text.
  off_t changedUpTo = 0;
  if (!Reserve(file, before.size, length, blank.byte) ||
      !WriteText(file, text, before, blank, changedUpTo)) {
    GiveBack(file, before, changedUpTo);
    return false;
  }
  // A cut takes the old text's rest with it.
  changedUpTo = std::max(length, before.size);
  if (ftruncate(file, length) != 0 || fsync(file) != 0) {
    GiveBack(file, before, changedUpTo);
    return false;
  }
  return true;
}

}  // namespace grabmono
