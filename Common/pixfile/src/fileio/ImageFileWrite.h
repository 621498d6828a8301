// Putting a whole image file at a path, as every image writer of the library does (BMP, TIFF,
// raw, narrow and wide names alike): a new file is written directly from the writer's pieces and
// removed where that fails; a regular file that is there, or the file a symbolic link leads to, is
// written over through the one save (filesave::SaveFileText), which keeps its old data until the
// new file is whole and leaves it as a plain write leaves it (owner, mode, ACLs, attributes and
// links kept, a set-uid bit dropped); a device or a FIFO is written as it is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "filesave/FileSave.h"

namespace pixfile {

class GatheredFile;

// The `length` bytes at `data` as one piece of a file (filesave::TextPieces).
inline std::string_view FilePiece(const void* data, size_t length) {
  return {static_cast<const char*>(data), length};
}

// What the one save needs of an image format to write a file of it in place.
struct ImageFileForm {
  // The largest file the format's reader reads: the old file is kept aside, to give it back should
  // the write fail, only up to that length.
  off_t largestFile;
  // The length of the header by which readers know a file of the format: written last, and blank
  // (NUL bytes) while the rest of the file is written, so that a write in place cut short (a
  // kill) leaves a file that no reader takes for an image, never the new header over the old rows.
  off_t header;
};

// How putting the file ended.
enum class ImageFileWrite {
  kWritten,
  // The file could not be opened or made: nothing was written, a file there keeps its data.
  kNotOpened,
  // The bytes could not all be written: a new file is removed (nothing that another program put
  // at the path meanwhile), a file that was there keeps its old data byte for byte, a device or a
  // FIFO has what it took.
  kNotWritten,
  // A new file was written whole, and closing it failed (as a network file system's close may):
  // the file stays.
  kNotClosed,
  // No memory to open the file, or for the one save to write over a file that is there,
  // which keeps its data.
  kNoMemory,
};

// The place of one image file: opened first, so that a path that cannot be opened is told before
// the writer makes its file, then given the whole file. Every failure gives the file and why to the
// call's failure record (LogApiFailure), the system's reason where the system refused a step.
class ImageFileTarget {
 public:
  ImageFileTarget();
  // Removes a new file that Open made and Put did not complete.
  ~ImageFileTarget();
  ImageFileTarget(const ImageFileTarget&) = delete;
  ImageFileTarget& operator=(const ImageFileTarget&) = delete;

  // Opens path as fopen's "wb" does, short of emptying a regular file: a new file is made, a device
  // or a FIFO opened as it is; where a regular file stands, or a link that leads to no file,
  // nothing is opened yet (Put hands the file to the one save, whose own open may still fail).
  // False where the path cannot be opened: Failure() then tells kNotOpened or kNoMemory, Error()
  // the system's error.
  bool Open(const char* path);

  // Puts the file of `pieces`, of the format `form`, at the opened path. A save that put the file
  // in place but fell short of something (its folder not flushed, say) answers kWritten and says
  // so in the record.
  ImageFileWrite Put(const filesave::TextPieces& pieces, const ImageFileForm& form);

  // Why Open failed.
  ImageFileWrite Failure() const { return failure_; }

  // The system's error of the step that failed (0 where none was named), for the codes of writers
  // that answer it.
  int Error() const { return error_; }

 private:
  ImageFileWrite SaveOver(const filesave::TextPieces& pieces, const ImageFileForm& form);

  const char* path_ = nullptr;
  std::unique_ptr<GatheredFile> file_;  // null where a regular file is there
  ImageFileWrite failure_ = ImageFileWrite::kNotOpened;
  int error_ = 0;
};

// Open and Put in one: the failure of either, with the system's error in *error.
ImageFileWrite WriteImageFile(const char* path, const filesave::TextPieces& pieces,
                              const ImageFileForm& form, int* error);

}  // namespace pixfile
