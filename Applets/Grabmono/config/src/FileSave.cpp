#include "FileSave.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ReplacementFile.h"
#include "SaveFolder.h"
#include "SaveTarget.h"
#include "grabmono/config/SaveSteps.h"

namespace grabmono {
namespace {

// Attempts of one save that finds another save's file at the path before it gives up: each one
// lost means another save completed meanwhile.
constexpr int kAttempts = 64;
// The new file is the saver's alone until it has the target's permission bits.
constexpr mode_t kPrivateMode = 0600;

std::mutex stepHookLock;
// Shared, so that a hook's own state lasts from one step to the next.
std::shared_ptr<SaveStepHook> stepHook;

void Pass(SaveStep step) {
  std::shared_ptr<SaveStepHook> current;
  {
    const std::lock_guard<std::mutex> guard(stepHookLock);
    current = stepHook;
  }
  if (current) (*current)(step);
}

enum class Attempt {
  kSaved,
  kFailed,
  kAgain,  // the path names another file than the one this attempt opened
};

Attempt Finished(bool saved) {
  return saved ? Attempt::kSaved : Attempt::kFailed;
}

// True when the target opened; else `otherwise` tells what the attempt comes to: a refusal
// fails it, a file gone meanwhile starts it again.
bool TargetOpened(SaveTarget::Opened opened, Attempt& otherwise) {
  otherwise = opened == SaveTarget::Opened::kGone ? Attempt::kAgain : Attempt::kFailed;
  return opened == SaveTarget::Opened::kOpened;
}

// The step after the text took the target's name: the folder's flush.
Attempt FlushAfterNaming(const SaveFolder& folder) {
  Pass(SaveStep::kNewFileInPlace);
  return Finished(folder.flush());
}

// Writes the open target in place, unless another save's rename has left it without a name.
Attempt WriteInPlace(SaveTarget& target, std::string_view text) {
  if (!target.named()) return Attempt::kAgain;
  return Finished(target.writeInPlace(text));
}

// Replaces the open target, held by the checked folder, by a new file holding the text, where a
// rename leaves what a write in place leaves; else writes in place.
Attempt ReplaceOrWriteInPlace(SaveTarget& target, const SaveFolder& folder, std::string_view text) {
  const struct stat& status = target.status();
  // A folder that keeps names would keep the hidden name of a rename it refuses.
  if (status.st_nlink != 1 || !folder.readable() || folder.keepsNames()) {
    return WriteInPlace(target, text);
  }
  ReplacementFile replacement(folder);
  replacement.removeLeftovers(status.st_uid);
  Pass(SaveStep::kLeftoversChecked);
  if (replacement.create(kPrivateMode) != ReplacementFile::Made::kMade) {
    return WriteInPlace(target, text);
  }
  Pass(SaveStep::kNewFileMade);
  if (!replacement.takeWhatTheTargetCarries(target.descriptor(), status)) {
    return WriteInPlace(target, text);
  }
  if (!replacement.write(text)) return Attempt::kFailed;
  Pass(SaveStep::kNewFileWritten);
  if (!replacement.name()) return WriteInPlace(target, text);
  Pass(SaveStep::kNewFileNamed);
  switch (replacement.replaceTarget(status)) {
    case ReplacementFile::Outcome::kDone:
      return FlushAfterNaming(folder);
    case ReplacementFile::Outcome::kTargetChanged:
      return Attempt::kAgain;
    case ReplacementFile::Outcome::kRefused:
      return WriteInPlace(target, text);
    case ReplacementFile::Outcome::kFailed:
      break;
  }
  return Attempt::kFailed;
}

// Saves into the regular file the path names (through a dangling link with `create`, which then
// makes it).
Attempt SaveIntoFile(const char* path, bool create, std::string_view text) {
  SaveTarget target;
  Attempt unopened = Attempt::kFailed;
  if (!TargetOpened(target.open(path, create), unopened)) return unopened;
  Pass(SaveStep::kTargetOpened);
  // The folder of the file the descriptor names, not of a link that led to it.
  std::string folderPath;
  std::string name;
  const bool split = SaveFolder::SplitPath(target.resolvedPath(), folderPath, name);
  Pass(SaveStep::kFolderNamed);
  const SaveFolder folder = split ? SaveFolder(folderPath, name) : SaveFolder();
  Attempt attempt = Attempt::kFailed;
  if (!folder.valid() || folder.entry(target.status()) != SaveFolder::Entry::kHolds) {
    // No folder can be trusted to hold the file: it is written through its own descriptor.
    attempt = WriteInPlace(target, text);
  } else {
    Pass(SaveStep::kFolderChecked);
    attempt = ReplaceOrWriteInPlace(target, folder, text);
  }
  // A file this save made is removed again, while the checked folder's name still gives it.
  if (attempt != Attempt::kSaved && target.made() && folder.valid()) {
    folder.removeIfHolds(folder.name(), target.status());
  }
  return attempt;
}

// Saves where no name stands at the path: the finished new file takes the name in the folder
// the path leads to, replacing nothing.
Attempt SaveNewFile(const char* path, std::string_view text) {
  std::string folderPath;
  std::string name;
  if (!SaveFolder::SplitPath(path, folderPath, name)) return Attempt::kFailed;
  const SaveFolder folder(folderPath, std::move(name));
  if (!folder.valid()) return Attempt::kFailed;
  Pass(SaveStep::kTargetOpened);
  ReplacementFile created(folder);
  switch (created.create(kNewFileMode)) {
    case ReplacementFile::Made::kMade:
      break;
    case ReplacementFile::Made::kRefused:
      return Attempt::kFailed;
    case ReplacementFile::Made::kNeedsName: {
      // No unnamed file, and a hidden name could not be removed: the file is made under its
      // name and written in place.
      SaveTarget target;
      Attempt unopened = Attempt::kFailed;
      if (!TargetOpened(target.createIn(folder), unopened)) return unopened;
      const Attempt attempt = WriteInPlace(target, text);
      if (attempt != Attempt::kSaved) folder.removeIfHolds(folder.name(), target.status());
      return attempt;
    }
  }
  Pass(SaveStep::kNewFileMade);
  if (!created.write(text)) return Attempt::kFailed;
  Pass(SaveStep::kNewFileWritten);
  switch (created.linkAsTarget()) {
    case ReplacementFile::Outcome::kDone:
      return FlushAfterNaming(folder);
    case ReplacementFile::Outcome::kTargetChanged:
      return Attempt::kAgain;
    case ReplacementFile::Outcome::kRefused:
    case ReplacementFile::Outcome::kFailed:
      break;
  }
  return Attempt::kFailed;
}

// One attempt: what the path names decides the way, before anything is opened.
Attempt SaveOnce(const char* path, std::string_view text) {
  struct stat named;
  if (stat(path, &named) == 0) {
    return S_ISREG(named.st_mode) ? SaveIntoFile(path, false, text) : Attempt::kFailed;
  }
  // Anything but a missing file (no permission to search, a loop of links): the open decides.
  if (errno != ENOENT) return SaveIntoFile(path, false, text);
  if (lstat(path, &named) != 0) {
    return errno == ENOENT ? SaveNewFile(path, text) : Attempt::kFailed;
  }
  // A dangling link: the kernel's open decides whether the file it leads to may be made.
  return S_ISLNK(named.st_mode) ? SaveIntoFile(path, true, text) : Attempt::kAgain;
}

}  // namespace

void SetSaveStepHook(SaveStepHook newHook) {
  const std::lock_guard<std::mutex> guard(stepHookLock);
  stepHook = newHook ? std::make_shared<SaveStepHook>(std::move(newHook)) : nullptr;
}

bool SaveFileText(const char* path, std::string_view text) {
  if (path == nullptr) return false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    switch (SaveOnce(path, text)) {
      case Attempt::kSaved:
        return true;
      case Attempt::kFailed:
        return false;
      case Attempt::kAgain:
        break;
    }
  }
  return false;
}

}  // namespace grabmono
