// The new file that replaces a save's target by rename.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "Descriptor.h"

namespace grabmono {

// A file made beside a target, in the target's own folder, written whole and then renamed over
// the target. While it is written it has no name (O_TMPFILE) where the file system allows, so a
// process killed then leaves nothing; else, and between naming and rename, it is
// ".<target name>.save-<pid>.<n>". A process killed in that window leaves that name, which
// removeLeftovers of the next save of the same target removes. An object that ends before its
// rename removes its file.
class ReplacementFile {
 public:
  // What replace did.
  enum class Outcome {
    kReplaced,  // the target's path names the new file, and the folder is flushed to the disk
    kRefused,   // the target stayed: the path names another file now, or the rename was refused
                // for a mount (EBUSY) or a file system boundary (EXDEV)
    kFailed,    // the rename or the folder's flush failed otherwise
  };

  // For the file `targetName` in the folder open as `folder`, which must outlive this object.
  ReplacementFile(int folder, std::string targetName);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes names of replacements of the same target that a killed save left behind; a name is
  // kept while the process that made it lives (its save may be running).
  void removeLeftovers() const;
  // Makes the new file; false when the folder cannot take one.
  bool create();
  // Gives the new file the target's owner, group and permission bits; false when it cannot
  // have them all.
  bool takeOwnerAndMode(const struct stat& target);
  // Writes the whole text, flushed to the disk.
  bool write(std::string_view text);
  // Gives the written file its hidden name (one made with that name has it already); false when
  // the folder takes no name.
  bool name();
  // Renames the named file over the target when the target's path still names `target`.
  Outcome replace(const struct stat& target);

 private:
  std::string nextHiddenName() const;
  // Tries fresh hidden names with `makeWith` until one is made, and keeps it; false when
  // `makeWith` fails otherwise than for a name already taken (EEXIST), or no name is free.
  bool takeHiddenName(const std::function<bool(const std::string&)>& makeWith);

  int folder_;
  std::string targetName_;
  Descriptor file_;
  std::string hiddenName_;  // the name it has; empty while it has none
};

}  // namespace grabmono
