#include "filesave/BoundedFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "Descriptor.h"
#include "FileWaits.h"
#include "Published.h"
#include "SaveFolder.h"
#include "Turns.h"
#include "filesave/SaveSteps.h"

namespace filesave {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The hook a test set; none: no hook.
Published<LoadReadHook> readHook;

// True while `path` names the file `file` describes (links followed, as the open follows them).
bool StillNames(const char* path, const struct stat& file) {
  struct stat now;
  return stat(path, &now) == 0 && SameFile(now, file);
}

// Takes the turn of the name the open file `descriptor` has in its folder, as the kernel tells
// it, where it can tell (had where it cannot).
TurnTaken TakeNameTurn(int descriptor, Turn& name, bool passedBefore) {
  std::string folder;
  std::string entry;
  struct stat status;
  if (SaveFolder::SplitPath(ResolvedPathOf(descriptor), folder, entry) &&
      stat(folder.c_str(), &status) == 0) {
    return name.takeForLoad(NameTurn(status, entry), passedBefore);
  }
  return TurnTaken::kHad;
}

// One reading of the file at `path`: its result, or none where the file read may hold a text
// that a save took back (it is empty, and the path names another file or none). `name`: the turn of
// the name read, kept from one reading to the next; `passed`: set once a turn was passed (a save
// that holds no lock of the file held it too long), which the next turns then pass at once.
std::optional<BoundedReadResult> ReadOnce(const char* path, std::size_t maxBytes, std::string& text,
                                          int& systemError, Turn& name, bool& passed) {
  text.clear();
  systemError = 0;
  // Let go after the file is closed.
  Turn turn;
  const Descriptor file = OpenPastLeaseBreak(path, kReadFlags);
  struct stat status;
  if (!file.valid() || fstat(file.get(), &status) != 0) {
    systemError = errno;
    return BoundedReadResult::kNoFile;
  }
  if (S_ISDIR(status.st_mode)) return BoundedReadResult::kNoFile;
  if (!S_ISREG(status.st_mode)) return BoundedReadResult::kNotRegular;
  // Saves and loads of this name and of this file on other threads of the process wait for this
  // one, and it for them, also where the lock below is not taken. A save of this process that
  // replaces the file waits for the name's turn, so once the turn is had a reading that finds the
  // name moved on finds it again where the next reading looks.
  // A turn that another thread held all through the wait, as a writer's lock, reads nothing.
  const auto had = [&passed](TurnTaken taken) {
    passed = passed || taken == TurnTaken::kPassed;
    return taken != TurnTaken::kGaveUp;
  };
  if (!had(TakeNameTurn(file.get(), name, passed)) ||
      !had(turn.takeForLoad(FileTurn(status), passed, &name))) {
    return BoundedReadResult::kWriterStayed;
  }
  // A save that writes this file in place holds a write lock until its text is whole, and a save
  // that replaces it holds one on its new file until it has ended: the text is read only once no
  // writer holds the file.
  if (!LockWholeWaiting(file.get(), F_RDLCK)) return BoundedReadResult::kWriterStayed;
  BoundedReadResult result = BoundedReadResult::kReadFailed;
  switch (ReadWhole(file.get(), maxBytes, text)) {
    case WholeRead::kRead:
      result = BoundedReadResult::kRead;
      break;
    case WholeRead::kTooLarge:
      result = BoundedReadResult::kTooLarge;
      break;
    case WholeRead::kFailed:
      systemError = errno;
      break;
  }
  // A save whose new file this is holds its own lock on it until it has ended, so under the lock
  // that save has ended: it left the file at the path, where a later save may have replaced it
  // since, or gave the name back, emptying the file first (ReplacementFile::undo). So the whole
  // text of the file held is one the path gave while the load ran, whatever the path names now;
  // only an empty file the path no longer names may be a text taken back: the path is read again.
  if (result == BoundedReadResult::kRead && text.empty() && !StillNames(path, status)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace

BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text,
                                  int* systemError) {
  if (StepGaveUp()) {
    text.clear();
    if (systemError != nullptr) *systemError = 0;
    return BoundedReadResult::kWriterStayed;
  }
  int error = 0;
  std::optional<BoundedReadResult> read;
  Turn name;
  bool passed = false;
  for (int attempt = 0; attempt < kReplacedFileAttempts && !read; ++attempt) {
    read = ReadOnce(path, maxBytes, text, error, name, passed);
  }
  if (systemError != nullptr) *systemError = error;
  // The load has ended: its turn goes before the caller has its text, within the caller's step
  // where it makes one.
  name.release();
  if (read == BoundedReadResult::kRead) {
    if (const LoadReadHook* hook = readHook.get()) (*hook)();
  }
  if (read) return *read;
  text.clear();
  return BoundedReadResult::kReadFailed;
}

void SetLoadReadHook(LoadReadHook hook) {
  readHook.set(hook ? std::optional<LoadReadHook>(std::move(hook)) : std::nullopt);
}

bool OpensForReading(const char* path) {
  return path != nullptr && OpenPastLeaseBreak(path, kReadFlags).valid();
}

}  // namespace filesave
