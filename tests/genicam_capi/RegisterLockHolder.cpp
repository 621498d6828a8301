// A program that uses a board's register lock, for the tests of users who share a board
// (BoardLockUsersTest.cpp).
//
//   register_lock_holder hold <board-index> <milliseconds>
//     prints "held" once it holds the lock, holds it for the time given, and prints the
//     monotonic time in milliseconds just before it lets it go.
//   register_lock_holder count <board-index> <counter-file> <rounds>
//     adds 1 to the decimal number in the counter file, rounds times, each time under the lock
//     and slowly (it reads the number, pauses 1 ms, writes the number plus 1), so that two
//     programs that held the lock at once would lose an update.
//   register_lock_holder session <board-index>
//     takes and lets go of the lock as told by the lines of standard input, and answers each on
//     standard output: "take <milliseconds>" (waits at most that long) answers "taken" or
//     "busy", "release" answers "released", "path" answers the path of the lock's file.
//   register_lock_holder port-session <board-index> <port>
//     the same with the exchange lock of a camera port of the board, which keeps the port's
//     state, and two more lines: "value" answers the state the take found, "set <number>" sets it
//     and answers "set", or what went wrong.
//   register_lock_holder overlap <board-index> <marker-folder> <milliseconds>
//     takes and lets go of the lock for that long, each hold and each pause between two a few hundred
//     microseconds; during a hold it makes the marker folder and removes it again: a hold that finds
//     the folder there (another program's hold at once) counts as an overlap. Prints the holds,
//     the overlaps and the path of the lock's file of its last hold: "<holds> <overlaps> <path>".
// What the lock tells of its file (the records a board writes) goes to standard error, one line
// each: "record warning: <text>" or "record error: <text>".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/InterProcessLock.h"

namespace {

using namespace vexa::templates::platform;

// No test waits for a holder for longer.
constexpr std::uint32_t kLongestWaitMs = 60000;

std::string LockName(const char* board) {
  return "vexa_genicam-board_" + std::string(board) + "-reg_lock";
}

std::string PortLockName(const char* board, const char* port) {
  return "vexa_genicam-board_" + std::string(board) + "-port_" + port + "-lock";
}

int Hold(InterProcessLock& lock, std::uint32_t milliseconds) {
  if (!lock.TryLock(kLongestWaitMs)) return 3;
  std::printf("held\n");
  std::fflush(stdout);
  SleepMilliseconds(milliseconds);
  std::printf("%" PRIu64 "\n", GetMonotonicMilliseconds());
  std::fflush(stdout);
  lock.Unlock();
  return 0;
}

// Adds 1 to the counter; false when the file cannot be read or written.
bool CountOnce(const char* counterFile) {
  const int fd = open(counterFile, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t length = pread(fd, text, sizeof text - 1, 0);
  SleepMilliseconds(1);
  const std::string next = std::to_string(std::strtoull(text, nullptr, 10) + 1) + "\n";
  const bool written = length >= 0 && ftruncate(fd, 0) == 0 &&
                       pwrite(fd, next.data(), next.size(), 0) == static_cast<ssize_t>(next.size());
  close(fd);
  return written;
}

int Session(InterProcessLock& lock) {
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command.rfind("take ", 0) == 0) {
      const auto waitMs =
          static_cast<std::uint32_t>(std::strtoul(command.c_str() + 5, nullptr, 10));
      std::cout << (lock.TryLock(waitMs) ? "taken" : "busy") << std::endl;
    } else if (command == "release") {
      lock.Unlock();
      std::cout << "released" << std::endl;
    } else if (command == "path") {
      std::cout << lock.GetObjectPath() << std::endl;
    } else if (command == "value") {
      std::cout << lock.GetHeldValue() << std::endl;
    } else if (command.rfind("set ", 0) == 0) {
      const std::string refused =
          lock.SetHeldValue(std::strtoull(command.c_str() + 4, nullptr, 10));
      std::cout << (refused.empty() ? "set" : refused) << std::endl;
    } else {
      return 2;
    }
  }
  return 0;
}

void WriteRecord(InterProcessLock::Notice notice, const std::string& text) {
  std::fprintf(stderr, "record %s: %s\n",
               notice == InterProcessLock::Notice::kExclusionLost ? "error" : "warning",
               text.c_str());
}

int Overlap(InterProcessLock& lock, const char* marker, std::uint32_t milliseconds) {
  const std::uint64_t end = GetMonotonicMilliseconds() + milliseconds;
  unsigned long holds = 0;
  unsigned long overlaps = 0;
  std::string path;
  while (GetMonotonicMilliseconds() < end) {
    if (!lock.TryLock(kLongestWaitMs)) return 3;
    if (mkdir(marker, 0700) == 0) {
      usleep(300);
      rmdir(marker);
    } else {
      ++overlaps;
    }
    path = lock.GetObjectPath();
    lock.Unlock();
    ++holds;
    usleep(300);  // a moment for the other programs, which look again only every few milliseconds
  }
  std::printf("%lu %lu %s\n", holds, overlaps, path.c_str());
  return 0;
}

int Count(InterProcessLock& lock, const char* counterFile, unsigned long rounds) {
  for (unsigned long round = 0; round < rounds; ++round) {
    if (!lock.TryLock(kLongestWaitMs)) return 3;
    const bool counted = CountOnce(counterFile);
    lock.Unlock();
    if (!counted) return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "hold" && argc == 4) || (mode == "count" && argc == 5) ||
        (mode == "session" && argc == 3) || (mode == "port-session" && argc == 4) ||
        (mode == "overlap" && argc == 5))) {
    std::fputs(
        "usage: register_lock_holder hold <board-index> <milliseconds>\n"
        "       register_lock_holder count <board-index> <counter-file> <rounds>\n"
        "       register_lock_holder session <board-index>\n"
        "       register_lock_holder port-session <board-index> <port>\n"
        "       register_lock_holder overlap <board-index> <marker-folder> <milliseconds>\n",
        stderr);
    return 2;
  }
  try {
    if (mode == "port-session") {
      InterProcessLock lock(PortLockName(argv[2], argv[3]).c_str(), true, &WriteRecord,
                            InterProcessLock::Keeps::kAValue);
      return Session(lock);
    }
    InterProcessLock lock(LockName(argv[2]).c_str(), true, &WriteRecord);
    if (mode == "session") return Session(lock);
    if (mode == "overlap") {
      return Overlap(lock, argv[3], static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (mode == "hold") {
      return Hold(lock, static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    }
    return Count(lock, argv[3], std::strtoul(argv[4], nullptr, 10));
  } catch (const InterProcessLockError& error) {
    std::fprintf(stderr, "register_lock_holder: %s: %s\n", error.what(),
                 error.Description().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "register_lock_holder: %s\n", error.what());
  }
  return 1;
}
