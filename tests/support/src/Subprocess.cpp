/*
 * Runs test code in other processes. RunInFreshProcess re-executes the test program on the current
 * test alone, with an environment variable holding the key of the body to run; in the child the
 * test reaches the same call, finds its key and runs that body, every other body of the test being
 * skipped, while the parent waits for its exit status with a time-out. ForkedChild forks and runs
 * a body there, which can signal readiness over a pipe; the parent waits for that signal, kills
 * the child or collects its status.
 */
#include "vexa_test/Subprocess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vexa_test/FreshProcessVariable.h"
#include "vexa_test/InstallTree.h"

extern char** environ;

namespace vexa_test {
namespace {

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Empty outside a running test.
  return info == nullptr ? "" : std::string(info->test_suite_name()) + "." + info->name();
}

// Numbers the fresh-process bodies within one test, so that a child runs exactly the one
// it was started for.
std::string NextBodyKey() {
  // Both statics reset when the test changes, so the n-th call within a test gets the same key in
  // parent and child: "Suite.Case#0", then "Suite.Case#1".
  static std::string test;
  static int index = 0;
  const std::string current = CurrentTestName();
  if (current != test) {
    test = current;
    index = 0;
  }
  return current + "#" + std::to_string(index++);
}

std::vector<std::string> ChildEnvironment(const FreshProcessOptions& options,
                                          const std::string& key) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Drops the key variable and every variable to be unset or set, so each name appears once in
    // the child's environment.
    bool dropped = name == kFreshProcessVariable;
    for (const auto& removed : options.unset) dropped = dropped || name == removed;
    for (const auto& [setName, value] : options.set) dropped = dropped || name == setName;
    if (!dropped) environment.push_back(text);
  }
  for (const auto& [name, value] : options.set) environment.push_back(name + "=" + value);
  // The key goes last, as the variable the child looks for.
  environment.push_back(std::string(kFreshProcessVariable) + "=" + key);
  return environment;
}

// The pointers point into `texts`, which must outlive the list and not change size meanwhile.
std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Waits for a child with a time-out; the child is killed when it passes.
int WaitForChild(pid_t pid, unsigned timeoutSeconds, bool* timedOut) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  *timedOut = false;
  // Polls every 10 ms until the child has ended or the deadline passes.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      *timedOut = true;
      // Killed and then reaped, so no zombie remains; status then reports the kill.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

}  // namespace

::testing::AssertionResult RunInFreshProcess(const std::function<void()>& body,
                                             const FreshProcessOptions& options) {
  const std::string key = NextBodyKey();
  const char* wanted = std::getenv(kFreshProcessVariable);
  if (wanted != nullptr) {
    // In the child, every other body of the test is skipped and counts as a success.
    if (key != wanted) return ::testing::AssertionSuccess();
    body();
    std::fflush(nullptr);
    // The test's objects made before the body (re-made here) are never destroyed.
    RemoveLiveScratchFolders();
    // The exit status tells the parent whether any check of the test failed in the child.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }

  // Runs this same program on the current test alone; /proc/self/exe names the running executable.
  std::vector<std::string> arguments = {"/proc/self/exe", "--gtest_filter=" + CurrentTestName(),
                                        "--gtest_brief=1"};
  std::vector<std::string> environment = ChildEnvironment(options, key);
  std::vector<char*> argv = PointerList(arguments);
  std::vector<char*> envp = PointerList(environment);
  // Flushed so output buffered before the spawn appears before the child's.
  std::fflush(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) {
    return ::testing::AssertionFailure()
           << "cannot start a fresh process: " << std::strerror(error);
  }
  bool timedOut = false;
  const int status = WaitForChild(pid, options.timeoutSeconds, &timedOut);
  if (timedOut) return ::testing::AssertionFailure() << "fresh process timed out (" << key << ")";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fresh process failed (" << key << "), status " << status;
}

void ForkedChild::Channel::Ready() {
  const char signal = 'r';
  // A failed write is ignored; the parent's WaitReady then waits until its time-out or the pipe's
  // end.
  [[maybe_unused]] const ssize_t written = write(writeEnd_, &signal, 1);
}

ForkedChild::ForkedChild(const std::function<int(Channel&)>& body) {
  int ends[2];
  if (pipe(ends) != 0) return;
  // Flushed before fork so the child cannot write pending output twice.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    close(ends[0]);
    Channel channel(ends[1]);
    const int result = body(channel);
    // _exit skips the atexit handlers and static destructors the child inherited from the parent.
    _exit(result);
  }
  close(ends[1]);
  readEnd_ = ends[0];
}

ForkedChild::~ForkedChild() {
  // A child still running at destruction is killed and reaped.
  if (pid_ > 0) Kill();
  if (readEnd_ >= 0) close(readEnd_);
}

bool ForkedChild::WaitReady(unsigned timeoutMs) {
  if (readEnd_ < 0) return false;
  pollfd wait{readEnd_, POLLIN, 0};
  char signal = 0;
  // Any single byte counts; end of file, when the child has closed its end or exited, makes read
  // give 0, so false.
  return poll(&wait, 1, static_cast<int>(timeoutMs)) == 1 && read(readEnd_, &signal, 1) == 1;
}

void ForkedChild::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

int ForkedChild::Wait() {
  collect(0);
  return status_;
}

bool ForkedChild::Ended() {
  collect(WNOHANG);
  return ended_;
}

void ForkedChild::collect(int options) {
  if (pid_ <= 0) return;
  int status = 0;
  const pid_t collected = waitpid(pid_, &status, options);
  // With WNOHANG, 0 means the child still runs; an error also ends tracking, with status -1.
  if (collected == 0) return;  // still running
  pid_ = -1;
  ended_ = true;
  // The exit code when the child exited, -1 when a signal ended it or it could not be collected.
  status_ = collected > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vexa_test
