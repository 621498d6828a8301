// The file a save writes, opened as a plain write of it opens it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "Descriptor.h"

namespace grabmono {

// True when both name one file (device and inode).
bool SameFile(const struct stat& a, const struct stat& b);

// The path a save writes, opened for writing by the kernel's ordinary open: links are followed
// the kernel's way and its permission and link protections apply, so the kernel alone decides
// who may write the file. Opening writes nothing; a missing file is made empty, with the
// permission bits a new file gets there (the umask applied).
class SaveTarget {
 public:
  SaveTarget() = default;
  SaveTarget(const SaveTarget&) = delete;
  SaveTarget& operator=(const SaveTarget&) = delete;

  // False, with nothing made, when the kernel refuses to open the path for writing or what it
  // names is no regular file (a directory, a device, a FIFO; opening one never waits).
  bool open(const char* path);
  // The open file and what it was when opened.
  int descriptor() const { return file_.get(); }
  const struct stat& status() const { return status_; }
  // The path that names the open file now, as the kernel tells it (links resolved, the file's
  // own folder); empty when it cannot tell.
  std::string resolvedPath() const;
  // Empties the open file and writes the whole text into it, flushed to the disk.
  bool writeInPlace(std::string_view text);
  // Removes the file when open made it and the path still names it: a failed save leaves no
  // new name.
  void removeIfMade();

 private:
  Descriptor file_;
  struct stat status_ {};
  std::string path_;
  bool made_ = false;
};

}  // namespace grabmono
