#include "FileAttributes.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace filesave {
namespace {

// The attribute that the kernel removes from a file on any write, whoever writes: a file
// capability.
constexpr const char* kRemovedByWrites = "security.capability";

// Flags that the file system sets from what a file holds rather than from where it was made:
// a new file before its text cannot show them.
constexpr unsigned int kContentFlags = FS_INLINE_DATA_FL | FS_HUGE_FILE_FL;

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

// The extended attributes of an open file that a write of it leaves.
std::optional<ExtendedAttributes> WrittenAttributes(int file) {
  std::optional<ExtendedAttributes> attributes = ReadAttributes(file);
  if (attributes) attributes->erase(kRemovedByWrites);
  return attributes;
}

// The attribute flags of an open file that where it was made decides.
std::optional<unsigned int> ComparedFlags(int file) {
  const std::optional<unsigned int> flags = AttributeFlags(file);
  if (!flags) return std::nullopt;
  return *flags & ~kContentFlags;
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

std::optional<unsigned int> AttributeFlags(int file) {
  unsigned int flags = 0;
  if (ioctl(file, FS_IOC_GETFLAGS, &flags) == 0) return flags;
  if (errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL) return 0u;
  return std::nullopt;
}

void CopyAttributes(int from, int file) {
  const std::optional<ExtendedAttributes> wanted = WrittenAttributes(from);
  const std::optional<ExtendedAttributes> present = ReadAttributes(file);
  if (!wanted || !present) return;
  for (const auto& [name, value] : *present) {
    if (wanted->count(name) == 0) fremovexattr(file, name.c_str());
  }
  for (const auto& [name, value] : *wanted) {
    fsetxattr(file, name.c_str(), value.data(), value.size(), 0);
  }
}

bool SameAttributes(int from, int file) {
  const std::optional<ExtendedAttributes> wanted = WrittenAttributes(from);
  const std::optional<ExtendedAttributes> carried = ReadAttributes(file);
  const std::optional<unsigned int> wantedFlags = ComparedFlags(from);
  const std::optional<unsigned int> carriedFlags = ComparedFlags(file);
  return wanted && carried && *wanted == *carried && wantedFlags && carriedFlags &&
         *wantedFlags == *carriedFlags;
}

}  // namespace filesave
