// A process that holds a board's register lock for a while, for the tests of users who share a
// board (BoardLockUsersTest.cpp): it prints "held" once it holds the lock, holds it for the time
// given, and prints the monotonic time in milliseconds just before it lets it go.
//
//   register_lock_holder <board-index> <milliseconds>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/InterProcessLock.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: register_lock_holder <board-index> <milliseconds>\n", stderr);
    return 2;
  }
  using namespace vexa::templates::platform;
  try {
    InterProcessLock lock(("vexa_genicam-board_" + std::string(argv[1]) + "-reg_lock").c_str(),
                          true);
    lock.Lock();
    std::printf("held\n");
    std::fflush(stdout);
    SleepMilliseconds(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    std::printf("%" PRIu64 "\n", GetMonotonicMilliseconds());
    std::fflush(stdout);
    lock.Unlock();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "register_lock_holder: %s\n", error.what());
    return 1;
  }
  return 0;
}
