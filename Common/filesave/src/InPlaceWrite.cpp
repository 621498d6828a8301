#include "InPlaceWrite.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "Descriptor.h"
#include "HandedText.h"
#include "OldBytes.h"

namespace filesave {
namespace {

// Blank bytes written at a time where room is reserved by writing or tried.
constexpr std::size_t kBlankChunk = 64 * 1024;
// What the trial of room for an overwrite writes beyond the text's own length: an eighth of it and
// 64 KiB, for what the file system's records of the new blocks take.
constexpr off_t kTrialMarginDivisor = 8;
constexpr off_t kTrialMarginBytes = 64 * 1024;

// The statfs types of the file systems that write every overwrite to new blocks: btrfs, NILFS,
// bcachefs and ZFS (the last two are not in the kernel's headers).
constexpr unsigned long kBcachefsMagic = 0xca451a4e;
constexpr unsigned long kZfsMagic = 0x2fc12fc1;
constexpr unsigned long kCopyOnWriteSystems[] = {BTRFS_SUPER_MAGIC, NILFS_SUPER_MAGIC,
                                                 kBcachefsMagic, kZfsMagic};

// True when the step that failed (errno) ran out of room: a full disk or a quota.
bool RanOutOfRoom() {
  return errno == ENOSPC || errno == EDQUOT;
}

// Writes `blanks` (blank bytes) over the bytes from `from` to `to`, as many at a time as it holds;
// `reached` tells the end of what was written.
bool WriteBlanks(int file, std::string_view blanks, off_t from, off_t to, off_t& reached) {
  reached = from;
  while (reached < to) {
    const std::size_t count =
        static_cast<std::size_t>(std::min(to - reached, static_cast<off_t>(blanks.size())));
    if (!WriteAt(file, blanks.substr(0, count), reached, reached)) return false;
  }
  return true;
}

// Gives the file of `size` bytes room for its bytes from `from` to `length` without changing a
// byte it holds: allocated where the file system can (fallocate, which also fills holes), else by
// writing `blanks` (blank bytes) past the end, which the text then overwrites.
bool Reserve(int file, off_t from, off_t size, off_t length, std::string_view blanks) {
  if (length <= from) return true;
  if (fallocate(file, FALLOC_FL_KEEP_SIZE, from, length - from) == 0) return true;
  if (errno != EOPNOTSUPP) return false;
  off_t reached = 0;
  return WriteBlanks(file, blanks, std::max(size, from), length, reached);
}

// What a write in place puts into the file, made before the file changes.
struct Prepared {
  Prepared(const HandedText& text, const OldContent& before, const Blank& blank, off_t sizeLimit)
      : text(text),
        blanks(kBlankChunk, blank.byte),
        length(text.size()),
        writtenUpTo(length),
        head(std::min({blank.head, length, static_cast<off_t>(kBlankChunk)})) {
    // Blank bytes up to the old length, where the text is shorter than the old one; not beyond
    // the file size limit, which a plain write of the text never reaches either: the cut takes
    // the old text's rest there.
    const off_t blankedUpTo = std::min(before.size, sizeLimit);
    if (length < blankedUpTo && before.size <= blank.upTo) writtenUpTo = blankedUpTo;
  }

  // Writes the text from the start, followed, in the same write as its last pieces, by
  // `blankBytes` blank bytes; its head is blanked first and written last. `reached` tells the end
  // of what was written.
  bool writeHeadLast(int file, off_t blankBytes, off_t& reached) const {
    reached = 0;
    if (head > 0 && !WriteAt(file, std::string_view(blanks).substr(0, head), 0, reached)) {
      return false;
    }
    off_t headReached = 0;
    return text.writePartAt(file, 0, head, length, reached, AtTheLimit::kFails, blanks,
                            blankBytes) &&
           (head == 0 || text.writePartAt(file, 0, 0, head, headReached, AtTheLimit::kFails));
  }

  // The text, followed by the old text's rest blanked.
  bool writeWithBlanks(int file, off_t& reached) const {
    return writeHeadLast(file, writtenUpTo - length, reached);
  }

  const HandedText& text;
  std::string blanks;  // blank bytes that reserve room where the file system has no fallocate
  off_t length;        // of the text
  off_t writtenUpTo;   // the end of the text and the old text's rest blanked
  off_t head;          // the text's leading bytes written last (Blank::head)
};

// The old text as a write in place can give it back: its length and its bytes kept aside.
struct KeptText {
  explicit KeptText(const OldContent& before) : size(before.size) {}

  // True where every old byte is kept.
  bool whole() const { return bytes.keptUpTo() == size; }

