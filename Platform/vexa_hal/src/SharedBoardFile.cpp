#include "SharedBoardFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "Fnv.h"
#include "SharedFilePlace.h"

namespace vexa::sim {
namespace {

constexpr char kMagic[8] = {'V', 'X', 'H', 'A', 'L', 'B', 'D', '1'};
constexpr uint32_t kFormat = 1;
constexpr uint64_t kPage = 4096;
// The header has the first page, the ring the next 64 KiB, whatever the board: slots of 128
// bytes, each led by its number from the file's start (it tells a slot of this round of the ring
// from one of an earlier round). The image follows.
constexpr uint32_t kSlotSize = 128;
constexpr uint32_t kSlotPayload = kSlotSize - 8;
constexpr uint32_t kRingSlots = 512;
constexpr uint64_t kRingOffset = kPage;
constexpr uint64_t kImageOffset = kRingOffset + uint64_t{kRingSlots} * kSlotSize;
// A change larger than this starts the board anew from the changed image.
constexpr uint32_t kMaxRecordSlots = kRingSlots / 2;
constexpr uint32_t kReadSlots = 8;
constexpr uint32_t kRecordMagic = 0x58524344;  // "DCRX"
constexpr uint32_t kRecordChanges = 1;
constexpr uint32_t kRecordRestart = 2;  // the board started anew: load the image whole

std::atomic<uint64_t> forkCount{0};

uint64_t RoundUp(uint64_t value, uint64_t to) {
  return (value + to - 1) / to * to;
}

std::string SystemError(int error) {
  return std::strerror(error);
}

bool ReadAt(int file, void* bytes, size_t length, uint64_t offset) {
  auto* p = static_cast<uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t got = pread(file, p, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got, length -= static_cast<size_t>(got), offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAt(int file, const void* bytes, size_t length, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    const ssize_t put = pwrite(file, p, length, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put, length -= static_cast<size_t>(put), offset += static_cast<uint64_t>(put);
  }
  return true;
}

// Writes part of the image from `offset` on, page by page; a page of zeros becomes a hole where
// the file system makes one, so the file takes room only for what the board holds (a camera's
// memory is mostly zeros).
bool WriteImage(int file, const uint8_t* bytes, uint64_t length, uint64_t offset) {
  static const std::vector<uint8_t> zeros(kPage, 0);
  for (uint64_t at = 0; at < length;) {
    const uint64_t pageEnd = std::min(length, (offset + at) / kPage * kPage + kPage - offset);
    const uint64_t part = pageEnd - at;
    const bool zero = std::memcmp(bytes + at, zeros.data(), part) == 0;
    if (!(zero && part == kPage &&
          fallocate(file, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                    static_cast<off_t>(offset + at), static_cast<off_t>(part)) == 0) &&
        !WriteAt(file, bytes + at, part, offset + at)) {
      return false;
    }
    at = pageEnd;
  }
  return true;
}

// The process that holds a flock of the file, as /proc/locks names it ("" where it names none).
std::string HolderOf(int file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return "";
  std::ifstream locks("/proc/locks");
  std::string line;
  char inode[64];
  std::snprintf(inode, sizeof inode, ":%lu ", static_cast<unsigned long>(info.st_ino));
  while (std::getline(locks, line)) {
    if (line.find("FLOCK") == std::string::npos || line.find(inode) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid;
    if (fields >> number >> kind >> advisory >> mode >> pid) return "process " + pid;
  }
  return "";
}

// A record's head, at the start of its first slot's payload; its data (the ranges) follows.
struct RecordHead {
  uint32_t magic;
  uint32_t epoch;
  uint64_t generation;
  uint32_t slots;
  uint32_t bytes;  // of the data
  uint32_t kind;
  uint32_t check;  // Fnv32 of the head (check 0) and the data
};
static_assert(sizeof(RecordHead) == 32);

}  // namespace

struct SharedBoardFile::Header {
  char magic[8];
  uint32_t format;
  uint32_t valid;  // 1 once the image is whole
  uint64_t digest;
  uint32_t valuesSize;
  uint32_t imageSize;
  uint32_t ringSlots;
  uint32_t epoch;
  uint64_t imageSlot;        // the records after the image begin here
  uint64_t imageGeneration;  // the records taken into the image
  uint64_t check;            // Fnv64 of the fields before it
};

// A record's slots being read, from the one at `first` on.
struct SharedBoardFile::Records {
  uint64_t first = 0;
  std::vector<uint8_t> slots;

  uint32_t Count() const { return static_cast<uint32_t>(slots.size() / kSlotSize); }
  uint64_t NumberOf(uint32_t slot) const {
    uint64_t number = 0;
    std::memcpy(&number, &slots[size_t{slot} * kSlotSize], 8);
    return number;
  }
  // The payload bytes from slot `slot` on, `length` of them (within the slots read).
  void Payload(uint32_t slot, uint32_t length, std::vector<uint8_t>& out) const {
    out.clear();
    for (uint32_t at = slot; out.size() < length && at < Count(); ++at) {
      const uint8_t* payload = &slots[size_t{at} * kSlotSize + 8];
      const uint32_t take = std::min<uint32_t>(kSlotPayload, length - out.size());
      out.insert(out.end(), payload, payload + take);
    }
  }
};

std::unique_ptr<SharedBoardFile> SharedBoardFile::Open(uint32_t index, uint64_t digest,
                                                       StateSpace& space, bool anew,
                                                       std::string& error) {
  const std::string name = SharedFileName(index, error);
  if (name.empty()) return nullptr;
  // A new file holds the image of `space` and an empty ring.
  SharedBoardFile made(-1, "", digest, space);
  const auto fill = [&](int file) {
    made.file_ = file;
    std::vector<uint8_t> image(made.imageSize_);
    space.CopyOut(0, image.data(), made.imageSize_);
    const bool filled =
        ftruncate(file, static_cast<off_t>(kImageOffset + RoundUp(made.imageSize_, kPage))) == 0 &&
        WriteImage(file, image.data(), image.size(), kImageOffset) &&
        made.WriteHeader(made.HeaderNow(1));
    made.file_ = -1;  // the caller's
    return filled;
  };
  std::string path;
  const int file = OpenSharedFile(name, fill, path, error);
  if (file < 0) return nullptr;
  std::unique_ptr<SharedBoardFile> shared(new SharedBoardFile(file, path, digest, space));
  if (shared->Lock(error) != Taken::kTaken) return nullptr;
  Header header{};
  const Held held = shared->ReadHeader(header);
  bool attached = false;
  if (anew || held == Held::kOtherBoard) {
    // The board starts from `space`; a board of another description that the file held is this
    // one from now on, and its programs go on with boards of their own.
    if (header.ringSlots == kRingSlots) shared->FindEnd(header);
    attached = shared->Restart(space, error);
  } else {
    attached = shared->LoadWhole(space, error);
  }
  shared->Unlock();
  return attached ? std::move(shared) : nullptr;
}

SharedBoardFile::SharedBoardFile(int file, std::string path, uint64_t digest,
                                 const StateSpace& space)
    : file_(file),
      path_(std::move(path)),
      digest_(digest),
      imageSize_(space.Size()),
      valuesSize_(space.ValuesSize()),
      forks_(forkCount.load()),
      dirty_((RoundUp(space.Size(), kPage) / kPage + 63) / 64, 0),
      read_(std::make_unique<Records>()) {}

SharedBoardFile::~SharedBoardFile() {
  if (file_ >= 0) close(file_);
}

void SharedBoardFile::ForkedChild() {
  forkCount.fetch_add(1);
}

bool SharedBoardFile::Reopen() {
  // The child's own open file of the same file: a lock of it is the child's. Where /proc is not
  // there, the file at its path, where that is still the same file.
  const std::string self = "/proc/self/fd/" + std::to_string(file_);
  int file = open(self.c_str(), O_RDWR | O_CLOEXEC);
  struct stat was {}, is {};
  if (file < 0) {
    file = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0 && (fstat(file, &is) != 0 || fstat(file_, &was) != 0 ||
                      is.st_dev != was.st_dev || is.st_ino != was.st_ino)) {
      close(file);
      errno = ESTALE;
      file = -1;
    }
  }
  if (file < 0) return false;
  close(file_);
  file_ = file;
  forks_ = forkCount.load();
  return true;
}

SharedBoardFile::Taken SharedBoardFile::Lock(std::string& error) {
  if (forks_ != forkCount.load() && !Reopen()) {
    error = path_ + ": cannot be opened anew in a child of fork(): " + SystemError(errno);
    return Taken::kBroken;
  }
  // A holder holds the lock for one access: try again, backing off, holding nothing, until the
  // bound; a stopped waiter costs nobody.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    if (flock(file_, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return Taken::kTaken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = path_ + ": cannot be locked: " + SystemError(errno);
      return Taken::kBroken;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::string holder = HolderOf(file_);
      error = path_ + ": another program held the board's lock for " +
              std::to_string(kLockWaitMs) + " ms" +
              (holder.empty() ? "" : " (" + holder + ", as /proc/locks names it)") +
              ": a program stopped (a debugger, SIGSTOP) in the middle of an access, or another "
              "account that keeps it";
      return Taken::kHeld;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

void SharedBoardFile::Unlock() {
  if (!locked_) return;
  flock(file_, LOCK_UN);
  locked_ = false;
}

SharedBoardFile::Header SharedBoardFile::HeaderNow(uint32_t valid) const {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.format = kFormat;
  header.valid = valid;
  header.digest = digest_;
  header.valuesSize = valuesSize_;
  header.imageSize = imageSize_;
  header.ringSlots = kRingSlots;
  header.epoch = epoch_;
  header.imageSlot = imageSlot_;
  header.imageGeneration = generation_;
  header.check = Fnv64(&header, offsetof(Header, check));
  return header;
}

SharedBoardFile::Held SharedBoardFile::ReadHeader(Header& header) const {
  if (!ReadAt(file_, &header, sizeof header, 0) ||
      std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.format != kFormat ||
      header.ringSlots != kRingSlots || header.check != Fnv64(&header, offsetof(Header, check))) {
    return Held::kNothing;
  }
  if (header.valid != 1) return Held::kNothing;
  return header.digest == digest_ && header.valuesSize == valuesSize_ &&
                 header.imageSize == imageSize_
             ? Held::kThisBoard
             : Held::kOtherBoard;
}

bool SharedBoardFile::WriteHeader(const Header& header) {
  return WriteAt(file_, &header, sizeof header, 0);
}

void SharedBoardFile::MarkPages(uint32_t offset, uint32_t length) {
  if (length == 0) return;
  for (uint64_t page = offset / kPage; page <= (uint64_t{offset} + length - 1) / kPage; ++page) {
    if (page / 64 < dirty_.size()) dirty_[page / 64] |= uint64_t{1} << (page % 64);
  }
}

SharedBoardFile::Taken SharedBoardFile::Take(StateSpace& space, std::string& error) {
  const Taken taken = Lock(error);
  if (taken != Taken::kTaken) return taken;
  try {
    if (reload_ || !CatchUp(space)) {
      if (!LoadWhole(space, error)) {
        Unlock();
        return Taken::kBroken;
      }
    }
    reload_ = false;
    space.BeginChanges();
  } catch (...) {
    reload_ = true;
    Unlock();
    throw;
  }
  return Taken::kTaken;
}

bool SharedBoardFile::CatchUp(StateSpace& space) {
  Records& read = *read_;
  std::vector<uint8_t>& data = payload_;
  for (;;) {
    // The slots from nextSlot_ on, as far as the ring's end.
    const uint32_t at = static_cast<uint32_t>(nextSlot_ % kRingSlots);
    const uint32_t count = std::min(kReadSlots, kRingSlots - at);
    read.first = nextSlot_;
    read.slots.resize(size_t{count} * kSlotSize);
    if (!ReadAt(file_, read.slots.data(), read.slots.size(),
                kRingOffset + uint64_t{at} * kSlotSize)) {
      return false;
    }
    const uint64_t number = read.NumberOf(0);
    if (number < nextSlot_) return true;  // a slot of an earlier round: nothing new
    if (number > nextSlot_) return false;  // the ring passed over this program
    RecordHead head{};
    read.Payload(0, sizeof head, data);
    std::memcpy(&head, data.data(), sizeof head);
    // Not a whole record: none was appended, or its writer died while it wrote it.
    if (head.magic != kRecordMagic || head.slots == 0 || head.slots > kMaxRecordSlots ||
        head.bytes + sizeof head > uint64_t{head.slots} * kSlotPayload) {
      return true;
    }
    if (head.epoch != epoch_ || head.kind == kRecordRestart) return false;
    if (head.generation != generation_ + 1) return head.generation < generation_ + 1;
    if (head.slots > count) {
      // A record that runs on past the slots read (or round the ring's end).
      std::vector<uint8_t> more(size_t{head.slots} * kSlotSize);
      for (uint32_t i = 0; i < head.slots; ++i) {
        const uint64_t slot = (nextSlot_ + i) % kRingSlots;
        if (!ReadAt(file_, &more[size_t{i} * kSlotSize], kSlotSize,
                    kRingOffset + slot * kSlotSize)) {
          return false;
        }
      }
      read.slots.swap(more);
    }
    for (uint32_t i = 0; i < head.slots; ++i) {
      if (read.NumberOf(i) != nextSlot_ + i) return true;  // not whole
    }
    read.Payload(0, static_cast<uint32_t>(sizeof head + head.bytes), data);
    RecordHead unchecked = head;
    unchecked.check = 0;
    std::memcpy(data.data(), &unchecked, sizeof unchecked);
    if (Fnv32(data.data(), data.size()) != head.check) return true;  // not whole
    // The ranges: offset, length, bytes.
    for (size_t at = sizeof head; at + 8 <= data.size();) {
      uint32_t offset = 0, length = 0;
      std::memcpy(&offset, &data[at], 4);
      std::memcpy(&length, &data[at + 4], 4);
      at += 8;
      if (length > data.size() - at) break;
      if (space.Apply(offset, &data[at], length)) MarkPages(offset, length);
      at += length;
    }
    nextSlot_ += head.slots;
    ++generation_;
  }
}

bool SharedBoardFile::LoadWhole(StateSpace& space, std::string& error) {
  Header header{};
  switch (ReadHeader(header)) {
    case Held::kThisBoard:
      break;
    case Held::kOtherBoard:
      error = path_ + " holds another board of this index from now on (a program of another board "
                      "file, or of another build of the simulation, took it over)";
      return false;
    case Held::kNothing:
      // No whole board in the file (made anew by a program that died before it was whole, or
      // bytes of another program): it starts from this program's state.
      if (ReadAt(file_, &header, sizeof header, 0) && header.ringSlots == kRingSlots) {
        FindEnd(header);
      }
      return Restart(space, error);
  }
  std::vector<uint8_t> image(imageSize_);
  if (!ReadAt(file_, image.data(), image.size(), kImageOffset)) return Restart(space, error);
  // The state as this program knows it, should the file's not be whole.
  std::vector<uint8_t> known(imageSize_);
  space.CopyOut(0, known.data(), imageSize_);
  space.Load(image.data());
  epoch_ = header.epoch;
  generation_ = header.imageGeneration;
  nextSlot_ = imageSlot_ = header.imageSlot;
  std::fill(dirty_.begin(), dirty_.end(), 0);
  // The ring holds every record after the image: one that does not follow on is no record of
  // this board's, and the board starts from what this program knew.
  if (!CatchUp(space)) {
    space.Load(known.data());
    return Restart(space, error);
  }
  return true;
}

void SharedBoardFile::FindEnd(const Header& header) {
  // The records after the image, read as far as they follow on, into a state of no use.
  epoch_ = header.epoch;
  generation_ = header.imageGeneration;
  nextSlot_ = header.imageSlot;
  StateSpace none;
  CatchUp(none);
}

bool SharedBoardFile::Restart(StateSpace& space, std::string& error) {
  // Marked not whole first: a program that dies before the end leaves a board that the next one
  // starts anew.
  const uint64_t fileSize = kImageOffset + RoundUp(imageSize_, kPage);
  imageSlot_ = nextSlot_;
  std::vector<uint8_t> image(imageSize_);
  space.CopyOut(0, image.data(), imageSize_);
  const uint32_t epoch = epoch_ + 1;
  RecordHead head{kRecordMagic, epoch, generation_ + 1, 1, 0, kRecordRestart, 0};
  head.check = Fnv32(&head, sizeof head);
  std::vector<uint8_t> slot(kSlotSize, 0);
  std::memcpy(slot.data(), &nextSlot_, 8);
  std::memcpy(slot.data() + 8, &head, sizeof head);
  struct stat info {};
  const bool written =
      WriteHeader(HeaderNow(0)) && fstat(file_, &info) == 0 &&
      (static_cast<uint64_t>(info.st_size) == fileSize ||
       ftruncate(file_, static_cast<off_t>(fileSize)) == 0) &&
      WriteImage(file_, image.data(), image.size(), kImageOffset) &&
      WriteAt(file_, slot.data(), slot.size(),
              kRingOffset + (nextSlot_ % kRingSlots) * uint64_t{kSlotSize});
  if (!written) {
    error = path_ + ": cannot be written: " + SystemError(errno);
    return false;
  }
  epoch_ = epoch;
  ++generation_;
  ++nextSlot_;
  imageSlot_ = nextSlot_;
  std::fill(dirty_.begin(), dirty_.end(), 0);
  if (!WriteHeader(HeaderNow(1))) {
    error = path_ + ": cannot be written: " + SystemError(errno);
    return false;
  }
  space.Load(image.data());
  return true;
}

bool SharedBoardFile::Release(StateSpace& space, std::string& error) {
  try {
    return Share(space, error);
  } catch (...) {
    // What this program changed is not shared: its next access takes the board as it is.
    reload_ = true;
    Unlock();
    throw;
  }
}

bool SharedBoardFile::Share(StateSpace& space, std::string& error) {
  std::vector<StateRange>& changes = changes_;
  space.TakeChanges(changes);
  bool shared = true;
  if (!changes.empty()) {
    std::vector<uint8_t>& data = payload_;
    data.assign(sizeof(RecordHead), 0);
    for (const StateRange& range : changes) {
      const size_t at = data.size();
      data.resize(at + 8 + range.length);
      std::memcpy(&data[at], &range.offset, 4);
      std::memcpy(&data[at + 4], &range.length, 4);
      space.CopyOut(range.offset, &data[at + 8], range.length);
    }
    const uint32_t bytes = static_cast<uint32_t>(data.size() - sizeof(RecordHead));
    const uint64_t slots = (data.size() + kSlotPayload - 1) / kSlotPayload;
    if (slots > kMaxRecordSlots) {
      // Too large for the ring: the changed image becomes the board's.
      shared = Restart(space, error);
    } else {
      RecordHead head{kRecordMagic, epoch_, generation_ + 1, static_cast<uint32_t>(slots),
                      bytes, kRecordChanges, 0};
      std::memcpy(data.data(), &head, sizeof head);
      head.check = Fnv32(data.data(), data.size());
      std::memcpy(data.data(), &head, sizeof head);
      std::vector<uint8_t>& record = record_;
      record.assign(slots * kSlotSize, 0);
      for (uint64_t i = 0; i < slots; ++i) {
        const uint64_t number = nextSlot_ + i;
        std::memcpy(&record[i * kSlotSize], &number, 8);
        const size_t from = i * kSlotPayload;
        std::memcpy(&record[i * kSlotSize + 8], &data[from],
                    std::min<size_t>(kSlotPayload, data.size() - from));
      }
      shared = Append(record, space);
      if (shared) {
        for (const StateRange& range : changes) MarkPages(range.offset, range.length);
        nextSlot_ += slots;
        ++generation_;
      } else {
        error = path_ + ": cannot be written: " + SystemError(errno);
      }
    }
  }
  Unlock();
  return shared;
}

bool SharedBoardFile::Append(const std::vector<uint8_t>& slots, const StateSpace& space) {
  const uint64_t count = slots.size() / kSlotSize;
  // The records after the image stay until the image takes them.
  if (nextSlot_ + count - imageSlot_ > kRingSlots) {
    Header header{};
    if (ReadHeader(header) == Held::kThisBoard && header.epoch == epoch_ &&
        header.imageSlot > imageSlot_ &&
        header.imageSlot <= nextSlot_) {
      imageSlot_ = header.imageSlot;  // another program brought the image up since
    }
    if (nextSlot_ + count - imageSlot_ > kRingSlots && !Checkpoint(space)) return false;
  }
  const uint64_t at = nextSlot_ % kRingSlots;
  const uint64_t before = std::min<uint64_t>(count, kRingSlots - at);
  // Round the ring's end: the part after it first, so the record counts only once it is whole.
  if (before < count && !WriteAt(file_, &slots[before * kSlotSize],
                                 (count - before) * kSlotSize, kRingOffset)) {
    return false;
  }
  return WriteAt(file_, slots.data(), before * kSlotSize, kRingOffset + at * kSlotSize);
}

bool SharedBoardFile::Checkpoint(const StateSpace& space) {
  // The pages that changed since the image's records began, as they are now; a program that dies
  // meanwhile leaves the image's place as it was, and the records from there make it whole.
  std::vector<uint8_t> bytes;
  const uint64_t pages = RoundUp(imageSize_, kPage) / kPage;
  for (uint64_t page = 0; page < pages;) {
    if ((dirty_[page / 64] >> (page % 64) & 1) == 0) {
      ++page;
      continue;
    }
    uint64_t end = page;
    while (end < pages && (dirty_[end / 64] >> (end % 64) & 1) != 0) ++end;
    const uint64_t offset = page * kPage;
    const uint64_t length = std::min<uint64_t>(end * kPage, imageSize_) - offset;
    bytes.resize(length);
    space.CopyOut(static_cast<uint32_t>(offset), bytes.data(), static_cast<uint32_t>(length));
    if (!WriteImage(file_, bytes.data(), length, kImageOffset + offset)) return false;
    page = end;
  }
  imageSlot_ = nextSlot_;
  if (!WriteHeader(HeaderNow(1))) return false;
  std::fill(dirty_.begin(), dirty_.end(), 0);
  return true;
}

}  // namespace vexa::sim
