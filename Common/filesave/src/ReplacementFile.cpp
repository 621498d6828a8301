#include "ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace filesave {
namespace {

// Names tried before giving up when others already exist.
constexpr int kNameAttempts = 16;
// Hidden names of the target examined by one look for leftovers.
constexpr int kLeftoverCandidates = 4;
// Copies of what the target carries before the rename gives up on a target that keeps changing.
constexpr int kCarryAttempts = 8;
// Random bytes of a hidden name, written as two lowercase hex digits each.
constexpr std::size_t kRandomBytes = 8;
// Bytes of the target's name that start its hidden names, so that a hidden name stays far
// below the 255 bytes a file system takes whatever the target's name.
constexpr std::size_t kNameStartBytes = 32;
// The set-uid and set-gid bits.
constexpr mode_t kSetIds = S_ISUID | S_ISGID;

// The start of the target's name in its hidden names: at most kNameStartBytes bytes, cut before
// a UTF-8 continuation byte, so a file system that takes only UTF-8 names takes it.
std::string HiddenNamePrefix(const std::string& targetName) {
  std::size_t length = std::min(targetName.size(), kNameStartBytes);
  while (length < targetName.size() && length > 0 &&
         (static_cast<unsigned char>(targetName[length]) & 0xc0) == 0x80) {
    --length;
  }
  return "." + targetName.substr(0, length) + ".save-";
}

// A fresh hidden name of the target; empty when the system gives no random bytes.
std::string FreshHiddenName(const std::string& targetName) {
  unsigned char random[kRandomBytes];
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = HiddenNamePrefix(targetName);
  for (const unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xf];
  }
  return name;
}

// True for a hidden name of the prefix's target as FreshHiddenName forms them.
bool IsHiddenName(std::string_view name, const std::string& prefix) {
  if (name.size() != prefix.size() + 2 * kRandomBytes || name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  for (const char c : name.substr(prefix.size())) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
  }
  return true;
}

// True when two looks at one file agree on its owner, group and permission bits.
bool SameOwnerAndMode(const struct stat& before, const struct stat& now) {
  return before.st_uid == now.st_uid && before.st_gid == now.st_gid &&
         before.st_mode == now.st_mode;
}

// True when the change time and link count of two looks at one file agree.
bool Unchanged(const struct stat& before, const struct stat& now) {
  return before.st_ctim.tv_sec == now.st_ctim.tv_sec &&
         before.st_ctim.tv_nsec == now.st_ctim.tv_nsec && before.st_nlink == now.st_nlink;
}

// True where /proc/thread-self/fd names this thread's open files: the path of `descriptor`
// there reaches that very file.
bool DescriptorPathsWork(int descriptor) {
  struct stat viaPath;
  struct stat direct;
  return stat(DescriptorPath(descriptor).c_str(), &viaPath) == 0 &&
         fstat(descriptor, &direct) == 0 && SameFile(viaPath, direct);
}

