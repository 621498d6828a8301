// Reading a whole file that may be anything a path can name, in bounded time and memory, under
// the lock that saves of this library respect: the load side of SaveFileText.
#pragma once

#include <cstddef>
#include <string>

namespace filesave {

enum class BoundedReadResult {
  kRead,          // the whole file is in the text
  kNoFile,        // nothing opens for reading there, or it is a directory
  kNotRegular,    // a FIFO, a device or a socket: never read, so a file that never ends cannot
                  // hold the caller
  kTooLarge,      // more than the bound
  kReadFailed,    // a read failed, or the path kept naming other files (saves that never end)
  kWriterStayed,  // someone else kept a write lock of the whole file all through the wait
};

// Reads the regular file at `path` into `text` when it holds at most `maxBytes` bytes, under a
// read lock of the whole file: a write lock of someone else (a save writing it in place) is
// waited for, and where it stays all through the wait nothing is read; a lock of the calling
// process itself is not waited for (LockWholeWaiting). Saves and loads of the same file, and of
// the same name, on other threads of the process are waited for, in the order they asked (Turns).
// Opening never waits for a FIFO's writer; it waits as a plain open does for the holder of a lease
// to let go. A file that grows while it is read stops at the bound. Under its lock, the whole text
// of the file held is read and answered, whatever the path names by then: a save whose new file it
// is has ended (it holds its own lock on it until then), and one that gave the name back emptied
// the file first; only an empty file that the path no longer names is read again from the path, up
// to 64 times (a save of this process waits for the turn of the name the load holds, so the next
// reading finds the name where it is). So a load answers a text that the path gave while the load
// ran, never one that a save then takes back, and saves that keep replacing the file never keep it
// from one. Memory that runs out throws std::bad_alloc.
// Where the open or a read fails, `systemError`, when given, receives its errno (else 0).
BoundedReadResult ReadBoundedFile(const char* path, std::size_t maxBytes, std::string& text,
                                  int* systemError = nullptr);

// True when the path can be opened for reading (it is closed again at once). Opening never waits
// for a FIFO's writer; it waits as a plain open does for the holder of a lease to let go. False
// for null.
bool OpensForReading(const char* path);

}  // namespace filesave
