// Reading a whole file that may be anything a path can name, in bounded time and memory.
#pragma once

#include <cstddef>
#include <string>

namespace grabmono {

enum class BoundedReadResult {
  kRead,        // the whole file is in the text
  kNoFile,      // nothing opens for reading there, or it is a directory
  kNotRegular,  // a FIFO, a device or a socket: never read, so a file that never ends cannot
                // hold the caller
  kTooLarge,    // more than the bound
  kReadFailed,  // a read failed
};

// Reads the regular file at `path` into `text` when it holds at most `maxBytes` bytes. Opening
// never waits (a FIFO without writer); a file that grows while it is read stops at the bound.
BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text);

// Reads the regular file open for reading at `file`, from its offset (the start of a file just
// opened) to its end, into `text` when it holds at most `maxBytes` bytes: kRead, kTooLarge or
// kReadFailed. Takes no lock.
BoundedReadResult ReadBoundedOpenFile(int file, std::size_t maxBytes, std::string& text);

}  // namespace grabmono
