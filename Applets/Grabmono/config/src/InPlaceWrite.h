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
// old text or its new one (on a file system that writes in place, see WriteOver). `upTo` is the
// largest file the format's reader reads: an old text beyond it is neither read back nor blanked.
struct Blank {
  char byte;
  off_t upTo;
};

// What a write in place leaves in the file.
enum class InPlaceOutcome {
  kWritten,  // the new text, whole and flushed
  kOldKept,  // the old text byte for byte: nothing was changed, or all of it was given back
  kDamaged,  // neither: the old text could not be given back whole
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`. Room for
// the new length is reserved first (fallocate keeping the size, or `blank` bytes written past the
// end where the file system has no fallocate), so a full disk or a quota refuses the write before
// an old byte changes.
//
// Where the file system writes an overwrite into the blocks it overwrites, the text, the old
// text's rest blanked (see Blank), is then written from the start in one write, the file cut to
// its length and flushed.
//
// On a copy-on-write file system (btrfs, bcachefs, ZFS, NILFS) an overwrite takes as much new
// room as it writes while the blocks it replaces stay in use, and no reservation holds room for
// it: there the file is then written in a plain write's order, emptied (which gives its blocks
// back), room reserved again for the text, the text written and flushed.
//
// When a step fails, the file is given back its old text from `before`, still through `file`
// (under the caller's lock): the old bytes that changed written again (where that fails, and on
// a copy-on-write file system, the file emptied and the whole old text written anew), the file
// cut to its old length and flushed. kOldKept then; kDamaged where that could not be done (the
// old text unknown once a byte changed, or a write, the cut or the flush of the old text failed).
InPlaceOutcome WriteOver(int file, const OldContent& before, std::string_view text,
                         const Blank& blank);

}  // namespace grabmono
