// The file a save writes, opened as a plain write of it opens it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "Descriptor.h"
#include "SaveFolder.h"

namespace grabmono {

// The permission bits a save makes a new file with: 0666 less the umask, or what the folder's
// default ACL gives, as for any new file.
constexpr mode_t kNewFileMode = 0666;

// The file a save writes, opened for writing by the kernel's ordinary open: links are followed
// the kernel's way and its permission and link protections apply, so the kernel alone decides
// who may write the file. Opening writes nothing.
class SaveTarget {
 public:
  enum class Opened {
    kOpened,   // open, a regular file
    kRefused,  // the kernel refused, or the path names no regular file; nothing was made
    kGone,     // the file named before is gone (the save starts again)
  };

  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // Opens the regular file at `path`. With `create`, the file is made where the path (a dangling
  // link) leads to none, with the permission bits a new file gets there, and counts as made by
  // the save. Opening never waits (a FIFO, a device) and makes no terminal the controlling one.
  Opened open(const char* path, bool create);
  // Makes the file `folder.name()` in the folder, where no name stands; it counts as made.
  Opened createIn(const SaveFolder& folder);

  int descriptor() const { return file_.get(); }
  // What the file was when opened.
  const struct stat& status() const { return status_; }
  bool made() const { return made_; }
  // True while the open file has a name (another save may have renamed a file over it).
  bool named() const;
  // The path that names the open file now, as the kernel tells it (links resolved, the file's
  // own folder); empty when it cannot tell.
  std::string resolvedPath() const;
  // Empties the open file and writes the whole text into it, flushed to the disk.
  bool writeInPlace(std::string_view text);

 private:
  Opened take(int descriptor, bool made);

  Descriptor file_;
  struct stat status_ {};
  bool made_ = false;
};

}  // namespace grabmono
