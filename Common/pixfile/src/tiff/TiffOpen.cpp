#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "frame/ApiCallTrace.h"
#include "tiff/TiffFile.h"
#include "vexa/templates/platform/Environment.h"

namespace pixfile::tiff {
namespace {

constexpr uint32_t kErrorLevel = 5;
constexpr uint32_t kWarningLevel = 4;

// The file under a libtiff handle: its descriptor, and the system's error of the last read,
// write or seek that failed, which the next message of libtiff is given as its reason.
struct TiffIo {
  int fd;
  int error = 0;
};

TiffIo& IoOf(thandle_t handle) {
  return *static_cast<TiffIo*>(handle);
}

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  TiffIo& io = IoOf(handle);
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

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t size) {
  TiffIo& io = IoOf(handle);
  const auto* bytes = static_cast<const char*>(data);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(io.fd, bytes + done, static_cast<size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      io.error = n < 0 ? errno : ENOSPC;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TiffIo& io = IoOf(handle);
  const off_t position = ::lseek(io.fd, static_cast<off_t>(offset), whence);
  if (position < 0) {
    io.error = errno;
    return static_cast<toff_t>(-1);
  }
  return static_cast<toff_t>(position);
}

int CloseProc(thandle_t handle) {
  TiffIo* io = &IoOf(handle);
  const int closed = ::close(io->fd);
  delete io;
  return closed;
}

toff_t SizeProc(thandle_t handle) {
  struct stat status {};
  return ::fstat(IoOf(handle).fd, &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

// Files opened for reading are mapped, as libtiff's own open maps them.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  const toff_t length = SizeProc(handle);
  if (length == 0) return 0;
  void* mapped =
      ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, IoOf(handle).fd, 0);
  if (mapped == MAP_FAILED) return 0;
  *base = mapped;
  *size = length;
  return 1;
}

void UnmapProc(thandle_t, void* base, toff_t size) {
  ::munmap(base, static_cast<size_t>(size));
}

// Writes one message of libtiff as a message of the library's log, followed by the system's
// reason where a read, write or seek of the file failed since the last message. Answers 1: the
// message is handled, so libtiff does not hand it to the process's handlers as well.
int LogTiffMessage(TiffIo& io, uint32_t level, const char* module, const char* format,
                   va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  try {
    std::string message = module != nullptr ? std::string(module) + ": " + text : text;
    if (io.error != 0) {
      message += ": " + vexa::templates::platform::GetSystemErrorText(io.error);
      io.error = 0;
    }
    LogApiFailure(message.c_str(), level);
  } catch (...) {
    // Out of memory for the record: the message is dropped, the call goes on.
  }
  return 1;
}

int LogTiffError(TIFF*, void* io, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(*static_cast<TiffIo*>(io), kErrorLevel, module, format, arguments);
}

int LogTiffWarning(TIFF*, void* io, const char* module, const char* format, va_list arguments) {
  return LogTiffMessage(*static_cast<TiffIo*>(io), kWarningLevel, module, format, arguments);
}

}  // namespace

TIFF* OpenTiff(const char* path, const char* mode) {
  const bool writing = mode[0] == 'w';
  const int fd =
      ::open(path, writing ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    LogFileFailure("open", path, errno);
    return nullptr;
  }
  auto* io = new (std::nothrow) TiffIo{fd};
  TIFFOpenOptions* options = io != nullptr ? TIFFOpenOptionsAlloc() : nullptr;
  TIFF* tif = nullptr;
  if (options != nullptr) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, &LogTiffError, io);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &LogTiffWarning, io);
    tif = TIFFClientOpenExt(path, mode, io, &ReadProc, &WriteProc, &SeekProc, &CloseProc, &SizeProc,
                            &MapProc, &UnmapProc, options);
    TIFFOpenOptionsFree(options);
  }
  if (tif == nullptr) {  // libtiff closes only the handles it opened
    ::close(fd);
    delete io;
  }
  return tif;
}

}  // namespace pixfile::tiff