  // Copies the old bytes from `begin` to `end` back, their part of the head (`head` bytes) last,
  // so that the file's head stays blank until the rest is back.
  bool copyBack(int file, off_t begin, off_t end, off_t head) {
    const off_t headEnd = std::clamp(head, begin, end);
    return bytes.copyBack(file, headEnd, end) && bytes.copyBack(file, begin, headEnd);
  }

  off_t size;
  OldBytes bytes;
};

// What a trial of room came to.
enum class Trial {
  kRoom,
  kNoRoom,   // a write of the trial failed (ENOSPC, EDQUOT, ...), or the file size limit is below
  kNoTrial,  // no trial file can be made there
};

// Whether `bytes` find room on the file system of `folder` (the file's own, so that the same
// quota counts them) as the save's own writes take room: an unnamed trial file made there takes
// them written, never flushed, and is dropped. Written, not reserved: a reservation (fallocate)
// takes more of a btrfs quota group than the write it stands for (the records of its own
// transaction), so it would refuse texts that a plain write takes. Its room comes back when it is
// dropped, or, where a failing write made the file system flush it, at the file system's next
// commit, which a later write that needs the room brings about; dropping it needs no room. A
// process killed meanwhile leaves nothing. Nothing is written at or beyond the file size limit: a
// trial that would reach it tells nothing of room (kNoTrial).
Trial TrialOfRoom(int folder, off_t bytes, std::string_view blanks) {
  if (folder < 0) return Trial::kNoTrial;
  const Descriptor trial = Descriptor::Opened(
      [&] { return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
  if (!trial.valid()) return Trial::kNoTrial;
  off_t reached = 0;
  if (WriteBlanks(trial.get(), blanks, 0, bytes, reached)) return Trial::kRoom;
  return errno == EFBIG ? Trial::kNoTrial : Trial::kNoRoom;
}

// True where the file lies on a file system that writes every overwrite to new blocks.
bool OverwritesTakeRoom(int file) {
  struct statfs system;
  if (fstatfs(file, &system) != 0) return false;
  const auto type = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kCopyOnWriteSystems), std::end(kCopyOnWriteSystems), type) !=
         std::end(kCopyOnWriteSystems);
}

// Empties the file, which gives its blocks back, and copies the whole old text anew, its head
// blanked until the rest is back.
bool WriteAnew(int file, KeptText& old, const Prepared& prepared) {
  off_t reached = 0;
  const off_t head = std::min(prepared.head, old.size);
  return old.whole() && ftruncate(file, 0) == 0 &&
         WriteAt(file, std::string_view(prepared.blanks).substr(0, head), 0, reached) &&
         old.copyBack(file, 0, old.size, head);
}

// Copies the old text back over the bytes before `changedUpTo`. Where the file system cannot
// write them again (copy-on-write: the blocks an overwrite needs are not there, and the ones
// overwritten are not given back while the old extent is still in use), it is written anew.
bool WriteBack(int file, KeptText& old, const Prepared& prepared, off_t changedUpTo) {
  return old.copyBack(file, 0, std::min(changedUpTo, old.size), prepared.head) ||
         WriteAnew(file, old, prepared);
}

// True when the file, its old text written back, is cut to its old length (or already has it)
// and flushed as `flush` asks: it then holds the old text byte for byte.
bool CutToOldLengthAndFlush(int file, const KeptText& old, Flush flush) {
  struct stat now;
  const bool cut =
      ftruncate(file, old.size) == 0 || (fstat(file, &now) == 0 && now.st_size == old.size);
  return cut && Flushed(file, flush);
}

InPlaceOutcome OldKeptIf(bool kept) {
  return kept ? InPlaceOutcome::kOldKept : InPlaceOutcome::kDamaged;
}

// Gives the file back its old text where the bytes before `changedUpTo` changed. Only old bytes
// that were kept can be given back.
InPlaceOutcome GiveBack(int file, KeptText& old, const Prepared& prepared, off_t changedUpTo,
                        Flush flush) {
  if (changedUpTo > 0 && (std::min(changedUpTo, old.size) > old.bytes.keptUpTo() ||
                          !WriteBack(file, old, prepared, changedUpTo))) {
    return InPlaceOutcome::kDamaged;
  }
  return OldKeptIf(CutToOldLengthAndFlush(file, old, flush));
}

// The write in a plain write's order, on a copy-on-write file system (the bytes before
// `changedUpTo` may differ from the old text): empty, write, flush, as `cat >` does, so the text
// takes no more room than a plain write of it takes. Once the file is emptied, nothing of the old
// text is left in it; where the text does not find room then, the old text is written anew.
InPlaceOutcome WriteIntoTheEmptiedFile(int file, KeptText& old, const Prepared& prepared,
                                       off_t changedUpTo, Flush flush) {
  if (ftruncate(file, 0) != 0) return GiveBack(file, old, prepared, changedUpTo, flush);
  off_t reached = 0;
  if (prepared.writeHeadLast(file, 0, reached) && Flushed(file, flush)) {
    return InPlaceOutcome::kWritten;
  }
  return OldKeptIf(WriteAnew(file, old, prepared) && CutToOldLengthAndFlush(file, old, flush));
}

// The write in a plain write's order, where nothing changed yet. The room the text takes beyond
// the old length, which emptying the file does not give, is tried first (a trial file in
// `folder`; where none can be made there, or the file size limit stops it, reserved in the file):
// a full disk or a quota that has not even that refuses the save before anything changes, where a
// plain write would empty the file and then fail.
InPlaceOutcome WriteFromEmpty(int file, KeptText& old, const Prepared& prepared, int folder,
                              Flush flush) {
  if (prepared.length > old.size) {
    // In whole blocks, as the file system gives them: the old text's last block holds the start
    // of the new text's room. An old text within one block may have none of its own (btrfs keeps
    // a small file inline, among its records), so emptying it gives no block back.
    struct stat status;
    const off_t block = fstat(file, &status) == 0 && status.st_blksize > 0 ? status.st_blksize : 1;
    const auto blocks = [block](off_t bytes) { return (bytes + block - 1) / block * block; };
    const off_t oldBlocks = old.size > block ? blocks(old.size) : 0;
    const Trial beyond = TrialOfRoom(folder, blocks(prepared.length) - oldBlocks, prepared.blanks);
    if (beyond == Trial::kNoRoom ||
        (beyond == Trial::kNoTrial &&
         !Reserve(file, old.size, old.size, prepared.length, prepared.blanks))) {
      return GiveBack(file, old, prepared, 0, flush);
    }
  }
  return WriteIntoTheEmptiedFile(file, old, prepared, 0, flush);
}

}  // namespace

InPlaceOutcome WriteOver(int file, const OldContent& before, const HandedText& text,
                         const Blank& blank, int folder, Flush flush) {
  // A text longer than the file size limit ends as a plain write of it ends, with SIGXFSZ (whose
  // default action ends the process) and a failure with EFBIG, but before anything changes, where
  // a plain write would have emptied the file first.
  const off_t sizeLimit = FileSizeLimit();
  if (text.size() > sizeLimit) {
    raise(SIGXFSZ);
    errno = EFBIG;
    return InPlaceOutcome::kOldKept;
  }
  const Prepared prepared(text, before, blank, sizeLimit);
  KeptText old(before);
  // The old bytes a write can give back, kept before any of them changes: those below the file
  // size limit, beyond which no write of the save reaches (nor could give them back).
  if (!old.bytes.keep(before.reader.get(), std::min(before.size, sizeLimit), folder)) {
    return InPlaceOutcome::kOldNotKept;
  }
  const bool copyOnWrite = OverwritesTakeRoom(file);
  if (copyOnWrite) {
    // An overwrite there that ran out of room part-way under a quota could neither finish, nor
    // empty the file, nor write the old text back: it is taken only where a trial found room for
    // what it writes and a margin for the file system's records of the new blocks.
    const off_t size = prepared.writtenUpTo;
    const off_t tried = size + size / kTrialMarginDivisor + kTrialMarginBytes;
    if (TrialOfRoom(folder, tried, prepared.blanks) != Trial::kRoom) {
      return WriteFromEmpty(file, old, prepared, folder, flush);
    }
  } else if (!Reserve(file, 0, before.size, prepared.length, prepared.blanks)) {
    // Room for the new length while the old text still holds its own: a full disk or a quota
    // that has not even that refuses the save before anything changes, where a plain write would
    // not find room either.
    return GiveBack(file, old, prepared, 0, flush);
  }
  // The old bytes before this offset may differ from the old text.
  off_t changedUpTo = 0;
  const bool written = prepared.writeWithBlanks(file, changedUpTo);
  // A cut takes the old text's rest with it.
  if (written && ftruncate(file, prepared.length) == 0 && Flushed(file, flush)) {
    return InPlaceOutcome::kWritten;
  }
  if (written) changedUpTo = std::max(prepared.length, before.size);
  return copyOnWrite && RanOutOfRoom()
             ? WriteIntoTheEmptiedFile(file, old, prepared, changedUpTo, flush)
             : GiveBack(file, old, prepared, changedUpTo, flush);
}

}  // namespace filesave
