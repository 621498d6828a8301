// The new file of a save: written whole beside the target, then put in its place (the two names
// exchanged, or renamed over it), or linked as the target where no file is.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "CallerRights.h"
#include "Descriptor.h"
#include "FileAttributes.h"
#include "HandedText.h"
#include "SaveFolder.h"
#include "filesave/SaveOutcome.h"

namespace filesave {

// A file made in a save's folder. While it is written it has no name (O_TMPFILE) where the file
// system allows and /proc/thread-self/fd can name it later, so a process killed then leaves
// nothing; else, and between naming and rename, it is ".<start of the target's name>.save-<16
// random hex digits>", at most 55 bytes whatever the target's name. The saving process holds a
// lock on it (F_OFD_SETLK) from its creation until it ends, so a later save can tell the name of
// a killed save, which removeLeftovers removes, from one whose save runs. Where the two names are
// exchanged, the replaced file has that hidden name until settle removes it, locked by the saving
// process for writing, or for reading where others' read locks stand in the way (a save that may
// not read the file then holds no lock on it). An object that ends with a hidden name that gives
// its own file removes it.
class ReplacementFile {
 public:
  enum class Made {
    kMade,
    kNeedsName,  // no unnamed file can be made and named, and the folder keeps names
    kRefused,    // the folder takes no new file
  };
  enum class Outcome {
    kPlaced,         // the target's name gives the new file: settle completes the save
    kTargetChanged,  // the name gives another file than expected, or none, or the target got
                     // another name (replaceTarget), or some file (linkAsTarget): nothing changed
    kFailed,         // a step failed: nothing changed
  };

  // For the target of `folder`, which must outlive this object; `flush` tells whether the new
  // file and the folder are flushed to the disk (write, settle).
  ReplacementFile(const SaveFolder& folder, Flush flush);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Removes hidden names of the target that a killed save left: regular files of `owner` that
  // no process holds locked (the caller can lock them for writing), each only while its name
  // still gives the file examined. Only
  // entries the folder lists as regular files (or of unknown type) are looked at, and at most a
  // few of them, so names that others plant cost a save no more than other names do.
  void removeLeftovers(uid_t owner) const;
  // Makes the new file with permission bits `mode` (the umask applied, as for any new file).
  Made create(mode_t mode);
  // Tries, before the text is written, whether the new file can carry what the target open as
  // `target` (status `status`) carries, as the file system answers: gives it the owner, group
  // and extended attributes, and checks that it then has them and the target's attribute flags,
  // no more, no fewer (what its folder gives a new file included). False when anything is
  // refused or differs, or the owner or group names no one (`rights`): the file cannot replace
  // the target. Afterwards the new file is private again, holding the target's set-uid and
  // set-gid bits, so that the write tells which of them a write by the caller keeps (see write).
  bool fitTo(int target, const struct stat& status, const CallerRights& rights);
  // Writes the whole text, its pieces straight into the file, flushed to the disk where the save
  // flushes. The kernel removes, as on
  // any write, set-uid and set-gid bits the caller may not keep: those left are the ones the file
  // keeps.
  bool write(const HandedText& text);
  // Gives the written file its hidden name (one made with that name has it already); false when
  // the folder takes no name.
  bool name();
  // Puts the named file in the place of the target open as `target` when the target's name still
  // gives `opened` (what the target was when opened) and it has that one name: the two names are
  // exchanged in one step, so the replaced file keeps the hidden name until settle; where the file
  // system exchanges no names, the new file is renamed over the target. Right before, the new
  // file is given the owner, group, permission bits and extended attributes (ACLs among them) the
  // target has then, less what a write removes, and again, a bounded number of times, while the
  // target changes meanwhile (its change time or link count), and the replaced file is locked
  // (LockWhole): for writing, or for reading where others' read locks stand in the way.
  // kTargetChanged where the target got an
  // owner or group the new file cannot be given (one that names no one among them). `target` and
  // `rights` must last until settle.
  Outcome replaceTarget(int target, const struct stat& opened, const CallerRights& rights);
  // Gives the written file the target's name where none stands (nothing is replaced).
  Outcome linkAsTarget();
  // Completes what replaceTarget or linkAsTarget placed: gives the new file what the replaced file
  // got between the last look and the exchange or rename, so that a right revoked during the save
  // stays revoked; flushes the folder where the save flushes; removes the replaced file. kSaveDone
  // when all of that passed. A step that fails undoes the save where it can: the names exchanged
  // back, or the linked name removed, and the folder flushed again; the name then gives again what
  // it gave before (the replaced file, or nothing), and the answer is kSaveFailed, or none where
  // the replaced file is not the one opened or got an owner or group that the new file cannot be
  // given: the save decides its way anew. Where a failed step cannot be undone (a file system
  // that exchanges no names, or an exchange back that failed), the name gives the new file,
  // whole: saved, with the shortfall of the first step that failed (kNotAllCarried: the new file
  // is no more open than the replaced file was). Memory that runs out fails the step that needs
  // it; where the save was undone, std::bad_alloc is thrown then.
  std::optional<SaveOutcome> settle();

