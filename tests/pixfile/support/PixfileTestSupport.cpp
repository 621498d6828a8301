/*
 * Implements the test helpers. RecordCapture loads the staged logging back-end with dlopen and
 * installs a static hook that receives each record with the capture object as context. Every
 * control call looks its function up by name in that module. The remaining functions cover
 * temporary folders, whole-file reads and writes, shell commands, the kernel thread id and
 * deterministic byte patterns.
 */
#include "support/PixfileTestSupport.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "logrelay/control.h"
#include "vexa_test/TestNames.h"

namespace pixfile_test {
namespace {

// An unset variable throws, so a missing configuration fails the test at once instead of building
// a path on nothing.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

}  // namespace

// The hook is installed only after the module has loaded, so a failed dlopen leaves no hook
// pointing at this object.
RecordCapture::RecordCapture() {
  const std::string path = Environment("VEXA_STAGE_DIR") + "/bin/liblogrelay-dispatcher.so";
  module_ = dlopen(path.c_str(), RTLD_NOW);
  if (module_ == nullptr) throw std::runtime_error(dlerror());
  reinterpret_cast<LogrelayControlSetRecordHook>(Symbol(LOGRELAY_CONTROL_SET_RECORD_HOOK))(
      &RecordCapture::Hook, this);
}

// Clearing the hook stops the back-end from calling Hook with a destroyed object as context.
RecordCapture::~RecordCapture() {
  reinterpret_cast<LogrelayControlSetRecordHook>(Symbol(LOGRELAY_CONTROL_SET_RECORD_HOOK))(nullptr,
                                                                                           nullptr);
}

void* RecordCapture::Symbol(const char* name) const {
  void* symbol = dlsym(module_, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing ") + name);
  return symbol;
}

// Hook can run on whichever thread logs, hence the lock. Records of any logger other than
// kLibraryLogger are dropped before locking.
void RecordCapture::Hook(void* context, const char* loggerName, uint32_t level, const char* text) {
  auto* self = static_cast<RecordCapture*>(context);
  if (std::string(loggerName) != kLibraryLogger) return;
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->records_.push_back({level, text});
}

// Returns a copy taken under the lock, so callers can inspect it while other threads keep logging.
std::vector<Record> RecordCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void RecordCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void RecordCapture::SetLevel(uint32_t level) {
  reinterpret_cast<LogrelayControlSetLevel>(Symbol(LOGRELAY_CONTROL_SET_LEVEL))(kLibraryLogger,
                                                                                level);
}

int RecordCapture::AttachedCount() const {
  return reinterpret_cast<LogrelayControlAttachedCount>(Symbol(LOGRELAY_CONTROL_ATTACHED_COUNT))();
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / vexa_test::ScratchName("pixfile-test-XXXXXX"))
          .string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened yields an empty vector rather than an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Truncates any existing file, and throws when either the open or the write failed.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

// Only standard output is read, until end of file, so a command's stderr passes through
// uncaptured. A command ended by a signal reports status -1.
std::string Run(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 65536> chunk;
  size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    output.append(chunk.data(), got);
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string ThreadIdText() {
  return std::to_string(static_cast<long>(syscall(SYS_gettid)));
}

// The seed is scrambled by the first multiply so that neighbouring seeds diverge. Each byte takes
// the top 8 bits of the linear congruential state, whose low bits repeat with short periods. A
// given seed and size always give the same bytes.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> pattern(bytes);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : pattern) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return pattern;
}

std::string ImageTool() {
  // Quoted: the clone's path may hold blanks.
  return std::string(kPython) + " '" + Environment("VEXA_SOURCE_DIR") +
         "/tests/pixfile/tools/image_tool.py'";
}

}  // namespace pixfile_test