// Opens the file that `located` (an O_PATH descriptor of the file `status` describes) names for
// writing and locks it for writing: true when no process holds a lock of any kind on it (a save
// holds a write lock on the file it replaced, or a read lock where others' read locks stood in
// the way of that). What the path under /proc opens is the file located only where /proc is the
// kernel's: anything else (a FIFO at that path) is not locked in its place. The open file is
// kept in `opened` so that the lock lasts. A file that cannot be opened for writing is never
// told free.
bool LockedByNone(int located, const struct stat& status, Descriptor& opened) {
  const std::string self = DescriptorPath(located);
  opened = Descriptor::Opened(
      [&] { return ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  struct stat reached;
  return opened.valid() && fstat(opened.get(), &reached) == 0 && SameFile(reached, status) &&
         LockWhole(opened.get(), F_WRLCK);
}

// A descriptor for reading of the open file `target` that holds a read lock of the whole file;
// none where the file cannot be opened for reading or locked.
Descriptor ReadLocked(int target) {
  Descriptor reader = Descriptor::Opened([&] {
    return ::open(DescriptorPath(target).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (reader.valid() && !LockWhole(reader.get(), F_RDLCK)) reader.reset();
  return reader;
}

}  // namespace

ReplacementFile::ReplacementFile(const SaveFolder& folder, Flush flush)
    : folder_(folder), flush_(flush) {}

ReplacementFile::~ReplacementFile() {
  dropHiddenName();
}

bool ReplacementFile::takeHiddenName(const std::function<bool(const std::string&)>& makeWith) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = FreshHiddenName(folder_.name());
    if (name.empty()) return false;
    if (makeWith(name)) {
      hiddenName_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void ReplacementFile::dropHiddenName() {
  struct stat mine;
  if (!hiddenName_.empty() && fstat(file_.get(), &mine) == 0) {
    folder_.removeIfHolds(hiddenName_, mine);
  }
  hiddenName_.clear();
}

void ReplacementFile::removeLeftovers(uid_t owner) const {
  if (!folder_.readable()) return;
  const std::string prefix = HiddenNamePrefix(folder_.name());
  Descriptor listing = Descriptor::Opened(
      [&] { return openat(folder_.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(
      listing.valid() ? fdopendir(listing.get()) : nullptr, &closedir);
  if (!entries) return;
  listing.release();  // closedir closes it
  int examined = 0;
  while (examined < kLeftoverCandidates) {
    const dirent* entry = readdir(entries.get());
    if (entry == nullptr) break;
    if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) ||
        !IsHiddenName(entry->d_name, prefix)) {
      continue;
    }
    ++examined;
    // Located without opening it, so that nothing but a regular file of the owner is opened.
    const Descriptor located = Descriptor::Opened([&] {
      return openat(folder_.descriptor(), entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    });
    struct stat status;
    Descriptor opened;
    if (located.valid() && fstat(located.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == owner && LockedByNone(located.get(), status, opened)) {
      folder_.removeIfHolds(entry->d_name, status);
    }
  }
}

ReplacementFile::Made ReplacementFile::create(mode_t mode) {
  privateMode_ = mode;
  // An unnamed file is named later through /proc/thread-self/fd; without it, the file is made
  // under a hidden name from the start.
  if (DescriptorPathsWork(folder_.descriptor())) {
    file_ = Descriptor::Opened(
        [&] { return openat(folder_.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
    if (file_.valid()) return LockWhole(file_.get(), F_WRLCK) ? Made::kMade : Made::kRefused;
    // EOPNOTSUPP: the file system makes no unnamed files; EISDIR: the kernel knows no O_TMPFILE.
    if (errno != EOPNOTSUPP && errno != EISDIR) return Made::kRefused;
  }
  if (folder_.keepsNames()) return Made::kNeedsName;
  const bool made = takeHiddenName([this, mode](const std::string& name) {
    file_ = Descriptor::Opened([&] {
      return openat(folder_.descriptor(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    return file_.valid();
  });
  return made && LockWhole(file_.get(), F_WRLCK) ? Made::kMade : Made::kRefused;
}

ReplacementFile::HeldIds ReplacementFile::giveIdsOf(const struct stat& target,
                                                    const CallerRights& rights) {
  const bool owner = rights.namesUser(target.st_uid);
  const bool group = rights.namesGroup(target.st_gid);
  if (!(owner && group && fchown(file_.get(), target.st_uid, target.st_gid) == 0) && group) {
    fchown(file_.get(), static_cast<uid_t>(-1), target.st_gid);
  }
  struct stat made;
  if (fstat(file_.get(), &made) != 0) return {};
  return {owner && made.st_uid == target.st_uid, group && made.st_gid == target.st_gid};
}

bool ReplacementFile::fitTo(int target, const struct stat& status, const CallerRights& rights) {
  const HeldIds held = giveIdsOf(status, rights);
  if (!held.owner || !held.group) return false;
  CopyAttributes(target, file_.get());
  if (!SameAttributes(target, file_.get())) return false;
  // Private again (an access ACL copied opened it; the mode narrows its mask), with the set-id
  // bits and, as the kernel's choice to remove set-gid depends on it, the group's execute bit.
  return fchmod(file_.get(), privateMode_ | (status.st_mode & (kSetIds | S_IXGRP))) == 0;
}

bool ReplacementFile::write(const HandedText& text) {
  struct stat written;
  off_t reached = 0;
  if (!text.writeAt(file_.get(), 0, reached, AtTheLimit::kAsTheKernel) ||
      !Flushed(file_.get(), flush_) || fstat(file_.get(), &written) != 0) {
    return false;
  }
  keptSetIds_ = written.st_mode & kSetIds;
  return true;
}

bool ReplacementFile::takeWhatTheTargetCarries(int target, const struct stat& targetStatus,
                                               const CallerRights& rights) {
  // The owner first: a change of owner may drop set-id bits that the mode then sets again, and
  // the attributes before the mode, as an access ACL sets permission bits of its own.
  const HeldIds held = giveIdsOf(targetStatus, rights);
  CopyAttributes(target, file_.get());
  mode_t mode = targetStatus.st_mode & 07777 & ~(kSetIds & ~keptSetIds_);
  if (!held.owner) mode &= ~S_ISUID;
  // Group and other rights go with the group: a file of another group gives them to no one.
  if (!held.group) mode &= ~(S_ISGID | 077);
  struct stat made;
  return fchmod(file_.get(), mode) == 0 && held.owner && held.group &&
         fstat(file_.get(), &made) == 0 && (made.st_mode & 07777) == mode &&
         SameAttributes(target, file_.get());
}

bool ReplacementFile::name() {
  if (!hiddenName_.empty()) return true;
  const std::string self = DescriptorPath(file_.get());
  return takeHiddenName([this, &self](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), folder_.descriptor(), name.c_str(), AT_SYMLINK_FOLLOW) ==
           0;
  });
}

ReplacementFile::Outcome ReplacementFile::replaceTarget(int target, const struct stat& opened,
                                                        const CallerRights& rights) {
  struct stat before;
  if (fstat(target, &before) != 0) return Outcome::kFailed;
  for (int attempt = 0; attempt < kCarryAttempts; ++attempt) {
    // A second name (or none) asks for a write in place: the save starts again and decides anew.
    if (before.st_nlink != 1) return Outcome::kTargetChanged;
    const bool carried = takeWhatTheTargetCarries(target, before, rights);
    std::optional<ExtendedAttributes> attributes = ReadAttributes(target);
    if (folder_.entry(opened) != SaveFolder::Entry::kHolds) return Outcome::kTargetChanged;
    struct stat now;
    if (fstat(target, &now) != 0) return Outcome::kFailed;
    if (!Unchanged(before, now)) {
      before = now;
      continue;
    }
    // An owner or group that the new file could be given when made but not now: the target got
    // another meanwhile, and the save decides its way anew.
    if (!carried && (before.st_uid != opened.st_uid || before.st_gid != opened.st_gid)) {
      return Outcome::kTargetChanged;
    }
    if (!carried || !attributes) return Outcome::kFailed;
    // Locked as the new file is, so that no other save takes the replaced file under the hidden
    // name for a killed save's leftover, and a save writing it in place waits until it has no name
    // left. Where others' read locks stand in the way (a load reading it), a read lock keeps other
    // saves from taking it for a leftover; where the caller may not read the file either, the
    // save goes on without.
    Descriptor reader;
    if (!LockWhole(target, F_WRLCK)) reader = ReadLocked(target);
    switch (folder_.exchange(hiddenName_, folder_.name())) {
      case SaveFolder::Move::kMoved:
        placed_ = Placed::kExchanged;
        break;
      case SaveFolder::Move::kUnsupported:
        // Nothing can give the replaced file back once it has no name.
        switch (folder_.rename(hiddenName_, folder_.name())) {
          case SaveFolder::Move::kMoved:
            placed_ = Placed::kReplaced;
            hiddenName_.clear();
            break;
          case SaveFolder::Move::kMissing:
            return Outcome::kTargetChanged;
          case SaveFolder::Move::kUnsupported:
          case SaveFolder::Move::kFailed:
            return Outcome::kFailed;
        }
        break;
      case SaveFolder::Move::kMissing:
        // A name was taken away: the save starts again.
        return Outcome::kTargetChanged;
      case SaveFolder::Move::kFailed:
        return Outcome::kFailed;
    }
    replaced_ = {target, std::move(reader), &rights, opened, before, std::move(*attributes)};
    return Outcome::kPlaced;
  }
  return Outcome::kFailed;
}

ReplacementFile::Outcome ReplacementFile::linkAsTarget() {
  const std::string self = DescriptorPath(file_.get());
  const int linked = hiddenName_.empty() ? linkat(AT_FDCWD, self.c_str(), folder_.descriptor(),
                                                  folder_.name().c_str(), AT_SYMLINK_FOLLOW)
                                         : linkat(folder_.descriptor(), hiddenName_.c_str(),
                                                  folder_.descriptor(), folder_.name().c_str(), 0);
  if (linked != 0) return errno == EEXIST ? Outcome::kTargetChanged : Outcome::kFailed;
  dropHiddenName();
  placed_ = Placed::kLinked;
  return Outcome::kPlaced;
}

bool ReplacementFile::takeLateChanges(bool& decideAnew) {
  if (placed_ != Placed::kExchanged && placed_ != Placed::kReplaced) return true;
  // The exchange takes whatever the name gives in that moment.
  if (placed_ == Placed::kExchanged &&
      folder_.entry(hiddenName_, replaced_.opened) != SaveFolder::Entry::kHolds) {
    decideAnew = true;
    return false;
  }
  // The exchange or rename itself changes the change time, so what it carries is compared.
  struct stat now;
  if (fstat(replaced_.descriptor, &now) != 0) return false;
  if (SameOwnerAndMode(replaced_.lastLook, now) &&
      ReadAttributes(replaced_.descriptor) == replaced_.attributes) {
    return true;
  }
  if (takeWhatTheTargetCarries(replaced_.descriptor, now, *replaced_.rights)) return true;
  decideAnew = now.st_uid != replaced_.opened.st_uid || now.st_gid != replaced_.opened.st_gid;
  return false;
}

bool ReplacementFile::dropReplacedFile() {
  if (placed_ != Placed::kExchanged) return true;
  if (!folder_.removeIfHolds(hiddenName_, replaced_.opened)) return false;
  hiddenName_.clear();
  placed_ = Placed::kReplaced;
  return true;
}

bool ReplacementFile::undo() {
  struct stat mine;
  if (fstat(file_.get(), &mine) != 0 || folder_.entry(mine) != SaveFolder::Entry::kHolds) {
    return false;
  }
  switch (placed_) {
    case Placed::kExchanged:
      // The hidden name then gives the new file again, which this object removes when it ends.
      if (folder_.exchange(hiddenName_, folder_.name()) != SaveFolder::Move::kMoved) return false;
      break;
    case Placed::kLinked:
      if (!folder_.removeIfHolds(folder_.name(), mine)) return false;
      break;
    case Placed::kNot:
    case Placed::kReplaced:
      return false;
  }
  placed_ = Placed::kNot;
  // A load of another process that opened the new file while it had the name reads it once this
  // save's lock on it goes, and takes what it then holds for a text that a later save replaced:
  // the text taken back is emptied first, so that such a load reads the path again.
  if (ftruncate(file_.get(), 0) != 0) {
    // Where even that fails, such a load may answer the text; the name is given back all the same.
  }
  // The name gives what it gave before whatever the flush answers; the flush makes that last
  // through a power cut where the disk can still write.
  if (flush_ == Flush::kToTheDisk) folder_.flush();
  return true;
}

bool ReplacementFile::complete(SaveShortfall step, bool& decideAnew, bool& memoryRanOut) {
  switch (step) {
    case SaveShortfall::kNotAllCarried:
      try {
        return takeLateChanges(decideAnew);
      } catch (const std::bad_alloc&) {
        memoryRanOut = true;
        return false;
      }
    case SaveShortfall::kNotFlushed:
      return flush_ == Flush::kLikeAPlainWrite || folder_.flush();
    case SaveShortfall::kReplacedLeft:
      return dropReplacedFile();
    case SaveShortfall::kNone:
    case SaveShortfall::kDamaged:
      break;
  }
  return true;
}

std::optional<SaveOutcome> ReplacementFile::settle() {
  bool decideAnew = false;
  bool memoryRanOut = false;
  SaveOutcome outcome = kSaveDone;
  // The steps that complete the save, each named by what it leaves short when it fails and cannot
  // be undone.
  for (const SaveShortfall step :
       {SaveShortfall::kNotAllCarried, SaveShortfall::kNotFlushed, SaveShortfall::kReplacedLeft}) {
    if (complete(step, decideAnew, memoryRanOut)) continue;
    if (undo()) {
      if (memoryRanOut) throw std::bad_alloc();
      return decideAnew ? std::nullopt : std::optional<SaveOutcome>(kSaveFailed);
    }
    if (outcome.shortfall == SaveShortfall::kNone) outcome.shortfall = step;
  }
  return outcome;
}

}  // namespace filesave
