#include "grabmono/config/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

namespace grabmono {
namespace {

// Links followed at the most before a target counts as unreachable (the kernel's own limit).
constexpr int kMaxLinks = 40;
// New names tried before giving up when others already exist.
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with every symbolic link at its end followed, also one that names a missing file (a
// save then makes that file); empty when the links do not end.
std::string FollowLinks(std::string path) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char destination[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), destination, sizeof(destination) - 1);
    if (length <= 0) return std::string();
    const std::string next(destination, static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
  }
  return std::string();
}

// Creates a file of a new name in the folder, with the permission bits a file made there gets
// (the umask applied); -1 when none can be made.
int CreateUniqueFile(const std::string& folder, std::string& path) {
  std::random_device source;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = folder + "/.mcf-save-" + std::to_string(getpid()) + "-" + std::to_string(source());
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  return -1;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  discard();
}

bool ReplacementFile::open(const char* target) {
  discard();
  target_ = target == nullptr ? std::string() : FollowLinks(target);
  if (target_.empty()) return false;
  struct stat status;
  const bool exists = stat(target_.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return false;
  const int descriptor = CreateUniqueFile(FolderOf(target_), path_);
  if (descriptor < 0) return false;
  // The replacement keeps the permissions the target had, as rewriting it in place would.
  if (exists) fchmod(descriptor, status.st_mode & 07777);
  file_ = fdopen(descriptor, "wb");
  if (file_ == nullptr) {
    ::close(descriptor);
    unlink(path_.c_str());
    return false;
  }
  return true;
}

bool ReplacementFile::commit() {
  if (file_ == nullptr) return false;
  const bool synced = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (synced && closed && std::rename(path_.c_str(), target_.c_str()) == 0) return true;
  unlink(path_.c_str());
  return false;
}

void ReplacementFile::discard() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  unlink(path_.c_str());
}

}  // namespace grabmono
