// The file a save writes, opened as a plain write of it opens it.
#pragma once

#include <sys/stat.h>

#include <string>

#include "Descriptor.h"
#include "FileWaits.h"
#include "InPlaceWrite.h"
#include "SaveFolder.h"
#include "Turns.h"

namespace filesave {

// The permission bits a save makes a new file with: 0666 less the umask, or what the folder's
// default ACL gives, as for any new file.
constexpr mode_t kNewFileMode = 0666;

// The file a save writes, opened for writing as a plain write opens it (O_WRONLY | O_CREAT,
// links followed): the kernel makes every check it makes on a plain write (permissions, link
// protections, the protected-file settings for regular files and FIFOs), so the kernel alone
// decides who may write the file. Opening writes nothing. Once open, the target takes the turn of
// its file among this process's saves and loads (takeTurn, Turns.h) and holds it until it ends,
// after its descriptor is closed.
class SaveTarget {
 public:
  enum class Opened {
    kOpened,   // open, a regular file
    kNoPlace,  // the path leads to no place a file can be made at (NamesNoPlace)
    kDenied,   // the kernel refused otherwise to open or make the file (permissions, ...)
    kRefused,  // the path names no regular file
    kGone,     // a name appeared where createIn was to make the file (the save starts again)
  };

  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Opens the regular file at `path`; where the path (a dangling link) leads to none, the open
  // makes it with the permission bits a new file gets there. Such a file does not count as made
  // by the save: another program may have made it between the save's look and its open. Opening
  // never waits for a FIFO or a device, waits as a plain open does for the holder of a lease to
  // let go (OpenPastLeaseBreak), and makes no terminal the controlling one.
  Opened open(const char* path);
  // Makes the file `folder.name()` in the folder, where no name stands (O_EXCL); it counts as
  // made.
  Opened createIn(const SaveFolder& folder);

  // Holds the turn of the opened file among this process's saves and loads, once every thread
  // that asked for it before has let it go. Taken after `name`, the turn of the name the file was
  // opened by, where the save takes one: within a step on that name, the step's turn moves to this
  // file where it held another (Turns.h). kGaveUp where the step's bound passed meanwhile: nothing
  // may be written then.
  TurnTaken takeTurn(const Turn& name) { return turn_.take(FileTurn(status_), &name); }
  // Tells the loads of other threads what the save does under the turn.
  void setTurnWay(TurnWay way) { turn_.setWay(way); }

  int descriptor() const { return file_.get(); }
  // What the file was when opened.
  const struct stat& status() const { return status_; }
  // True only for a file that createIn made: only such a file may a failed save remove.
  bool made() const { return made_; }
  // True while the open file has a name (another save may have renamed a file over it).
  bool named() const;
  // The path that names the open file now, as the kernel tells it (links resolved, the file's
  // own folder); empty when it cannot tell.
  std::string resolvedPath() const { return ResolvedPathOf(file_.get()); }
  // Takes a write lock of the whole open file, which loads and saves in place respect: a write
  // lock of someone else is waited for, read locks of others briefly, and then passed, and
  // record locks of the calling process itself not at all (LockWholeWaiting). False only when
  // someone else's write lock stayed all through the wait: nothing may be written then. Held
  // until the file is closed.
  bool lock();
  // Waits while someone else holds a write lock on the open file (WaitWhileWriteLocked), taking
  // none: false when it stayed all through the wait.
  bool waitForWriters() const;
  // Writes the whole text into the open file in place, flushed to the disk as `flush` tells,
  // under the caller's lock. The old text is kept aside before the first byte changes (up to
  // `blank.upTo` bytes), so that a failure of any step gives the file back its old text and length
  // (WriteOver).
  // `folder`: the file's folder, checked to hold it, or -1 where none is known.
  InPlaceOutcome writeInPlace(const HandedText& text, const Blank& blank, int folder, Flush flush);

 private:
  Opened take(Descriptor opened, bool made);
  // Takes what the open file holds now: its length, and a descriptor of its own for reading
  // where the caller may read it and it holds at most `upTo` bytes. False when not even its
  // length can be had (nothing is written then).
  bool openOldContent(OldContent& before, off_t upTo) const;

  Turn turn_;  // let go after the descriptor below is closed
  Descriptor file_;
  std::string path_;  // the path open() was given
  struct stat status_ {};
  bool made_ = false;
};

}  // namespace filesave
