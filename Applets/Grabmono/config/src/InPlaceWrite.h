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

// What a write in place needs of the file's format. `byte` reads as nothing wherever it stands
// (for lines: a line end, read as an empty line): the write puts it where the file holds no text
// of its own, in the room it reserves past the old end where the file system has no fallocate,
// and, written with a shorter new text in one write, over the rest of the old text up to its
// length, which the cut then removes; so at every moment but that write the file reads as its
// old text or its new one (where the disk has no room for the blanked rest, see WriteOver, until
// the cut too). `upTo` is the largest file the format's reader reads: an old text beyond it is
// neither read back nor blanked.
struct Blank {
  char byte;
  off_t upTo;
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`: room
// for the new length is reserved first (fallocate keeping the size, or `blank` bytes written past
// the end where the file system has no fallocate), then the text (with the old text's rest
// blanked, see Blank) is written from the start, the file cut to its length and flushed. Where
// the disk has room for the text but not for the blanked rest (a copy-on-write file system
// writes the rest to new blocks, as it does every overwrite), the text stands whole followed by
// what of the blanks found room and then the old text's rest, which the cut then takes, as a
// plain write's cut does: so the write needs no more room than its text. True once all of it
// succeeded. When any step fails, the file is given back what it held, still through `file`
// (under the caller's lock): the old bytes that were overwritten written again (on a
// copy-on-write file system that has no room for that, the file emptied and the whole old text
// written anew), the file cut to its old length (reserved bytes with it) and flushed, as far as
// the file system lets; false then. Where the old text is not known, a failure after the first
// byte changed leaves the file as far as it was written.
bool WriteOver(int file, const OldContent& before, std::string_view text, const Blank& blank);

}  // namespace grabmono
