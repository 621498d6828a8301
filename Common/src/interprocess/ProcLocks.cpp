#include "ProcLocks.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vexa::templates::platform {
namespace {

// The next field of a line (fields are separated by blanks), from *at on; empty at the line's end.
std::string Field(const std::string& line, std::size_t* at) {
  std::size_t start = line.find_first_not_of(' ', *at);
  if (start == std::string::npos) start = line.size();
  std::size_t end = line.find(' ', start);
  if (end == std::string::npos) end = line.size();
  *at = end;
  return line.substr(start, end - start);
}

// A decimal or hexadecimal number that fills the whole text.
bool Number(const std::string& text, int base, unsigned long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && *end == '\0';
}

// A line "<id>: <type> <kind> <access> <pid> <major>:<minor>:<inode> <first> <last or EOF>"; false
// for another (a request waiting for a lock, "<id>: -> <type> ...").
bool Parse(const std::string& line, ProcLock* lock) {
  std::size_t at = 0;
  const std::string id = Field(line, &at);
  const std::string type = Field(line, &at);
  Field(line, &at);  // ADVISORY, MANDATORY, ...
  const std::string access = Field(line, &at);
  const std::string pid = Field(line, &at);
  const std::string where = Field(line, &at);
  const std::string first = Field(line, &at);
  const std::string last = Field(line, &at);
  if (id.empty() || id.back() != ':' || type == "->" || last.empty()) return false;
  lock->type = type == "FLOCK"    ? ProcLockType::kFlock
               : type == "POSIX"  ? ProcLockType::kPosix
               : type == "OFDLCK" ? ProcLockType::kOpenFileDescription
                                  : ProcLockType::kOther;
  lock->write = access == "WRITE";
  char* end = nullptr;
  lock->pid = std::strtol(pid.c_str(), &end, 10);
  if (pid.empty() || *end != '\0') return false;
  const std::size_t colon = where.find(':');
  const std::size_t second = colon == std::string::npos ? colon : where.find(':', colon + 1);
  unsigned long long major = 0;
  unsigned long long minor = 0;
  unsigned long long inode = 0;
  unsigned long long value = 0;
  if (second == std::string::npos || !Number(where.substr(0, colon), 16, &major) ||
      !Number(where.substr(colon + 1, second - colon - 1), 16, &minor) ||
      !Number(where.substr(second + 1), 10, &inode) || !Number(first, 10, &value)) {
    return false;
  }
  lock->file = {makedev(major, minor), static_cast<ino_t>(inode)};
  lock->first = value;
  lock->toEnd = last == "EOF";
  if (!lock->toEnd && !Number(last, 10, &value)) return false;
  lock->last = lock->toEnd ? 0 : value;
  return true;
}

}  // namespace

bool ForEachProcLock(const std::function<bool(const ProcLock&)>& visit) {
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
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ProcLock lock;
    if (Parse(text.substr(start, end - start), &lock) && !visit(lock)) break;
    start = end + 1;
  }
  return true;
}

}  // namespace vexa::templates::platform
