// Small helpers for tests that check the library against outside tools (zip, unzip, xmllint,
// Python): a scratch folder that removes itself, and running a command line.
#pragma once

#include <filesystem>
#include <string>

namespace vexa::test {

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs `command` through the shell and returns its exit status; its output goes to the
// test's own output.
int RunCommand(const std::string& command);

// Runs `command` through the shell and returns what it wrote to its standard output.
// `status` receives the exit status when given.
std::string Capture(const std::string& command, int* status = nullptr);

// Quotes a path for the shell.
std::string Quote(const std::filesystem::path& path);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vexa::test
