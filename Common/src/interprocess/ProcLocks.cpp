#include "ProcLocks.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vexa::templates::platform {
namespace {

// The next field of a line (fields are separated by blanks), from *at on; empty at its end.
std::string_view Field(std::string_view line, std::size_t* at) {
  std::size_t start = line.find_first_not_of(' ', *at);
  if (start == std::string_view::npos) start = line.size();
  std::size_t end = line.find(' ', start);
  if (end == std::string_view::npos) end = line.size();
  *at = end;
  return line.substr(start, end - start);
}

// A decimal number that fills the whole text.
bool Number(std::string_view text, unsigned long long* value) {
  if (text.empty() || text.size() > 24) return false;
  char digits[32];
  text.copy(digits, text.size());
  digits[text.size()] = '\0';
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(digits, &end, 10);
  return errno == 0 && *end == '\0';
}

// A line "<id>: <type> <kind> <access> <pid> <major>:<minor>:<inode> <first> <last or EOF>"; false
// for another (a request waiting for a lock, "<id>: -> <type> ...").
bool Parse(std::string_view line, ProcLock* lock) {
  std::size_t at = 0;
  const std::string_view id = Field(line, &at);
  const std::string_view type = Field(line, &at);
  Field(line, &at);  // ADVISORY, MANDATORY, ...
  const std::string_view access = Field(line, &at);
  const std::string_view pid = Field(line, &at);
  Field(line, &at);  // <major>:<minor>:<inode>, which the caller matched
  const std::string_view first = Field(line, &at);
  const std::string_view last = Field(line, &at);
  if (id.empty() || id.back() != ':' || type == "->" || last.empty()) return false;
  lock->type = type == "FLOCK"    ? ProcLockType::kFlock
               : type == "POSIX"  ? ProcLockType::kPosix
               : type == "OFDLCK" ? ProcLockType::kOpenFileDescription
                                  : ProcLockType::kOther;
  lock->write = access == "WRITE";
  const bool negative = !pid.empty() && pid.front() == '-';
  unsigned long long value = 0;
  if (!Number(negative ? pid.substr(1) : pid, &value)) return false;
  lock->pid = negative ? -static_cast<long>(value) : static_cast<long>(value);
  if (!Number(first, &value)) return false;
  lock->first = value;
  lock->toEnd = last == "EOF";
  if (!lock->toEnd && !Number(last, &value)) return false;
  lock->last = lock->toEnd ? 0 : value;
  return true;
}

// How /proc/locks names the file: " <major>:<minor>:<inode> ", hexadecimal device numbers of two
// digits at least.
std::string FileText(const FileIdentity& file) {
  char text[64];
  std::snprintf(text, sizeof text, " %02x:%02x:%llu ", major(file.first), minor(file.first),
                static_cast<unsigned long long>(file.second));
  return text;
}

}  // namespace

bool ForEachProcLock(const std::vector<FileIdentity>& files,
                     const std::function<bool(const ProcLock&)>& visit) {
  const int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[16384];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::vector<std::string> names;
  for (const FileIdentity& file : files) names.push_back(FileText(file));
  const std::string_view all = text;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return line.find(name) != std::string_view::npos;
    });
    ProcLock lock;
    if (named && Parse(line, &lock) && !visit(lock)) break;
  }
  return true;
}

}  // namespace vexa::templates::platform
