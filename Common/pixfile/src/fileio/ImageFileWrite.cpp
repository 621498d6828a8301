#include "fileio/ImageFileWrite.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fileio/GatheredFile.h"
#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
#include "frame/ApiCallTrace.h"

namespace pixfile {
namespace {

// Gives "<path> <what>" to the call's failure record.
void SayOfFile(const char* path, const std::string& what) {
  try {
    LogApiFailure((std::string(path) + " " + what).c_str());
  } catch (const std::bad_alloc&) {
    // No message without memory; the call's result stands.
  }
}

// An image file is saved as a plain write leaves it, not flushed to the disk: a flush costs many
// times the write of an image (a plain write of a 1024 x 1024 image takes about a millisecond, its
// flush several more), which a camera's stream of images cannot spend. A failure the system
// reports at the write (no room, a quota) and a kill still keep the old image.
constexpr filesave::Flush kImageFlush = filesave::Flush::kLikeAPlainWrite;

// From this length on, the whole file is made in memory mapped for it alone that asks for huge
// pages. Below it the allocator hands a write the memory of the write before (glibc keeps freed
// blocks of up to 32 MiB for reuse); above it, every file would be made in fresh pages of 4 KiB,
// whose filling costs a virtual machine several times the file's write (measured for 36 MiB:
// 104 ms against 10 ms in huge pages, and the write from them 55 ms against 10 ms).
constexpr size_t kHugePagesFrom = size_t{32} << 20;

// A whole image file made in memory, which the one save then writes.
class FileInMemory {
 public:
  // Throws std::bad_alloc where the memory cannot be had.
  explicit FileInMemory(size_t size) : size_(size) {
    if (size < kHugePagesFrom) {
      small_.reset(new char[size]);
      bytes_ = small_.get();
      return;
    }
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    ::madvise(mapped, size, MADV_HUGEPAGE);  // a hint: where it is refused, pages of 4 KiB serve
    bytes_ = static_cast<char*>(mapped);
  }
  ~FileInMemory() {
    if (!small_) ::munmap(bytes_, size_);
  }
  FileInMemory(const FileInMemory&) = delete;
  FileInMemory& operator=(const FileInMemory&) = delete;

  // Copies the pieces into place, in order.
  void Fill(const ImageFilePieces& pieces) {
    size_t at = 0;
    pieces.Visit([this, &at](const void* piece, size_t length) {
      std::memcpy(bytes_ + at, piece, length);
      at += length;
      return true;
    });
  }

  std::string_view Bytes() const { return {bytes_, size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> small_;
  char* bytes_ = nullptr;
};

}  // namespace

ImageFileTarget::ImageFileTarget() = default;

ImageFileTarget::~ImageFileTarget() {
  if (file_) file_->Discard(path_);
}

bool ImageFileTarget::Open(const char* path) {
  path_ = path;
  bool fileThere = false;
  file_ = GatheredFile::Create(path, &fileThere);
  if (file_ || fileThere) return true;
  error_ = errno;
  failure_ = error_ == ENOMEM ? ImageFileWrite::kNoMemory : ImageFileWrite::kNotOpened;
  LogFileFailure("open", path, error_);
  return false;
}

ImageFileWrite ImageFileTarget::Put(const ImageFilePieces& pieces, off_t largestFile) {
  if (!file_) return SaveOver(pieces, largestFile);
  // A new file is written directly from the pieces, with no copy through memory of its own.
  file_->Reserve(pieces.Size());
  const bool written = pieces.Visit([this](const void* piece, size_t length) {
    return file_->Add(piece, length);
  }) && file_->Flush();
  if (!written) {
    error_ = file_->WriteError();
    LogFileFailure("write", path_, error_);
    return ImageFileWrite::kNotWritten;  // the destructor removes the file
  }
  const bool closed = file_->Close();
  error_ = closed ? 0 : errno;
  file_.reset();
  if (!closed) {
    LogFileFailure("close", path_, error_);
    return ImageFileWrite::kNotClosed;
  }
  return ImageFileWrite::kWritten;
}

// The whole file is made in memory first, and a write that fails (a full disk) leaves the file's
// old data; through a link, its target is written and keeps them alike. Bytes past the file's own
// length, which a save in place may leave for a moment, are no part of an image file: every
// reader of the library stops at the file's own structures.
ImageFileWrite ImageFileTarget::SaveOver(const ImageFilePieces& pieces, off_t largestFile) {
  filesave::SaveOutcome outcome;
  try {
    FileInMemory file(pieces.Size());
    file.Fill(pieces);
    outcome = filesave::SaveFileText(path_, file.Bytes(), {'\0', largestFile}, kImageFlush);
  } catch (const std::bad_alloc&) {
    LogApiFailure("no memory to write the file over the one that is there; it stays as it was");
    return ImageFileWrite::kNoMemory;
  }
  error_ = outcome.saved ? 0 : outcome.systemError;
  if (const char* shortfall = filesave::ShortfallText(outcome.shortfall)) {
    SayOfFile(path_, shortfall);
  } else if (!outcome.saved) {
    try {
      SayOfFile(path_, "not written: " + filesave::SaveFailureReason(outcome));
    } catch (const std::bad_alloc&) {
      // No message without memory; the call's result stands.
    }
  }
  if (outcome.saved) return ImageFileWrite::kWritten;
  return outcome.notOpened ? ImageFileWrite::kNotOpened : ImageFileWrite::kNotWritten;
}

ImageFileWrite WriteImageFile(const char* path, const ImageFilePieces& pieces, off_t largestFile,
                              int* error) {
  ImageFileTarget target;
  const ImageFileWrite written =
      target.Open(path) ? target.Put(pieces, largestFile) : target.Failure();
  *error = target.Error();
  return written;
}

}  // namespace pixfile
