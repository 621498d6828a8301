#include "FileAttributes.h"

#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CallerRights.h"

namespace grabmono {
namespace {

// Calls `query` with a buffer until the buffer holds what it answers (the size may grow between
// a call that asks for it and the next).
template <typename Query>
std::optional<std::vector<char>> Queried(const Query& query) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = query(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    const ssize_t got = query(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ExtendedAttributes> ReadAttributes(int file) {
  const auto names =
      Queried([file](char* buffer, std::size_t size) { return flistxattr(file, buffer, size); });
  // A file system without extended attributes: the file carries none.
  if (!names) {
    return errno == EOPNOTSUPP ? std::optional<ExtendedAttributes>(ExtendedAttributes{})
                               : std::nullopt;
  }
  ExtendedAttributes attributes;
  for (std::size_t at = 0; at < names->size();) {
    const std::string name(names->data() + at);
    at += name.size() + 1;
    const auto value = Queried([file, &name](char* buffer, std::size_t size) {
      return fgetxattr(file, name.c_str(), buffer, size);
    });
    if (!value) return std::nullopt;
    attributes.emplace(name, *value);
  }
  return attributes;
}

namespace {

// The attribute flags a user sets, of an open file; 0 where the file system has none.
std::optional<unsigned int> UserFlags(int file) {
  const std::optional<unsigned int> flags = AttributeFlags(file);
  if (!flags) return std::nullopt;
  return *flags & FS_FL_USER_MODIFIABLE;
}

// Namespaces of extended attributes that the owner of a file may set on it.
bool OwnerMaySet(const std::string& name) {
  return name.rfind("user.", 0) == 0 || name == "system.posix_acl_access";
}

}  // namespace

std::optional<unsigned int> AttributeFlags(int file) {
  unsigned int flags = 0;
  if (ioctl(file, FS_IOC_GETFLAGS, &flags) == 0) return flags;
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) return 0u;
  return std::nullopt;
}

bool NewFileCanCarry(int target, int folder) {
  const std::optional<ExtendedAttributes> attributes = ReadAttributes(target);
  if (!attributes) return false;
  for (const auto& [name, value] : *attributes) {
    if (!OwnerMaySet(name) && !CallerHasCapability(CAP_SYS_ADMIN)) return false;
  }
  // Flags that only folders carry are not passed on to new files.
  const std::optional<unsigned int> targetFlags = UserFlags(target);
  const std::optional<unsigned int> folderFlags = UserFlags(folder);
  return targetFlags && folderFlags && *targetFlags == 0 &&
         (*folderFlags & ~(FS_DIRSYNC_FL | FS_TOPDIR_FL)) == 0;
}

void CopyAttributes(int from, int file) {
  const std::optional<ExtendedAttributes> wanted = ReadAttributes(from);
  const std::optional<ExtendedAttributes> present = ReadAttributes(file);
  if (!wanted || !present) return;
  for (const auto& [name, value] : *present) {
    if (wanted->count(name) == 0) fremovexattr(file, name.c_str());
  }
  for (const auto& [name, value] : *wanted) {
    fsetxattr(file, name.c_str(), value.data(), value.size(), 0);
  }
}

bool SameAttributes(int a, int b) {
  const std::optional<ExtendedAttributes> first = ReadAttributes(a);
  const std::optional<ExtendedAttributes> second = ReadAttributes(b);
  const std::optional<unsigned int> firstFlags = UserFlags(a);
  const std::optional<unsigned int> secondFlags = UserFlags(b);
  return first && second && *first == *second && firstFlags && secondFlags &&
         *firstFlags == *secondFlags;
}

}  // namespace grabmono
