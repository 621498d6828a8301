#pragma once

#include <cstddef>
#include <string>

namespace vexa::templates::platform {

// Writes a file that it has created itself. Creation never opens what is already there: an
// existing file, folder or symbolic link (also one that points nowhere) of that name makes it
// fail, so a planted link cannot redirect the writes. The file is closed with the object.
class ExclusiveFileWriter {
 public:
  enum class CreateResult {
    kCreated,  // the file is new and open for writing
    kExists,   // something of that name exists already; nothing was opened
    kFailed,   // the file cannot be created (missing folder, no permission, ...)
  };

  ExclusiveFileWriter() = default;
  ~ExclusiveFileWriter();
  ExclusiveFileWriter(const ExclusiveFileWriter&) = delete;
  ExclusiveFileWriter& operator=(const ExclusiveFileWriter&) = delete;

  // Creates `path` (permissions 0644 less the process's umask) and keeps it open for writing.
  // A file that was open before is closed first.
  CreateResult Create(const std::string& path);

  // Appends all `size` bytes; false when the file is not open or not all bytes were written.
  bool Write(const void* data, std::size_t size);

  bool IsOpen() const { return descriptor_ != -1; }

  // Closes the file; nothing happens when it is not open.
  void Close();

 private:
  int descriptor_ = -1;
};

}  // namespace vexa::templates::platform
