#include "SharedBoardRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vexa::sim {
namespace {

// A record as the file holds it: 32 bytes, so that a record appended to a file of whole records
// never straddles a page.
struct FileRecord {
  uint32_t magic;
  int32_t pid;
  uint32_t port;
  uint32_t kind;
  uint64_t timeNs;
  uint32_t writer;
  uint32_t check;  // FNV-1a of the bytes before it
};
static_assert(sizeof(FileRecord) == 32 && 4096 % sizeof(FileRecord) == 0);

constexpr uint32_t kMagic = 0x53525856;  // "VXRS"
constexpr size_t kRecordsPerRead = 64;
constexpr uint32_t kLastKind = VEXA_SIM_RESET_PHY_READY;
constexpr uint32_t kPorts = 4;

uint32_t CheckOf(const FileRecord& record) {
  uint32_t hash = 2166136261u;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < offsetof(FileRecord, check); ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Whether a record is one that a program of this HAL wrote whole: another program may write
// anything into the file of a folder it may write.
bool Valid(const FileRecord& record) {
  return record.magic == kMagic && record.check == CheckOf(record) && record.pid > 0 &&
         record.kind >= 1 && record.kind <= kLastKind &&
         (record.port < kPorts || record.port == VEXA_SIM_WHOLE_BOARD);
}

std::string Why(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

}  // namespace

uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

std::string SharedBoardRecord::Folder() {
  const char* folder = std::getenv("VEXA_SIM_SHARED_BOARDS");
  return folder != nullptr ? folder : "";
}

std::string SharedBoardRecord::PathOf(const std::string& folder, uint32_t index) {
  return folder + "/vexa_sim-board_" + std::to_string(index) + "-resets";
}

std::unique_ptr<SharedBoardRecord> SharedBoardRecord::Open(const std::string& folder,
                                                           uint32_t index, std::string& error) {
  const std::string path = PathOf(folder, index);
  // Every user's program that shares the folder appends to the file: made open to all (less the
  // umask), and used only as a regular file of its own name.
  const int file = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file < 0) {
    error = "the shared boards' record (VEXA_SIM_SHARED_BOARDS) " + Why(path);
    return nullptr;
  }
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "the shared boards' record (VEXA_SIM_SHARED_BOARDS) " + path + ": not a regular file";
    close(file);
    return nullptr;
  }
  return std::unique_ptr<SharedBoardRecord>(new SharedBoardRecord(file));
}

SharedBoardRecord::~SharedBoardRecord() {
  close(file_);
}

void SharedBoardRecord::Append(uint32_t port, uint32_t kind, uint32_t writer) const {
  FileRecord record{kMagic, static_cast<int32_t>(getpid()), port, kind, MonotonicNs(), writer, 0};
  record.check = CheckOf(record);
  // One write with O_APPEND: the kernel puts the whole record at the end, whoever else appends.
  // A write that fails (a full disk) leaves the record out; the board goes on.
  ssize_t written;
  do {
    written = write(file_, &record, sizeof record);
  } while (written < 0 && errno == EINTR);
}

std::vector<SharedBoardRecord::Entry> SharedBoardRecord::ReadFrom(uint64_t& offset) const {
  std::vector<Entry> entries;
  FileRecord records[kRecordsPerRead];
  for (;;) {
    const ssize_t got = pread(file_, records, sizeof records, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Only whole records: the rest of one is read once it is all there.
    const size_t whole = static_cast<size_t>(got) / sizeof(FileRecord);
    for (size_t i = 0; i < whole; ++i) {
      const FileRecord& record = records[i];
      if (!Valid(record)) continue;
      entries.push_back({{record.pid, record.port, record.kind, record.timeNs}, record.writer});
    }
    offset += whole * sizeof(FileRecord);
    if (whole < kRecordsPerRead) break;
  }
  return entries;
}

uint64_t SharedBoardRecord::End() const {
  struct stat info;
  if (fstat(file_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size) / sizeof(FileRecord) * sizeof(FileRecord);
}

bool SharedBoardRecord::ReadAll(const std::string& path, std::vector<VexaSimBoardReset>& resets,
                                std::string& error) {
  resets.clear();
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (file < 0) {
    if (errno == ENOENT) return true;  // no program has recorded anything yet
    error = Why(path);
    return false;
  }
  const SharedBoardRecord record(file);
  uint64_t offset = 0;
  for (const Entry& entry : record.ReadFrom(offset)) resets.push_back(entry.reset);
  return true;
}

}  // namespace vexa::sim
