#include "ProcFile.h"

#include <fcntl.h>

#include <charconv>

#include "Descriptor.h"

namespace filesave {
namespace {

// Far more than a map of the kernel's most extents takes, and a setting as text.
constexpr std::size_t kMaxProcFileBytes = 64 * 1024;

}  // namespace

std::string ReadProcFile(const char* path) {
  std::string text;
  // The kernel's files are regular files, which O_NONBLOCK leaves alone; a FIFO that a /proc
  // mounted by the caller holds there neither holds the open nor waits to be read.
  const Descriptor file = Descriptor::Opened(
      [&] { return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (!file.valid() || ReadWhole(file.get(), kMaxProcFileBytes, text) != WholeRead::kRead) {
    text.clear();
  }
  return text;
}

bool TakeNumber(std::string_view& text, std::uint64_t& number) {
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

std::optional<std::uint64_t> ReadProcNumber(const char* path) {
  const std::string value = ReadProcFile(path);
  std::string_view text = value;
  std::uint64_t number = 0;
  if (!TakeNumber(text, number)) return std::nullopt;
  return number;
}

}  // namespace filesave
