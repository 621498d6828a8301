#include "HandedText.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "filesave/GatheredWrite.h"

namespace filesave {
namespace {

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
  return WriteGathered(descriptor, pieces.data(), pieces.size(), &reached);
}

}  // namespace

// The state of one visit, which the visit's function reaches through one pointer (so that the
// function needs no memory of its own). It writes the bytes of the text from `begin` to `end`.
struct HandedText::Visit {
  // Queues the part of `piece` that the visit writes; a lent piece is written at once, with
  // every piece queued before it.
  bool take(std::string_view piece, bool lent) {
    if (static_cast<off_t>(piece.size()) > textSize - seen) {
      errno = EIO;  // more bytes than the text's length
      return false;
    }
    const off_t pieceBegin = seen;
    seen += static_cast<off_t>(piece.size());
    const off_t from = std::max(begin, pieceBegin);
    const off_t to = std::min(end, seen);
    if (from < to && (!queue(piece.substr(static_cast<std::size_t>(from - pieceBegin),
                                          static_cast<std::size_t>(to - from))) ||
                      (lent && !writeQueued()))) {
      return false;
    }
    // The part is whole: the rest of the visit is not needed.
    stopped = seen >= end && end < textSize;
    return !stopped;
  }

  bool queue(std::string_view piece) {
    if (piece.empty()) return true;
    if (queued.size() == kMaxGatheredPieces && !writeQueued()) return false;
    queued.push_back({const_cast<char*>(piece.data()), piece.size()});
    return true;
  }

  // Once the part is whole: queues `count` bytes of `blanks` (as many times over as it takes),
  // and writes what is queued.
  bool finish(std::string_view blanks, off_t count) {
    if (!stopped && seen != textSize) {
      errno = EIO;  // fewer bytes than the text's length
      return false;
    }
    while (count > 0) {
      const auto piece =
          static_cast<std::size_t>(std::min(count, static_cast<off_t>(blanks.size())));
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
  off_t textSize;
  off_t begin;
  off_t end;
  off_t seen = 0;  // the bytes of the text handed so far
  bool stopped = false;
  bool failedWrite = false;
};

HandedText::HandedText(const TextPieces& pieces)
    : pieces_(pieces), size_(static_cast<off_t>(pieces.size())) {
  queued_.reserve(kMaxGatheredPieces);
}

bool HandedText::writeAt(int descriptor, off_t offset, off_t& reached, AtTheLimit limit,
                         std::string_view blanks, off_t blankBytes) const {
  return writePartAt(descriptor, offset, 0, size_, reached, limit, blanks, blankBytes);
}

bool HandedText::writePartAt(int descriptor, off_t offset, off_t begin, off_t end, off_t& reached,
                             AtTheLimit limit, std::string_view blanks, off_t blankBytes) const {
  reached = offset + begin;
  queued_.clear();
  Visit visit{descriptor, limit, queued_, reached, size_, begin, end};
  bool written = false;
  try {
    const TextPieces::Put put(
        [&visit](std::string_view piece, bool lent) { return visit.take(piece, lent); });
    written = (pieces_.visit(put) || (visit.stopped && !visit.failedWrite)) &&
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
