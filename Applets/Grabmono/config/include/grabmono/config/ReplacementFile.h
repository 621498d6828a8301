#pragma once

#include <cstdio>
#include <string>

namespace grabmono {

// A file written beside a target and put in the target's place only when it is complete, so a
// save that fails or is refused halfway leaves the target byte for byte as it was and leaves no
// file of its own behind. A target that is a symbolic link is followed: the file it names is
// replaced, the link stays. The new file is made in that file's folder (a rename never crosses
// file systems) with the target's permission bits, or those a new file gets there.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Removes a new file that was not committed.
  ~ReplacementFile();

  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file for `target`. False, with nothing made, when the target exists and is no
  // regular file (a directory, a device, a FIFO) or the new file cannot be made in its folder.
  bool open(const char* target);
  bool isOpen() const { return file_ != nullptr; }
  // The new file, open for writing; null when none is open.
  std::FILE* file() const { return file_; }
  // Flushes the new file to the disk, closes it and renames it over the target. False when any
  // step fails; the new file is then removed.
  bool commit();
  // Closes and removes the new file; nothing when none is open.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;    // the new file
  std::string target_;  // the file it replaces, links followed
};

}  // namespace grabmono
