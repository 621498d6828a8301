// Runs the sequence tests in a process whose kernel refuses io_uring: a seccomp filter answers
// io_uring_setup with ENOSYS, as an old kernel does, so the library falls back to its writer
// threads.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>

#include "vexa_test/SystemCallFilter.h"

bool ExpectWriterThreads() {
  return true;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!vexa_test::FailSystemCall(__NR_io_uring_setup, ENOSYS)) {
    std::fprintf(stderr, "cannot install the seccomp filter\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