 private:
  // Tries fresh hidden names with `makeWith` until one is made, and keeps it; false when
  // `makeWith` fails otherwise than for a name already taken (EEXIST).
  bool takeHiddenName(const std::function<bool(const std::string&)>& makeWith);
  // What the new file holds of a target's ids after giveIdsOf.
  struct HeldIds {
    bool owner = false;
    bool group = false;
  };
  // Gives the new file the owner and group of `target`, or the group alone where the owner
  // cannot be given; an id that names no one (`rights`) is never given, nor taken as held.
  HeldIds giveIdsOf(const struct stat& target, const CallerRights& rights);
  // Gives the new file the owner, group, permission bits and extended attributes of the target
  // open as `target`, whose status is `targetStatus`, less what a write removes; false when it
  // cannot have them all. Where the owner or group cannot be given, the file still takes the
  // extended attributes and the permission bits that leave it no more open than the target:
  // no set-uid bit without the owner, no set-gid bit, group or other rights without the group.
  bool takeWhatTheTargetCarries(int target, const struct stat& targetStatus,
                                const CallerRights& rights);
  // Drops the hidden name, while it gives the file.
  void dropHiddenName();
  // Where the new file replaced a file, true when the replaced file (under the hidden name where
  // the names were exchanged) is the one opened and carries what it carried at the last look, or
  // the new file was given what it carries now. `decideAnew` is set where it is not the one
  // opened, or got an owner or group that the new file cannot be given.
  bool takeLateChanges(bool& decideAnew);
  // Removes the replaced file where the names were exchanged; false where it still has the
  // hidden name.
  bool dropReplacedFile();
  // The step of settle that leaves `step` short when it fails; true when it passed. Memory that
  // runs out fails the step, and sets `memoryRanOut`.
  bool complete(SaveShortfall step, bool& decideAnew, bool& memoryRanOut);
  // Undoes the placing where the target's name still gives the new file, as far as it can be
  // undone: false where it cannot (the new file was renamed over the target, or the name gives
  // another file).
  bool undo();

  // How the new file took the target's name.
  enum class Placed {
    kNot,        // it has not (or it was undone)
    kExchanged,  // the replaced file has the hidden name
    kReplaced,   // the replaced file has no name left
    kLinked,     // no file was replaced
  };
  // The file replaceTarget replaced, and what it was.
  struct Replaced {
    int descriptor = -1;
    Descriptor reader;  // holds the read lock where a write lock could not be had
    const CallerRights* rights = nullptr;
    struct stat opened {};          // when opened
    struct stat lastLook {};        // at the last look before the exchange or rename
    ExtendedAttributes attributes;  // its extended attributes then
  };

  const SaveFolder& folder_;
  const Flush flush_;
  Descriptor file_;
  mode_t privateMode_ = 0;  // the permission bits it was made with
  mode_t keptSetIds_ = 0;   // the set-uid and set-gid bits a write by the caller keeps
  std::string hiddenName_;  // the name it has (the replaced file's, once exchanged); empty: none
  Placed placed_ = Placed::kNot;
  Replaced replaced_;
};

}  // namespace filesave
