#include "ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <utility>

#include "SaveTarget.h"

namespace grabmono {
namespace {

// Names tried before giving up when others of this process's form already exist.
constexpr int kNameAttempts = 100;
// The file has the target's mode only once it is written: until then it is the maker's alone.
constexpr mode_t kPrivateMode = 0600;

std::string HiddenNamePrefix(const std::string& targetName) {
  return "." + targetName + ".save-";
}

// The digits at the front of `text`, at least one; `text` is left after them.
std::string_view Digits(std::string_view& text) {
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  const std::string_view digits = text.substr(0, count);
  text.remove_prefix(count);
  return digits;
}

// The process that made a hidden name of the prefix's target ("<prefix><pid>.<n>"); 0 for a
// name of any other form.
pid_t MakerOf(std::string_view name, const std::string& prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  const std::string_view pid = Digits(name);
  if (name.empty() || name.front() != '.') return 0;
  name.remove_prefix(1);
  if (Digits(name).empty() || !name.empty()) return 0;
  pid_t maker = 0;
  for (const char digit : pid) {
    if (maker > (INT32_MAX - (digit - '0')) / 10) return 0;
    maker = maker * 10 + (digit - '0');
  }
  return maker;
}

}  // namespace

ReplacementFile::ReplacementFile(int folder, std::string targetName)
    : folder_(folder), targetName_(std::move(targetName)) {}

ReplacementFile::~ReplacementFile() {
  if (!hiddenName_.empty()) unlinkat(folder_, hiddenName_.c_str(), 0);
}

std::string ReplacementFile::nextHiddenName() const {
  // One process may save one target on several threads at once: each takes its own number.
  static std::atomic<unsigned long long> count{0};
  return HiddenNamePrefix(targetName_) + std::to_string(getpid()) + "." +
         std::to_string(count.fetch_add(1));
}

bool ReplacementFile::takeHiddenName(const std::function<bool(const std::string&)>& makeWith) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = nextHiddenName();
    if (makeWith(name)) {
      hiddenName_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void ReplacementFile::removeLeftovers() const {
  Descriptor listing(openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* entries = listing.valid() ? fdopendir(listing.get()) : nullptr;
  if (entries == nullptr) return;
  listing.release();  // closedir closes it
  const std::string prefix = HiddenNamePrefix(targetName_);
  while (const dirent* entry = readdir(entries)) {
    const pid_t maker = MakerOf(entry->d_name, prefix);
    // A maker that lives, or is another user's, may still be renaming its file.
    if (maker > 0 && kill(maker, 0) != 0 && errno == ESRCH) {
      unlinkat(folder_, entry->d_name, 0);
    }
  }
  closedir(entries);
}

bool ReplacementFile::create() {
  file_ = Descriptor(openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode));
  if (file_.valid()) return true;
  // EOPNOTSUPP: the file system makes no unnamed files; EISDIR: the kernel knows no O_TMPFILE.
  if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  return takeHiddenName([this](const std::string& name) {
    file_ = Descriptor(openat(folder_, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode));
    return file_.valid();
  });
}

bool ReplacementFile::takeOwnerAndMode(const struct stat& target) {
  // The owner first: a change of owner may drop set-id bits that the mode then sets again.
  struct stat made;
  return fchown(file_.get(), target.st_uid, target.st_gid) == 0 &&
         fchmod(file_.get(), target.st_mode & 07777) == 0 && fstat(file_.get(), &made) == 0 &&
         made.st_uid == target.st_uid && made.st_gid == target.st_gid &&
         (made.st_mode & 07777) == (target.st_mode & 07777);
}

bool ReplacementFile::write(std::string_view text) {
  return WriteWholeAndSync(file_.get(), text);
}

bool ReplacementFile::name() {
  if (!hiddenName_.empty()) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  return takeHiddenName([this, &self](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
}

ReplacementFile::Outcome ReplacementFile::replace(const struct stat& target) {
  struct stat now;
  if (fstatat(folder_, targetName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameFile(now, target)) {
    return Outcome::kRefused;
  }
  if (renameat(folder_, hiddenName_.c_str(), folder_, targetName_.c_str()) != 0) {
    return errno == EXDEV || errno == EBUSY ? Outcome::kRefused : Outcome::kFailed;
  }
  hiddenName_.clear();
  return fsync(folder_) == 0 ? Outcome::kReplaced : Outcome::kFailed;
}

}  // namespace grabmono
