/*
 * Holds a lease on a file from a forked child and reports to the parent when the kernel breaks it.
 * The constructor forks the holder and waits up to 10 s for its 't' byte over one pipe. WaitBroken
 * then waits for the 'b' byte the holder sends once SIGIO tells it of the break. LetGo closes the
 * other pipe, which lets the holder release the lease and exit, and reaps it.
 */
#include "vexa_test/FileLease.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace vexa_test {
namespace {

constexpr char kTaken = 't';
constexpr char kBroken = 'b';

// In the holder: takes the lease, tells the parent, waits for its break (at most 60 s) and tells
// that, then lets go once the parent writes or closes its end.
[[noreturn]] void HoldLease(const std::string& path, int type, int toParent, int fromParent) {
  // SIGIO is blocked before the lease is taken, so a break that comes early stays pending for
  // sigtimedwait instead of taking its default action, which ends the process.
  sigset_t broken;
  sigemptyset(&broken);
  sigaddset(&broken, SIGIO);
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (sigprocmask(SIG_BLOCK, &broken, nullptr) != 0 || file < 0 ||
      fcntl(file, F_SETLEASE, type) != 0 || ::write(toParent, &kTaken, 1) != 1) {
    _exit(1);
  }
  const timespec limit{60, 0};
  if (sigtimedwait(&broken, nullptr, &limit) != SIGIO || ::write(toParent, &kBroken, 1) != 1) {
    _exit(2);
  }
  char byte = 0;
  // A byte or end of file (the parent closing its end) both end the wait; what was read does not
  // matter.
  [[maybe_unused]] const ssize_t told = ::read(fromParent, &byte, 1);
  // Exit status 0 only when the lease is released; 1, 2 and 3 tell which earlier step failed.
  _exit(fcntl(file, F_SETLEASE, F_UNLCK) == 0 ? 0 : 3);
}

// Reads one byte from `from` within `timeoutMs`: the byte, or 0.
char ReadByte(int from, unsigned timeoutMs) {
  pollfd ready{from, POLLIN, 0};
  char byte = 0;
  // A time-out, an error or end of file all give 0, which equals neither kTaken nor kBroken.
  if (poll(&ready, 1, static_cast<int>(timeoutMs)) != 1 || ::read(from, &byte, 1) != 1) return 0;
  return byte;
}

}  // namespace

FileLease::FileLease(const std::string& path, int type) {
  int up[2];
  int down[2];
  if (pipe2(up, O_CLOEXEC) != 0) return;
  if (pipe2(down, O_CLOEXEC) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return;
  }
  // Flushes stdio buffers so the child cannot write the parent's pending output a second time.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    ::close(up[0]);
    ::close(down[1]);
    HoldLease(path, type, up[1], down[0]);
  }
  ::close(up[1]);
  ::close(down[0]);
  fromHolder_ = up[0];
  toHolder_ = down[1];
  // A failed fork (pid_ -1) leaves taken_ false, and WaitBroken then answers false at once.
  taken_ = pid_ > 0 && ReadByte(fromHolder_, 10000) == kTaken;
}

FileLease::~FileLease() {
  if (pid_ > 0 && !LetGo()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fromHolder_ >= 0) ::close(fromHolder_);
}

bool FileLease::WaitBroken(unsigned timeoutMs) {
  return taken_ && ReadByte(fromHolder_, timeoutMs) == kBroken;
}

bool FileLease::LetGo() {
  if (pid_ <= 0) return false;
  // Closing the write end gives the holder end of file, which ends its read and lets it release
  // the lease.
  if (toHolder_ >= 0) ::close(toHolder_);
  toHolder_ = -1;
  int status = 0;
  const bool collected = waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  // True only when the holder was reaped and exited 0, that is, it took the lease, saw it broken
  // and released it.
  return collected && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vexa_test
