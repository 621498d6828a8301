// Writing a whole text over an open file in place, undone when it fails.
#pragma once

#include <sys/types.h>

#include <string>

#include "HandedText.h"
#include "filesave/FileSave.h"

namespace filesave {

// What a file held before a write in place: its length, and its whole text where it could be
// read.
struct OldContent {
  off_t size = 0;
  bool known = false;  // `text` holds the whole file (`size` bytes)
  std::string text;
};

// What a write in place leaves in the file.
enum class InPlaceOutcome {
  kWritten,  // the new text, whole (and flushed where the save flushes)
  kOldKept,  // the old text byte for byte: nothing was changed, or all of it was given back
  kDamaged,  // neither: the old text could not be given back whole
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`. Room for
// the new length is reserved first (fallocate keeping the size, or `blank` bytes written past the
// end where the file system has no fallocate), so a full disk or a quota refuses the write before
// an old byte changes. Then the text, the old text's rest blanked (see Blank), is written from the
// start in one write, the file cut to its length and flushed (where `flush` asks for it; so are
// the steps below that flush): at every moment but that write the file holds its old text or its
// new one.
//
// On a copy-on-write file system (btrfs, bcachefs, ZFS, NILFS) an overwrite takes as much new
// room as it writes while the blocks it replaces stay in use, and no reservation holds room for
// it; under a quota, an overwrite that runs out of room part-way leaves a file that can be neither
// emptied nor given its old text back. There the overwrite is taken only where a trial file made
// unnamed in `folder`, the file's own folder (-1: none known), found room beside the old text for
// what the overwrite writes (the text, and the old text's rest blanked) and a margin. Elsewhere,
// and where the reservation, the overwrite, the cut or the flush still runs out of room (ENOSPC,
// EDQUOT: another program took the room meanwhile), the file is written in a plain write's order:
// where nothing changed yet, the room the text takes beyond the old length reserved first
// (emptying gives no more), then emptied (which gives its blocks back), room reserved again for
// the text, the text written and flushed; so the text finds room wherever a plain write of it
// does, and where that would fail the file is left as it was.
//
// When a step fails otherwise, the file is given back its old text from `before`, still through
// `file` (under the caller's lock): the old bytes that changed written again (where that fails,
// and once the file was emptied, the file emptied and the whole old text written anew), the file
// cut to its old length and flushed. kOldKept then; kDamaged where that could not be done (the
// old text unknown once a byte changed, or a write, the cut or the flush of the old text failed).
// All the memory the write needs is had before the file changes: std::bad_alloc leaves it as it
// was.
InPlaceOutcome WriteOver(int file, const OldContent& before, const HandedText& text,
                         const Blank& blank, int folder, Flush flush);

}  // namespace filesave
