#pragma once

namespace vexa_test {

// From here on, the system call `number` (a __NR_ constant) answers -1 with errno `error` in
// this process, as a kernel or file system that refuses it would. A seccomp filter does it: it
// cannot be undone, so install it in a child process or in a test program of its own. False
// when the filter could not be installed.
bool FailSystemCall(long number, int error);

}  // namespace vexa_test
