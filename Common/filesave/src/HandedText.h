// The text of one save as its caller hands it, in pieces, written where the save puts it.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <exception>
#include <string_view>
#include <vector>

#include "Descriptor.h"
#include "filesave/FileSave.h"

namespace filesave {

class HandedText {
 public:
  // For `pieces`, which must outlive this object. The room its writes need is had here, before
  // any file changes: throws std::bad_alloc where it cannot be had.
  explicit HandedText(const TextPieces& pieces);

  off_t size() const { return size_; }

  // Writes the whole text at `offset` onwards, followed by `blankBytes` bytes of `blanks` (its
  // bytes as many times over as it takes) in the same write as the text's last pieces; the pieces
  // are gathered into vectored writes (as many pieces to a write as the system takes; a lent piece
  // ends its write, which is made before the visit goes on), short writes continued and
  // interrupted ones repeated. `reached` tells the end of what was written, also when
  // it failed (errno then tells why: EIO where the visit failed by itself, threw, or handed more or
  // fewer bytes than size(), the text's last pieces then unwritten). At the file size limit it does
  // as `limit` says. Allocates nothing.
  bool writeAt(int descriptor, off_t offset, off_t& reached, AtTheLimit limit,
               std::string_view blanks = {}, off_t blankBytes = 0) const;

  // As writeAt, for the text's bytes from `begin` to `end` only, each where it stands in the text
  // written at `offset` (the blanks follow `end`): `reached` starts at offset + begin. A visit
  // that hands the bytes up to `end` is not followed further.
  bool writePartAt(int descriptor, off_t offset, off_t begin, off_t end, off_t& reached,
                   AtTheLimit limit, std::string_view blanks = {}, off_t blankBytes = 0) const;

  // Throws again what a visit threw, if one did: called once the save has left the file as it was.
  void passOnCaught() const;

 private:
  // What one visit writes, and how far it came.
  struct Visit;

  const TextPieces& pieces_;
  off_t size_;
  mutable std::vector<iovec> queued_;
  mutable std::exception_ptr caught_;
};

}  // namespace filesave
