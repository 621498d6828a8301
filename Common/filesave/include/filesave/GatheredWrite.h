// Writing pieces of memory into a file in vectored writes, with no copy of them: the way a save
// writes a text handed in pieces, and the image-file library writes a new file.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace filesave {

// The most pieces one vectored write takes.
#ifdef IOV_MAX
constexpr std::size_t kMaxGatheredPieces = IOV_MAX;
#else
constexpr std::size_t kMaxGatheredPieces = 1024;
#endif

// Writes the `count` pieces at `pieces` (at most kMaxGatheredPieces) whole, short writes continued
// and interrupted ones repeated: at `*offset` onwards, which moves past what was written (also when
// a write failed), or where `offset` is null at the file's own position (a device, a FIFO). A lone
// piece is written with a plain write (pwrite, write). False when a write failed, with the system's
// error in errno (EIO where a write wrote nothing). The entries of `pieces` change as they are
// written.
bool WriteGathered(int descriptor, iovec* pieces, std::size_t count, off_t* offset);

}  // namespace filesave
