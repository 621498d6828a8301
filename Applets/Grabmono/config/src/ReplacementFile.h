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
    kTargetChanged,  // the name gives another file than expected, or none, or the target got
                     // another name (replaceTarget), or some file (linkAsTarget): nothing changed
    kFailed,         // a step failed: nothing changed
  };

  // For the target of `folder`, which must outlive this object.
  explicit ReplacementFile(const SaveFolder& folder);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes hidden names of the target that a killed save left: regular files of `owner` that
  // no process holds locked, each only while its name still gives the file examined. Only
  // entries the folder lists as regular files (or of unknown type) are looked at, and at most a
  // few of them, so names that others plant cost a save no more than other names do.
  void removeLeftovers(uid_t owner) const;
  // Makes the new file with permission bits `mode` (the umask applied, as for any new file).
  Made create(mode_t mode);
  // Writes the whole text, flushed to the disk.
  bool write(std::string_view text);
  // Gives the written file its hidden name (one made with that name has it already); false when
  // the folder takes no name.
  bool name();
  // Renames the named file over the target open as `target` when the target's name still gives
  // `opened` (what the target was when opened) and it has that one name. Right before, the new
  // file is given the owner, group, permission bits and extended attributes (ACLs among them)
  // the target has then, and again, a bounded number of times, while the target changes meanwhile
  // (its change time or link count), and once more right after the rename where the replaced
  // file, still open, was changed between the last look and the rename, so a right revoked
  // during the save stays revoked. kFailed after the rename leaves the new file in place.
  Outcome replaceTarget(int target, const struct stat& opened);
  // Gives the written file the target's name where none stands (nothing is replaced).
  Outcome linkAsTarget();

 private:
  // Tries fresh hidden names with `makeWith` until one is made, and keeps it; false when
  // `makeWith` fails otherwise than for a name already taken (EEXIST).
  bool takeHiddenName(const std::function<bool(const std::string&)>& makeWith);
  // Gives the new file the owner, group, permission bits and extended attributes of the target
  // open as `target`, whose status is `targetStatus`; false when it cannot have them all.
  bool takeWhatTheTargetCarries(int target, const struct stat& targetStatus);
  // Drops the hidden name, while it gives the file.
  void dropHiddenName();

  const SaveFolder& folder_;
  Descriptor file_;
  std::string hiddenName_;  // the name it has; empty while it has none
};

}  // namespace grabmono
