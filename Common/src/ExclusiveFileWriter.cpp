/*
 * Writes a file that only it has created: Create opens a new file and refuses an existing name,
 * Write sends every byte through the descriptor, and Close, also run by the destructor and by a
 * new Create, releases it.
 */
#include "vexa/templates/platform/ExclusiveFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vexa::templates::platform {

ExclusiveFileWriter::~ExclusiveFileWriter() {
  Close();
}

ExclusiveFileWriter::CreateResult ExclusiveFileWriter::Create(const std::string& path) {
  Close();
  // O_EXCL with O_CREAT fails on any existing name, links included; O_NOFOLLOW states it.
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor_ != -1) return CreateResult::kCreated;
  // kExists separates a name already taken from other failures.
  return errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
}

bool ExclusiveFileWriter::Write(const void* data, std::size_t size) {
  if (descriptor_ == -1) return false;
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor_, next, size);
    // Interrupted before writing anything: try again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void ExclusiveFileWriter::Close() {
  if (descriptor_ == -1) return;
  ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace vexa::templates::platform
