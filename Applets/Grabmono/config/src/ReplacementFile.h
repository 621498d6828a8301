// The new file of a save: written whole beside the target, then renamed over it, or linked as
// the target where no file is.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "Descriptor.h"
#include "SaveFolder.h"

namespace grabmono {

// A file made in a save's folder. While it is written it has no name (O_TMPFILE) where the file
// system allows, so a process killed then leaves nothing; else, and between naming and rename,
// it is ".<target name>.save-<random>". The saving process holds a lock on it (F_OFD_SETLK) from
// its creation until it ends, so a later save can tell the name of a killed save, which
// removeLeftovers removes, from one whose save runs. An object that ends before the file took
// the target's name removes its hidden name, while that name still gives its file.
class ReplacementFile {
 public:
  enum class Made {
    kMade,
    kNeedsName,  // the file system makes no unnamed files, and the folder keeps names
    kRefused,    // the folder takes no new file
  };
  enum class Outcome {
    kDone,           // the target's name gives the new file
    kTargetChanged,  // the name gives another file than expected, or none (ReplaceTarget), or
                     // some file (LinkAsTarget): nothing changed
    kRefused,        // the rename was refused for a mount (EBUSY), a file system boundary
                     // (EXDEV) or the folder's protection (EPERM): nothing changed
    kFailed,         // it failed otherwise
  };

  // For the target of `folder`, which must outlive this object.
  explicit ReplacementFile(const SaveFolder& folder);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes hidden names of the target that a killed save left: regular files of `owner` that
  // no process holds locked, each only while its name still gives the file examined.
  void removeLeftovers(uid_t owner) const;
  // Makes the new file with permission bits `mode` (the umask applied, as for any new file).
  Made create(mode_t mode);
  // Gives the new file the owner, group, permission bits, extended attributes (ACLs among them)
  // and attribute flags of the target open as `target`; false when it cannot have them all.
  bool takeWhatTheTargetCarries(int target, const struct stat& targetStatus);
  // Writes the whole text, flushed to the disk.
  bool write(std::string_view text);
  // Gives the written file its hidden name (one made with that name has it already); false when
  // the folder takes no name.
  bool name();
  // Renames the named file over the target when the target's name still gives `target`.
  Outcome replaceTarget(const struct stat& target);
  // Gives the written file the target's name where none stands (nothing is replaced).
  Outcome linkAsTarget();

 private:
  // Tries fresh hidden names with `makeWith` until one is made, and keeps it; false when
  // `makeWith` fails otherwise than for a name already taken (EEXIST).
  bool takeHiddenName(const std::function<bool(const std::string&)>& makeWith);
  // Drops the hidden name, while it gives the file.
  void dropHiddenName();

  const SaveFolder& folder_;
  Descriptor file_;
  std::string hiddenName_;  // the name it has; empty while it has none
};

}  // namespace grabmono
