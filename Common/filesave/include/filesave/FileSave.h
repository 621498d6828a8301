// Saving a whole text into a file so that the file keeps what a plain write of it keeps: the one
// way the run-time writes over a user's file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "filesave/SaveOutcome.h"

namespace filesave {

// What a write in place needs of the file's format. `byte` reads as nothing wherever it stands
// (for lines: a line end, read as an empty line): the write puts it where the file holds no text
// of its own, in the room it reserves past the old end where the file system has no fallocate,
// and, written with a shorter new text in one write, over the rest of the old text up to its
// length, which the cut then removes; so at every moment but that write the file reads as its
// old text or its new one. `upTo` is the largest file the format's reader reads: an old text
// beyond it is neither read back nor blanked. `head` is the length of the leading bytes by which
// the format's readers know a file of theirs (an image file's header; 0 for lines): a write in
// place blanks them before it writes the rest and writes them last, so that until the new text is
// whole, and while the old text is being given back, the file is one that no reader of the format
// takes for its own (every byte `byte`), never a mix of the two texts read as whole.
struct Blank {
  char byte;
  off_t upTo;
  off_t head;
};

// When a save answers, as to the disk.
enum class Flush {
  // The text, and the folder where the file took its name, are flushed to the disk before the
  // save answers: a save that answered survives a power cut, a power cut during the save leaves
  // the old text or the new one, and a write error that the disk or a network file system reports
  // only as it writes the data back still keeps the old text.
  kToTheDisk,
  // As a plain write: the save answers once the system holds the text, which it writes back to
  // the disk in its own time. A failure the system reports at the write (no room, a quota, the
  // file size limit) and a kill still leave the old text or the new one; a power cut, or a write
  // error reported only at the write-back, soon after the save may cost both, as they cost a plain
  // write both.
  kLikeAPlainWrite,
};

// A file's text handed to a save in pieces, in order, so that the caller need not make the whole
// text in memory first (an image file: its header, then the caller's rows).
class TextPieces {
 public:
  // Takes the pieces of a visit, in order; false stops the visit.
  class Put {
   public:
    // What takes each piece: `lent` tells that it lasts only until the call returns.
    using Take = std::function<bool(std::string_view piece, bool lent)>;
    explicit Put(Take take) : take_(std::move(take)) {}

    // A piece that stays unchanged, where it is, until the save returns (the caller's rows): it
    // may be gathered with later pieces into one write.
    bool operator()(std::string_view piece) const { return take_(piece, false); }
    // A piece that lasts only until this call returns (a room the visit fills again with its next
    // piece, such as rows converted a few at a time): it is written, after every piece before it,
    // before the call returns.
    bool lend(std::string_view piece) const { return take_(piece, true); }

   private:
    Take take_;
  };

  // The text's length: the sum of the pieces' lengths.
  virtual std::size_t size() const = 0;

  // Hands every piece to `put` in order; false as soon as `put` answers false, or where a piece
  // cannot be had. A save may visit the pieces more than once (a save that starts again, the
  // text written again after a failure): each visit hands the same pieces.
  virtual bool visit(const Put& put) const = 0;

 protected:
  ~TextPieces() = default;
};

// Puts `text` into the file at `path`, made when missing. The target is opened as a plain write
// opens it (O_WRONLY | O_CREAT, links followed), so the kernel makes every check it makes on a
// plain write; a path that names no regular file is refused unopened. Every step after the open
// acts through the folder checked to hold the opened file under its name. Whether the text
// replaces the file by rename or is written in place is decided from what the file is before
// anything changes: a rename where it leaves what a write in place leaves (one name; owner,
// group, mode, extended attributes, ACLs and attribute flags that the new file, tried before
// its text, takes; a folder that takes and gives up names), less what the kernel removes on any
// write (set-uid and set-gid bits the caller may not keep, a file capability); elsewhere the
// file is written in place, locked, the rest of a longer old text blanked with `blank`. Either
// way a write lock that someone else holds on the file (a save writing it in place) is waited
// for first, up to kWriterWaitSeconds; locks of the calling process itself are not waited for,
// but saves and loads of the file on the process's other threads are. Where no file is, the
// finished new file takes the name, which nothing else then holds. A save that finds the file it
// opened replaced by another save starts again, so it never writes into a file that another
// save's rename took the path from; a file that another program moves after the open is saved
// where it now lies, as a plain write saves it. Memory that runs out throws std::bad_alloc, the
// file then as it was (where no file was, none is), unless a step after the new text took the
// name failed for it and could not be undone: the save then answers what such a step leaves
// (SaveOutcome). `flush` tells whether the save answers once the text is on the disk. The README
// of this library tells every rule.
SaveOutcome SaveFileText(const char* path, std::string_view text, const Blank& blank,
                         Flush flush = Flush::kToTheDisk);

// SaveFileText for a text handed in pieces: the pieces are written straight into the new file, or
// over the file in place, with every rule of SaveFileText. A visit that answers false, or hands
// more or fewer bytes than `text.size()`, fails the save (errno EIO where `put` had not failed),
// the file then as it was; an exception a visit throws is passed on once the save has left the file
// as it was (where no file was, none is), unless the old text could not be given back (kDamaged).
SaveOutcome SaveFilePieces(const char* path, const TextPieces& text, const Blank& blank,
                           Flush flush = Flush::kToTheDisk);

}  // namespace filesave
