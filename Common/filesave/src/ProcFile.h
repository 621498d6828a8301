// Reading the kernel's small text files under /proc: id maps and settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace filesave {

// The whole text of a file under /proc (at most 64 KiB); empty where it cannot be read. Never
// waits on the open or for a read (O_NONBLOCK: a FIFO put there reads as nothing).
std::string ReadProcFile(const char* path);

// Takes the next unsigned decimal number off the front of `text`, blanks before it skipped;
// false where none stands there.
bool TakeNumber(std::string_view& text, std::uint64_t& number);

// The number a setting file under /proc holds (/proc/sys/...); none where it cannot be read or
// does not start with an unsigned number.
std::optional<std::uint64_t> ReadProcNumber(const char* path);

}  // namespace filesave
