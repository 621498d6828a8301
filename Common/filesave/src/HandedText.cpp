#include "HandedText.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace filesave {
namespace {

#ifdef IOV_MAX
constexpr std::size_t kMaxPieces = IOV_MAX;
#else
constexpr std::size_t kMaxPieces = 1024;
#endif

// Bytes queued in `pieces`.
off_t QueuedBytes(const std::vector<iovec>& pieces) {
  off_t bytes = 0;
  for (const iovec& piece : pieces) bytes += static_cast<off_t>(piece.iov_len);
  return bytes;
}

// Writes the queued pieces at `reached` onwards, which moves past what was written. A write that
// would reach the file size limit where `limit` asks to fail there is written piece by piece, so
// that it fails at the limit as WriteAt does.
bool WriteQueued(int descriptor, std::vector<iovec>& pieces, off_t& reached, AtTheLimit limit) {
  if (limit == AtTheLimit::kFails && QueuedBytes(pieces) > FileSizeLimit() - reached) {
    for (const iovec& piece : pieces) {
      if (!WriteAt(descriptor, {static_cast<const char*>(piece.iov_base), piece.iov_len}, reached,
                   reached, limit)) {
        return false;
      }
    }
    return true;
  }
  iovec* next = pieces.data();
  std::size_t left = pieces.size();
  while (left > 0) {
    // A lone piece is written as any whole text is.
    const ssize_t count = left == 1 ? pwrite(descriptor, next->iov_base, next->iov_len, reached)
                                    : pwritev(descriptor, next, static_cast<int>(left), reached);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) errno = EIO;
    if (count <= 0) return false;
    reached += count;
    // A short write: skip the pieces written whole and the written part of the next one.
    auto done = static_cast<std::size_t>(count);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

// The state of one visit, which the visit's function reaches through one pointer (so that the
// function needs no memory of its own).
struct HandedText::Visit {
  bool take(std::string_view piece) {
    if (static_cast<off_t>(piece.size()) > end - queuedEnd) {
      errno = EIO;  // more bytes than the text's length
      return false;
    }
    return queue(piece);
  }

  bool queue(std::string_view piece) {
    if (piece.empty()) return true;
    if (queued.size() == kMaxPieces && !writeQueued()) return false;
    queued.push_back({const_cast<char*>(piece.data()), piece.size()});
    queuedEnd += static_cast<off_t>(piece.size());
    return true;
  }

  // Once the text is whole: queues `count` bytes of `blanks` (as many times over as it takes),
  // and writes what is queued.
  bool finish(std::string_view blanks, off_t count) {
    if (queuedEnd != end) {
      errno = EIO;  // fewer bytes than the text's length
      return false;
    }
    while (count > 0) {
      const auto piece = static_cast<std::size_t>(std::min(count, static_cast<off_t>(blanks.size())));
      if (!queue(blanks.substr(0, piece))) return false;
      count -= static_cast<off_t>(piece);
    }
    return writeQueued();
  }

  bool writeQueued() {
    failedWrite = !WriteQueued(descriptor, queued, reached, limit);
    queued.clear();
    return !failedWrite;
  }

  int descriptor;
  AtTheLimit limit;
  std::vector<iovec>& queued;
  off_t& reached;
  off_t end;
  off_t queuedEnd;
  bool failedWrite = false;
};

HandedText::HandedText(const TextPieces& pieces)
    : pieces_(pieces), size_(static_cast<off_t>(pieces.size())) {
  queued_.reserve(kMaxPieces);
}

bool HandedText::writeAt(int descriptor, off_t offset, off_t& reached, AtTheLimit limit,
                         std::string_view blanks, off_t blankBytes) const {
  reached = offset;
  queued_.clear();
  Visit visit{descriptor, limit, queued_, reached, offset + size_, offset};
  bool written = false;
  try {
    written = pieces_.visit([&visit](std::string_view piece) { return visit.take(piece); }) &&
              visit.finish(blanks, blankBytes);
  } catch (...) {
    caught_ = std::current_exception();
    queued_.clear();
    errno = EIO;
    return false;
  }
  if (written) return true;
  // A visit that failed by itself.
  if (!visit.failedWrite) errno = EIO;
  return false;
}

void HandedText::passOnCaught() const {
  if (caught_) std::rethrow_exception(caught_);
}

}  // namespace filesave
