// Writing a whole text over an open file in place, undone when it fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace grabmono {

// What a file held before a write in place: its length, and its whole text where it could be
// read.
struct OldContent {
  off_t size = 0;
  bool known = false;  // `text` holds the whole file (`size` bytes)
  std::string text;
};

// Writes `text` over the regular file open for writing at `file`, which holds `before`: room
// for the new length is reserved first (fallocate keeping the size, or zeros written past the
// end where the file system has no fallocate), then the text is written from the start, the
// file cut to its length and flushed. True once all of it succeeded. When any step fails, the
// file is given back what it held, still through `file` (under the caller's lock): the old
// bytes that were overwritten written again (on a copy-on-write file system that has no room
// for that, the file emptied and the whole old text written anew), the file cut to its old
// length (reservation zeros with it) and flushed, as far as the file system lets; false then. Where
// the old text is not known, a failure after the first byte changed leaves the file as far as it
// was written.
bool WriteOver(int file, const OldContent& before, std::string_view text);

}  // namespace grabmono
