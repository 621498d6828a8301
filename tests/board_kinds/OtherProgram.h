// Another program on a board (board_kinds_other_program, OtherProgram.cpp, named by the variable
// VEXA_OTHER_PROGRAM of the test's environment), for the tests of one program's work beside
// another's: started with its arguments and a scratch folder of its own, stopped through that
// folder, its calls read from the log it writes there.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vexa_test/InstallTree.h"

namespace board_kinds_test {

class OtherProgram {
 public:
  // One call of the program: its start on the steady clock and its time, in seconds, and its
  // answer.
  struct Call {
    double start;
    double seconds;
    int32_t status;
  };
  // Variables set in the program's environment beside this program's own.
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts the program with `arguments` (its mode and theirs, OtherProgram.cpp; the folder comes
  // last) and this program's environment, with `environment` set in it.
  explicit OtherProgram(std::vector<std::string> arguments, const Environment& environment = {}) {
    const char* program = std::getenv("VEXA_OTHER_PROGRAM");
    EXPECT_NE(nullptr, program);
    if (program == nullptr) return;
    arguments.insert(arguments.begin(), program);
    arguments.push_back(folder_ / "");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const bool replaced = std::any_of(environment.begin(), environment.end(), [&](auto& set) {
        return std::strncmp(*variable, (set.first + "=").c_str(), set.first.size() + 1) == 0;
      });
      if (!replaced) variables.emplace_back(*variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    EXPECT_EQ(0, posix_spawn(&pid_, program, nullptr, nullptr, argv.data(), envp.data()));
  }
  ~OtherProgram() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Its process id (the simulation's records name it).
  pid_t Pid() const { return pid_; }
  // Waits, two minutes at most, until the program makes its calls (or, "hold", holds the board).
  bool WaitReady() {
    for (int i = 0; i < 1200 && pid_ > 0 && !ended_; ++i) {
      if (std::ifstream(folder_ / "ready")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // How long opening the board took the program, in seconds (-1 before it opened it).
  double OpenedSeconds() const {
    int64_t us = -1;
    std::ifstream(folder_ / "opened") >> us;
    return us / 1e6;
  }
  // The ports whose camera the scan of "hold" found.
  uint32_t Found() const {
    uint32_t found = 0;
    std::ifstream(folder_ / "found") >> found;
    return found;
  }
  // Tells the program to stop and waits for it: its calls, or none when it failed.
  std::vector<Call> Stop() {
    std::ofstream(folder_ / "stop").flush();
    return Wait();
  }
  // Interrupts the program (SIGINT, as a Ctrl-C does) and collects it, whatever it answers.
  void Interrupt() {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    ended_ = true;
  }
  // Waits for the program to end by itself: its calls, or none when it failed.
  std::vector<Call> Wait() {
    int status = -1;
    const pid_t ended = pid_ > 0 && !ended_ ? waitpid(pid_, &status, 0) : -1;
    ended_ = true;
    EXPECT_TRUE(ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return Log("calls.log");
  }
  // The calls of a log of the program ("calls.log", or another its mode writes).
  std::vector<Call> Log(const std::string& name) const {
    std::vector<Call> calls;
    std::ifstream log(folder_ / name);
    for (int64_t start = 0, us = 0, answer = 0; log >> start >> us >> answer;) {
      calls.push_back({start / 1e6, us / 1e6, static_cast<int32_t>(answer)});
    }
    return calls;
  }

 private:
  vexa_test::TemporaryFolder folder_{"other-program"};
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace board_kinds_test
