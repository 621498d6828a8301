#include "filesave/FileSave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "CallerRights.h"
#include "FileAttributes.h"
#include "HandedText.h"
#include "Published.h"
#include "ReplacementFile.h"
#include "SaveFolder.h"
#include "SaveTarget.h"
#include "Turns.h"
#include "filesave/SaveSteps.h"

namespace filesave {
namespace {

// The new file is the saver's alone until it has the target's permission bits.
constexpr mode_t kPrivateMode = 0600;

// The hook a test set; none: no hook. A hook's own state lasts from one step to the next.
Published<SaveStepHook> stepHook;

void Pass(SaveStep step) {
  if (const SaveStepHook* current = stepHook.get()) (*current)(step);
}

// The text a save puts into the file, what a write in place blanks the rest of the file with, and
// whether the save flushes it to the disk.
struct SavedText {
  const HandedText& text;
  Blank blank;
  Flush flush;
};

// A whole text in memory, as one piece.
class OnePiece final : public TextPieces {
 public:
  explicit OnePiece(std::string_view text) : text_(text) {}
  std::size_t size() const override { return text_.size(); }
  bool visit(const Put& put) const override { return put(text_); }

 private:
  std::string_view text_;
};

// What a save keeps through its attempts: the turn of the name it saves (Turns.h), and whether
// leftovers of killed saves were looked for.
struct SaveRun {
  Turn name;
  bool leftoversSought = false;
};

// Tells the loads of other threads, at the turns of the name and of the file, the way the attempt
// took: in place, under the file's lock, or a replacement, which holds no lock of the file
// (TurnWay).
void TellWay(SaveRun& run, SaveTarget& target, TurnWay way) {
  run.name.setWay(way);
  target.setTurnWay(way);
}

// Takes the turn of the name `folder` holds the target under, where its folder can be told.
void TakeNameTurn(const SaveFolder& folder, Turn& name) {
  struct stat status;
  if (folder.valid() && fstat(folder.descriptor(), &status) == 0) {
    name.take(NameTurn(status, folder.name()));
  }
}

// What one attempt came to: the save's outcome, or none where the path names another file than
// the one this attempt opened, and the save starts again.
using Attempt = std::optional<SaveOutcome>;
constexpr std::nullopt_t kAgain = std::nullopt;

// True when the target opened; else `otherwise` tells what the attempt comes to: a refusal
// fails it, a name that appeared meanwhile starts it again.
bool TargetOpened(SaveTarget::Opened opened, Attempt& otherwise) {
  switch (opened) {
    case SaveTarget::Opened::kOpened:
      return true;
    case SaveTarget::Opened::kNoPlace:
    case SaveTarget::Opened::kDenied:
      otherwise = kNotOpened;
      break;
    case SaveTarget::Opened::kRefused:
      otherwise = kSaveFailed;
      break;
    case SaveTarget::Opened::kGone:
      otherwise = kAgain;
      break;
  }
  return false;
}

// What putting the new file at the target's name came to.
Attempt Placing(ReplacementFile::Outcome outcome, ReplacementFile& placed) {
  switch (outcome) {
    case ReplacementFile::Outcome::kPlaced:
      Pass(SaveStep::kNewFileInPlace);
      return placed.settle();
    case ReplacementFile::Outcome::kTargetChanged:
      return kAgain;
    case ReplacementFile::Outcome::kFailed:
      break;
  }
  return kSaveFailed;
}

// Writes the open target in place under its write lock, unless another save's rename has left
// it without a name. A save that replaces the file waits for that lock before it begins, so a
// rename that took the name meanwhile began before the lock was taken: the text went into a
// file the path no longer names, and the save starts again. `folder`: the target's folder,
// checked to hold it, or none.
Attempt WriteInPlace(SaveTarget& target, const SavedText& text, const SaveFolder* folder,
                     SaveRun& run) {
  TellWay(run, target, TurnWay::kInPlace);
  if (!target.lock()) return kWriterStayed;
  Pass(SaveStep::kInPlaceLocked);
  if (!target.named()) return kAgain;
  switch (target.writeInPlace(text.text, text.blank, folder != nullptr ? folder->descriptor() : -1,
                              text.flush)) {
    case InPlaceOutcome::kWritten:
      break;
    case InPlaceOutcome::kOldKept:
      return kSaveFailed;
    case InPlaceOutcome::kOldNotKept:
      return kOldBytesNotKept;
    case InPlaceOutcome::kDamaged:
      return kSaveDamaged;
  }
  return target.named() ? Attempt(kSaveDone) : kAgain;
}

// True where a rename may leave what a write in place leaves, judged from what the target and
// its checked folder are, before anything is changed: the file has one name; the caller may
// give a new file its owner and group (as far as the caller's rights tell: whether the file
// system takes them is tried on the new file); the folder can be read, takes new names that a
// rename can then take away again and lets the caller replace the target, on the target's own
// mount. What a new file can carry is then tried on the new file itself (Replace).
bool RenameMayKeepTheTarget(const SaveTarget& target, const SaveFolder& folder,
                            const CallerRights& rights) {
  const struct stat& status = target.status();
  return status.st_nlink == 1 && folder.readable() && !folder.keepsNames() &&
         rights.mayGiveOwnerAndGroupOf(status) &&
         folder.takesReplacementOf(target.descriptor(), status, rights);
}

// Replaces the open target, held by the checked folder, by a new file holding the text. The new
// file is first given what the target carries, before its text and before anything else
// changes: what the file system refuses there means a write in place. Any later failure leaves the
// target as it was, where it can be given back (ReplacementFile::settle): the save never turns to
// a write in place once the new file holds text. Leftovers of killed saves are looked for once
// per save (`run`).
Attempt Replace(SaveTarget& target, const SaveFolder& folder, const CallerRights& rights,
                const SavedText& text, SaveRun& run) {
  TellWay(run, target, TurnWay::kNoLock);
  // A save writing the target in place ends before the target is replaced; readers keep
  // reading the file they opened, so their locks do not matter.
  if (!target.waitForWriters()) return kWriterStayed;
  std::optional<ReplacementFile> replacement(std::in_place, folder, text.flush);
  if (!run.leftoversSought) {
    run.leftoversSought = true;
    replacement->removeLeftovers(target.status().st_uid);
  }
  Pass(SaveStep::kLeftoversChecked);
  if (replacement->create(kPrivateMode) != ReplacementFile::Made::kMade) {
    return kSaveFailed;
  }
  Pass(SaveStep::kNewFileMade);
  if (!replacement->fitTo(target.descriptor(), target.status(), rights)) {
    replacement.reset();  // the new file and any name of it go first
    return WriteInPlace(target, text, &folder, run);
  }
  if (!replacement->write(text.text)) return kSaveFailed;
  Pass(SaveStep::kNewFileWritten);
  if (!replacement->name()) return kSaveFailed;
  Pass(SaveStep::kNewFileNamed);
  return Placing(replacement->replaceTarget(target.descriptor(), target.status(), rights),
                 *replacement);
}

// Saves into the regular file the path names (through a dangling link, the open makes it). The
// turn of the file's name, then of the file, are held before the folder is looked at.
Attempt SaveIntoFile(const char* path, const SavedText& text, SaveRun& run) {
  SaveTarget target;
  Attempt unopened;
  if (!TargetOpened(target.open(path), unopened)) return unopened;
  Pass(SaveStep::kTargetOpened);
  // The folder of the file the descriptor names, not of a link that led to it; where the kernel
  // cannot tell (no /proc), the folder the path leads to, which is then checked to hold it.
  std::string folderPath;
  std::string name;
  std::string resolved = target.resolvedPath();
  if (resolved.empty()) resolved = ResolvedPath(path);
  const bool split = SaveFolder::SplitPath(resolved, folderPath, name);
  Pass(SaveStep::kFolderNamed);
  const SaveFolder folder = split ? SaveFolder(folderPath, name) : SaveFolder();
  TakeNameTurn(folder, run.name);
  if (target.takeTurn(run.name) == TurnTaken::kGaveUp) return kWriterStayed;
  if (!folder.valid() || folder.entry(target.status()) != SaveFolder::Entry::kHolds) {
    // No folder can be trusted to hold the file: it is written through its own descriptor.
    return WriteInPlace(target, text, nullptr, run);
  }
  Pass(SaveStep::kFolderChecked);
  const CallerRights rights;
  return RenameMayKeepTheTarget(target, folder, rights) ? Replace(target, folder, rights, text, run)
                                                        : WriteInPlace(target, text, &folder, run);
}

// A new file the open folder did not take: ENOENT for a name in a folder that is there means the
// folder takes no new file (a folder of /proc, one removed meanwhile), not a missing folder.
Attempt NotMadeInFolder() {
  return errno == ENOENT ? Attempt(kFolderTakesNoFile) : Attempt(kNotOpened);
}

// Saves where no name stands at the path: the finished new file takes the name in the folder
// the path leads to, replacing nothing, under the turn of that name.
Attempt SaveNewFile(const char* path, const SavedText& text, SaveRun& run) {
  std::string folderPath;
  std::string name;
  if (!SaveFolder::SplitPath(path, folderPath, name)) return kNotOpened;
  const SaveFolder folder(folderPath, std::move(name));
  if (!folder.valid()) return kNotOpened;
  TakeNameTurn(folder, run.name);
  Pass(SaveStep::kTargetOpened);
  ReplacementFile created(folder, text.flush);
  switch (created.create(kNewFileMode)) {
    case ReplacementFile::Made::kMade:
      break;
    case ReplacementFile::Made::kRefused:
      return NotMadeInFolder();
    case ReplacementFile::Made::kNeedsName: {
      // No unnamed file, and a hidden name could not be removed: the file is made under its
      // name and written in place.
      SaveTarget target;
      Attempt attempt;
      try {
        if (!TargetOpened(target.createIn(folder), attempt)) {
          return attempt && attempt->notOpened ? NotMadeInFolder() : attempt;
        }
        attempt = target.takeTurn(run.name) == TurnTaken::kGaveUp
                      ? Attempt(kWriterStayed)
                      : WriteInPlace(target, text, &folder, run);
      } catch (...) {
        // Memory that ran out once the file was made: the file goes.
        if (target.made()) folder.removeIfHolds(folder.name(), target.status());
        throw;
      }
      if (!(attempt && attempt->saved)) folder.removeIfHolds(folder.name(), target.status());
      return attempt;
    }
  }
  Pass(SaveStep::kNewFileMade);
  if (!created.write(text.text)) return kSaveFailed;
  Pass(SaveStep::kNewFileWritten);
  return Placing(created.linkAsTarget(), created);
}

// One attempt: what the path names decides the way, before anything is opened. A FIFO, device
// or folder seen here is never opened; one put in place later meets the kernel's checks of the
// open, and is refused after it.
Attempt SaveOnce(const char* path, const SavedText& text, SaveRun& run) {
  struct stat named;
  if (stat(path, &named) == 0) {
    if (S_ISREG(named.st_mode)) return SaveIntoFile(path, text, run);
    return S_ISDIR(named.st_mode) ? kFolderAtPath : kNoRegularFile;
  }
  // Anything but a missing file (no permission to search, a loop of links): the open decides.
  if (errno != ENOENT) return SaveIntoFile(path, text, run);
  if (lstat(path, &named) != 0) {
    return errno == ENOENT ? SaveNewFile(path, text, run) : Attempt(kNotOpened);
  }
  // A dangling link: the kernel's open decides whether the file it leads to may be made.
  return S_ISLNK(named.st_mode) ? SaveIntoFile(path, text, run) : kAgain;
}

}  // namespace

void SetSaveStepHook(SaveStepHook newHook) {
  stepHook.set(newHook ? std::optional<SaveStepHook>(std::move(newHook)) : std::nullopt);
}

SaveOutcome SaveFilePieces(const char* path, const TextPieces& text, const Blank& blank,
                           Flush flush) {
  if (path == nullptr) return kSaveFailed;
  if (StepGaveUp()) return kWriterStayed;
  TellStepSaving();
  const HandedText handed(text);
  const SavedText saved{handed, blank, flush};
  SaveRun run;
  for (int attempt = 0; attempt < kReplacedFileAttempts; ++attempt) {
    // A failure is told by the error of the last call that failed in the attempt (calls that
    // succeed leave errno as it was).
    errno = 0;
    if (Attempt outcome = SaveOnce(path, saved, run)) {
      if (!outcome->saved && (outcome->because == NotSavedBecause::kSystemError ||
                              outcome->because == NotSavedBecause::kOldBytesNotKept)) {
        outcome->systemError = errno;
      }
      // A visit that threw failed its attempt, which left the file as it was (a file it could not
      // give its old text back answers that instead).
      if (!outcome->saved && outcome->shortfall != SaveShortfall::kDamaged) handed.passOnCaught();
      return *outcome;
    }
  }
  return kKeptReplaced;
}

SaveOutcome SaveFileText(const char* path, std::string_view text, const Blank& blank, Flush flush) {
  return SaveFilePieces(path, OnePiece(text), blank, flush);
}

}  // namespace filesave
