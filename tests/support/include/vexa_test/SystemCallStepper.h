#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace vexa_test {

// How a run of StopAtCall went.
struct SteppedRun {
  std::size_t calls = 0;  // system calls of the work that stopped (all of them, counted)
  long stoppedAt = -1;    // the system call number stopped at, -1 where the work made fewer calls
  bool exited = false;    // the child ended by _exit, with `status`
  int status = 0;
  // The __NR_ constant of each of the calls counted, in turn.
  std::vector<long> numbers;
};

// What StopAtCall hands the chosen call to: `number` is its __NR_ constant. It may act on the
// world while the call waits, and answers the errno the call fails with, 0 to let it run, or
// kKillAtCall to kill the child (SIGKILL) while the call waits, before it runs.
using CallStop = std::function<int(long number)>;
constexpr int kKillAtCall = -1;

// Runs `work` in a child process whose every system call stops until this process lets it go
// on (a seccomp filter that notifies this process, SECCOMP_RET_USER_NOTIF), and hands the
// `at`-th of them (from 0) to `stop`. Only calls that manage the child's memory and threads
// (mmap, munmap, mprotect, madvise, brk, futex, sigaltstack, ...) and its end pass unseen, so that
// every call the work makes of its own is reached. The child ends with the value `work` answers. A
// run with `at` beyond the calls counts them.
SteppedRun StopAtCall(std::size_t at, const CallStop& stop, const std::function<int()>& work);

}  // namespace vexa_test
