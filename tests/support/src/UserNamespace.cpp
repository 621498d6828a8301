#include "vexa_test/UserNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace vexa_test {
namespace {

// The messages between the child and the parent, one byte each.
constexpr char kEntered = 'e';   // child: the namespace is made, map it
constexpr char kMapped = 'm';    // parent: mapped, go on
constexpr char kUnmapped = 'u';  // parent: the maps were refused
constexpr char kAsk = 'a';       // child: run the outside work
constexpr char kDone = 'd';      // parent: the outside work has ended

bool Send(int to, char message) {
  return write(to, &message, 1) == 1;
}

// The next message, or 0 where the other end is closed.
char Receive(int from) {
  char message = 0;
  return read(from, &message, 1) == 1 ? message : 0;
}

// Writes a whole map in one write, as the kernel takes maps.
bool WriteMap(pid_t child, const char* which, const std::string& map) {
  const std::string path = "/proc/" + std::to_string(child) + "/" + which;
  const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool written =
      file >= 0 && ::write(file, map.data(), map.size()) == static_cast<ssize_t>(map.size());
  if (file >= 0) ::close(file);
  return written;
}

}  // namespace

bool OutsideCall::operator()() const {
  return Send(toParent_, kAsk) && Receive(fromParent_) == kDone;
}

int RunInUserNamespace(const std::string& uidMap, const std::string& gidMap,
                       const std::function<int(const OutsideCall&)>& work,
                       const std::function<void()>& outsideWork) {
  int toParent[2];
  int toChild[2];
  if (pipe2(toParent, O_CLOEXEC) != 0) return -1;
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    close(toParent[0]);
    close(toParent[1]);
    return -1;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(toParent[0]);
    close(toChild[1]);
    if (unshare(CLONE_NEWUSER) != 0 || !Send(toParent[1], kEntered) ||
        Receive(toChild[0]) != kMapped) {
      _exit(kNoUserNamespace);
    }
    _exit(work(OutsideCall(toParent[1], toChild[0])));
  }
  close(toParent[1]);
  close(toChild[0]);
  if (child > 0) {
    for (char message = Receive(toParent[0]); message != 0; message = Receive(toParent[0])) {
      if (message == kEntered) {
        const bool mapped =
            WriteMap(child, "uid_map", uidMap) && WriteMap(child, "gid_map", gidMap);
        Send(toChild[1], mapped ? kMapped : kUnmapped);
      } else if (message == kAsk) {
        if (outsideWork) outsideWork();
        Send(toChild[1], kDone);
      }
    }
  }
  close(toParent[0]);
  close(toChild[1]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace vexa_test
