/*
 * Gives tests a scratch folder that lives as long as its object, plus shell and file helpers.
 * Commands run through the shell, so paths put into them go through Quote first. Both runners
 * decode the exit status the same way, and a command that did not exit normally gives -1.
 */
#include "ToolRunner.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vexa_test/TestNames.h"

namespace vexa::test {

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / vexa_test::ScratchName("vexa-test-XXXXXX"))
          .string();
  // mkdtemp rewrites the trailing XXXXXX of the pattern in place, so the string's own writable
  // buffer is passed, then kept as the folder's path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a scratch folder");
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps remove_all from throwing out of a destructor when the folder is
  // already gone or cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Capture(const std::string& command, int* status) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("cannot run " + command);
  }
  std::string output;
  char chunk[4096];
  size_t got;
  // fread returns 0 at the end of the output or on a read error, and either one ends the loop.
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    output.append(chunk, got);
  }
  // pclose waits for the command to end and returns its wait status.
  const int raw = pclose(pipe);
  if (status != nullptr) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return output;
}

std::string Quote(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) {
    // Each single quote becomes '\'' (close the quoting, an escaped quote, reopen), so a'b gives
    // 'a'\''b'.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after the write, so both a file that could not be opened and a failed
  // write throw.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace vexa::test
