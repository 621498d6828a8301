// The folder a save works in: opened once, then every step acts through its descriptor.
#pragma once

#include <sys/stat.h>

#include <string>

#include "CallerRights.h"
#include "Descriptor.h"

namespace filesave {

// True when both name one file (device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

// How many times a save or a load starts again on finding that the path names another file than
// the one it opened, before it gives up: each time, another save completed meanwhile.
constexpr int kReplacedFileAttempts = 64;

// True when a failed open's errno tells that the path leads to no place a file can be made at
// (a folder on the way missing or no folder, a loop of links, a name too long, a folder).
bool NamesNoPlace(int error);

// A folder and the name of a save's target in it. Every step after the folder is opened goes
// through its descriptor (openat, linkat, renameat2, unlinkat), never through a path again.
class SaveFolder {
 public:
  // What the entry of the target's name is now.
  enum class Entry {
    kHolds,    // the file asked about (device and inode; a last link is not followed)
    kOther,    // another file, or a link
    kMissing,  // nothing
  };
  // What moving names came to.
  enum class Move {
    kMoved,
    kMissing,      // a name gives nothing (ENOENT)
    kUnsupported,  // the file system exchanges no names (EINVAL; ENOSYS: the kernel cannot)
    kFailed,       // nothing moved
  };

  SaveFolder() = default;
  // Opens `folderPath` (links followed the kernel's way) for the entry `name` in it. Opened for
  // reading where the caller may read it, else only as a place to act in (see readable).
  SaveFolder(const std::string& folderPath, std::string name);

  // Splits a path into its folder ("." for a bare name) and its last name; false when the path
  // ends in no name (empty, or ending in "/", "." or "..").
  static bool SplitPath(const std::string& path, std::string& folder, std::string& name);

  bool valid() const { return folder_.valid(); }
  int descriptor() const { return folder_.get(); }
  const std::string& name() const { return name_; }
  // Opened for reading: only then can it be listed, flushed and asked for its attributes.
  bool readable() const { return readable_; }

  // What the target's name gives now.
  Entry entry(const struct stat& file) const { return entry(name_, file); }
  Entry entry(const std::string& name, const struct stat& file) const;
  // True when a name made here might not be removable again: the folder is append-only or
  // immutable, or it cannot be asked.
  bool keepsNames() const;
  // True when the caller may make a new name here and rename it over the target `file`: it may
  // write and search the folder; the folder's sticky bit lets it replace the file (`rights`);
  // and the open file `descriptor` is on the folder's mount without being a mount point of its
  // own (a file bind-mounted over another).
  bool takesReplacementOf(int descriptor, const struct stat& file,
                          const CallerRights& rights) const;
  // Flushes the folder's entries to the disk. True also where the file system offers no flush
  // of folders (EINVAL, EOPNOTSUPP) or the folder could not be opened for reading.
  bool flush() const;
  // Exchanges the files that `name` and `other` give, in one step (RENAME_EXCHANGE): both names
  // stay, each giving the other's file, whatever they are.
  Move exchange(const std::string& name, const std::string& other) const;
  // Renames `name` over `other`, replacing what that gave.
  Move rename(const std::string& name, const std::string& other) const;
  // Removes `name` while it still gives `file` (a last link not followed). False where it may
  // still give the file: the removal failed, or the name could not be looked at.
  bool removeIfHolds(const std::string& name, const struct stat& file) const;

 private:
  Descriptor folder_;
  std::string name_;
  bool readable_ = false;
};

}  // namespace filesave
