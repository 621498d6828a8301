#include "fileio/ImageFileWrite.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>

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

ImageFileWrite ImageFileTarget::Put(const filesave::TextPieces& pieces, const ImageFileForm& form) {
  if (!file_) return SaveOver(pieces, form);
  // A new file is written directly from the pieces, with no copy through memory of its own; a lent
  // piece is written before the visit goes on.
  file_->Reserve(pieces.size());
  const filesave::TextPieces::Put put([this](std::string_view piece, bool lent) {
    return file_->Add(piece.data(), piece.size()) && (!lent || file_->Flush());
  });
  const bool written = pieces.visit(put) && file_->Flush();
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

// The one save takes the pieces as they are, and a write that fails (a full disk) leaves the file's
// old data; through a link, its target is written and keeps them alike. Bytes past the file's own
// length, which a save in place may leave for a moment, are no part of an image file: every
// reader of the library stops at the file's own structures.
ImageFileWrite ImageFileTarget::SaveOver(const filesave::TextPieces& pieces,
                                         const ImageFileForm& form) {
  filesave::SaveOutcome outcome;
  try {
    outcome =
        filesave::SaveFilePieces(path_, pieces, {'\0', form.largestFile, form.header}, kImageFlush);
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

ImageFileWrite WriteImageFile(const char* path, const filesave::TextPieces& pieces,
                              const ImageFileForm& form, int* error) {
  ImageFileTarget target;
  const ImageFileWrite written = target.Open(path) ? target.Put(pieces, form) : target.Failure();
  *error = target.Error();
  return written;
}

}  // namespace pixfile
