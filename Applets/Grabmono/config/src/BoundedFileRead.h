// Reading a whole file that may be anything a path can name, in bounded time and memory.
#pragma once

#include <cstddef>
#include <string>

namespace grabmono {

enum class BoundedReadResult {
  kRead,          // the whole file is in the text
  kNoFile,        // nothing opens for reading there, or it is a directory
  kNotRegular,    // a FIFO, a device or a socket: never read, so a file that never ends cannot
                  // hold the caller
  kTooLarge,      // more than the bound
  kReadFailed,    // a read failed
  kWriterStayed,  // someone else kept a write lock of the whole file all through the wait
};

// Reads the regular file at `path` into `text` when it holds at most `maxBytes` bytes, under a
// read lock of the whole file: a write lock of someone else (a save writing it in place) is
// waited for, and where it stays all through the wait nothing is read; a lock of the calling
// process itself is not waited for (LockWholeWaiting). Saves and loads of the same file on other
// threads of the process are waited for (InProcessFileLock). Opening never waits for a FIFO's
// writer; it waits as a plain open does for the holder of a lease to let go. A file that grows
// while it is read stops at the bound. Where the open or a read fails, `systemError` receives its
// errno (else 0).
BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text,
                                  int& systemError);

}  // namespace grabmono
