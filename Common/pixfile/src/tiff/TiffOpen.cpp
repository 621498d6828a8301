#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "frame/ApiCallTrace.h"
#include "tiff/TiffFile.h"
#include "vexa/templates/platform/Environment.h"

namespace pixfile::tiff {
namespace {

constexpr uint32_t kErrorLevel = 5;
constexpr uint32_t kWarningLevel = 4;

// The file under a libtiff handle that reads: its descriptor, the system's error of the last
// read or seek that failed, which the next message of libtiff is given as its reason, and the
// file's contents where libtiff mapped them.
struct FileIo {
  int error = 0;
  int fd;
  std::string_view mapped;
};

FileIo& FileOf(thandle_t handle) {
  return *static_cast<FileIo*>(handle);
}

tmsize_t ReadFile(thandle_t handle, void* data, tmsize_t size) {
  FileIo& io = FileOf(handle);
  auto* bytes = static_cast<char*>(data);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(io.fd, bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      io.error = errno;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
  FileIo& io = FileOf(handle);
  const off_t position = ::lseek(io.fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    io.error = errno;
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(position);
}

int CloseFile(thandle_t handle) {
  FileIo* io = &FileOf(handle);
  const int closed = ::close(io->fd);
  delete io;
  return closed;
}

toff_t SizeOfFile(thandle_t handle) {
  struct stat status {};
  return ::fstat(FileOf(handle).fd, &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

// Files are mapped, as libtiff's own open maps them.
int MapFile(thandle_t handle, void** base, toff_t* size) {
  const toff_t length = SizeOfFile(handle);
  if (length == 0) return 0;
  void* mapped =
      ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, FileOf(handle).fd, 0);
  if (mapped == MAP_FAILED) return 0;
  *base = mapped;
  *size = length;
  FileOf(handle).mapped = std::string_view(static_cast<const char*>(mapped), length);
  return 1;
}

void UnmapFile(thandle_t handle, void* base, toff_t size) {
  FileIo& io = FileOf(handle);
  if (io.mapped.data() == base) io.mapped = std::string_view();
  ::munmap(base, static_cast<size_t>(size));
}

tmsize_t RefuseRead(thandle_t, void*, tmsize_t) {
  return -1;
}

int CloseNothing(thandle_t) {
  return 0;
}

int MapNothing(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// Writes one message of libtiff as a message of the library's log, followed by the system's
// reason where a read, write or seek failed since the last message (`error`, then cleared).
// Answers 1: the message is handled, so libtiff does not hand it to the process's handlers as
// well.
int LogTiffMessage(int& error, uint32_t level, const char* module, const char* format,
                   va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  try {
    std::string message = module != nullptr ? std::string(module) + ": " + text : text;
    if (error != 0) {
      message += ": " + vexa::templates::platform::GetSystemErrorText(error);
      error = 0;
    }
    LogApiFailure(message.c_str(), level);
  } catch (...) {
    // Out of memory for the record: the message is dropped, the call goes on.
  }
  return 1;
}

int LogTiffError(TIFF*, void* error, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(*static_cast<int*>(error), kErrorLevel, module, format, arguments);
}

int LogTiffWarning(TIFF*, void* error, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(*static_cast<int*>(error), kWarningLevel, module, format, arguments);
}

// The procedures of a handle.
struct Procs {
  TIFFReadWriteProc read;
  TIFFReadWriteProc write;
  TIFFSeekProc seek;
  TIFFCloseProc close;
  TIFFSizeProc size;
  TIFFMapFileProc map;
  TIFFUnmapFileProc unmap;
};

constexpr Procs kFileProcs{&ReadFile,   &RefuseWrite, &SeekFile, &CloseFile,
                           &SizeOfFile, &MapFile,     &UnmapFile};

// Opens a handle on io, whose messages go to the library's log with the system's reason in
// *error. Null where libtiff refuses it or memory runs out; io is then not taken.
TIFF* OpenClient(const char* name, const char* mode, thandle_t io, int* error, const Procs& procs) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, &LogTiffError, error);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &LogTiffWarning, error);
  TIFF* tif = TIFFClientOpenExt(name, mode, io, procs.read, procs.write, procs.seek, procs.close,
                                procs.size, procs.map, procs.unmap, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace

TIFF* OpenTiffToRead(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LogFileFailure("open", path, errno);
    return nullptr;
  }
  auto* io = new (std::nothrow) FileIo{0, fd, {}};
  TIFF* tif = io != nullptr ? OpenClient(path, "r", io, &io->error, kFileProcs) : nullptr;
  if (tif == nullptr) {  // libtiff closes only the handles it opened
    ::close(fd);
    delete io;
  }
  return tif;
}

std::string_view MappedContents(TIFF* tif) {
  if (TIFFGetMapFileProc(tif) != &MapFile) return std::string_view();
  return FileOf(TIFFClientdata(tif)).mapped;
}

TIFF* OpenTiffToWrite(const char* name, thandle_t io, int* error, TIFFReadWriteProc write,
                      TIFFSeekProc seek, TIFFSizeProc size) {
  return OpenClient(name, "w", io, error,
                    {&RefuseRead, write, seek, &CloseNothing, size, &MapNothing, &UnmapNothing});
}

}  // namespace pixfile::tiff
