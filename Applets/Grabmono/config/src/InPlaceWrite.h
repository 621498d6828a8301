// Writing a whole text over an open file in place, undone when it fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace grabmono {

// What a file held before a write in place: its length, and its whole text where it could be
// read.
struct OldContent {
  off_t size = 0;
  bool known = false;  // `text` holds the whole file (`size` bytes)
  std::string text;
};

// What a write in place puts where the file holds no text of its own: the room it reserves past
// the old end where the file system has no fallocate, and, written with a shorter new text in
// one write, the rest of the old text up to its length, which the cut then removes. `byte` is
// one that the file's format reads as nothing wherever it stands (for lines: a line end, read as
// empty lines), so that at every moment but the write of the text itself the file reads as its
// old text or its new one. The rest of the old text is blanked only in a file of at most `upTo`
// bytes (a longer one is not read anyway).
struct Blank {
  char byte;
  off_t upTo;
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`: room
// for the new length is reserved first (fallocate keeping the size, or `blank` bytes written past
// the end where the file system has no fallocate), then the text (with the old text's rest
// blanked, see Blank) is written from the start, the file cut to its length and flushed. True
// once all of it succeeded. When any step fails, the file is given back what it held, still
// through `file` (under the caller's lock): the old bytes that were overwritten written again (on
// a copy-on-write file system that has no room for that, the file emptied and the whole old text
// written anew), the file cut to its old length (reserved bytes with it) and flushed, as far as
// the file system lets; false then. Where the old text is not known, a failure after the first
// byte changed leaves the file as far as it was written.
bool WriteOver(int file, const OldContent& before, std::string_view text, const Blank& blank);

}  // namespace grabmono
