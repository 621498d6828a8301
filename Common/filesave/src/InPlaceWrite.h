// Writing a whole text over an open file in place, undone when it fails.
#pragma once

#include <sys/types.h>

#include <string>

#include "Descriptor.h"
#include "HandedText.h"
#include "filesave/FileSave.h"

namespace filesave {

// What a file held before a write in place: its length, and the file open for reading where the
// caller may read it and it holds at most the format's bound (Blank::upTo), to keep its bytes.
struct OldContent {
  off_t size = 0;
  Descriptor reader;  // none: the old text cannot be kept, only a file not yet changed given back
};

// What a write in place leaves in the file.
enum class InPlaceOutcome {
  kWritten,  // the new text, whole (and flushed where the save flushes)
  kOldKept,  // the old text byte for byte: nothing was changed, or all of it was given back
  // The old text byte for byte, nothing changed: its bytes could not be kept aside (OldBytes: no
  // unnamed file could be made and take them where they are kept, or a read failed).
  kOldNotKept,
  kDamaged,  // neither: the old text could not be given back whole
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`. First the
// old bytes that the write may change are kept aside (OldBytes: in memory within its bound, else
// an unnamed file on a disk, or beside the file, copied in bounded chunks);
// where they cannot be, the write fails before anything changes (kOldNotKept). Room for the new
// length is reserved (fallocate keeping the size, or `blank` bytes written past the end where the
// file system has no fallocate), so a full disk or a quota refuses the write before an old byte
// changes. Then the file's head (Blank::head: the bytes by which readers know a file of the format)
// is blanked, the rest of the text written, the old text's rest blanked in the same write (see
// Blank), the text's head written, the file cut to its length and flushed (where `flush` asks for
// it; so are the steps below that flush). So at every moment the file holds its old text, its new
// one, or a file whose head no reader of the format takes (for a format with no head, lines: the
// start of the new text over the old rest while the text is being written).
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
// the text, the text written (its head last) and flushed; so the text finds room wherever a plain
// write of it does, and where that would fail the file is left as it was. A trial that the file
// size limit stops tells nothing of room: the room is then reserved in the file itself.
//
// When a step fails otherwise, the file is given back its old text from the bytes kept aside,
// still through `file` (under the caller's lock): the old bytes that changed copied back, the head
// last (where that fails, and once the file was emptied, the file emptied and the whole old text
// copied anew), the file cut to its old length and flushed. kOldKept then; kDamaged where that
// could not be done (the old text not kept where a byte changed, or a copy, the cut or the flush of
// the old text failed). All the memory the write needs is had before the file changes:
// std::bad_alloc leaves it as it was.
InPlaceOutcome WriteOver(int file, const OldContent& before, const HandedText& text,
                         const Blank& blank, int folder, Flush flush);

}  // namespace filesave
