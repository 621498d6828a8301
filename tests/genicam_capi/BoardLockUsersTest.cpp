// Users of one machine who share a board: each runs the staged example camera_info as a user of
// their own (setpriv, umask 022), in a /dev/shm of the test's own that they share (a tmpfs in a
// mount namespace), so they meet at the board's real lock name. Root only: it runs programs as
// other users and mounts a tmpfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::templates::platform::GetMonotonicMilliseconds;

constexpr uid_t kUserA = 40001;
constexpr uid_t kUserB = 40002;
constexpr uid_t kUserC = 40003;
constexpr char kLockName[] = "vexa_genicam-board_0-reg_lock";
constexpr char kLockObject[] = "/dev/shm/vexa_genicam-board_0-reg_lock";
constexpr char kSetpriv[] = "/usr/bin/setpriv";

// Why the test cannot run here; empty when it can.
std::string Unfit() {
  if (geteuid() != 0) return "needs root (programs run as other users, a tmpfs is mounted)";
  if (access(kSetpriv, X_OK) != 0) return std::string("needs ") + kSetpriv + " (util-linux)";
  return "";
}

// Gives this process a /dev/shm of its own, which the processes it starts share.
void EnterPrivateSharedMemory() {
  ASSERT_EQ(0, unshare(CLONE_NEWNS));
  ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
  ASSERT_EQ(0, mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=8m"));
  // The real lock names, as an installation's programs use them.
  unsetenv("VEXA_TEST_LOCK_PREFIX");
}

// A program run as a user: uid and gid `user`, no other groups, umask 022. It may read and
// search every folder (an ambient CAP_DAC_READ_SEARCH), as the build's staged tree may lie where
// other users cannot reach it; that right never lets it open a file for writing.
class UserProcess {
 public:
  UserProcess(uid_t user, const std::vector<std::string>& command) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    const std::string id = std::to_string(user);
    std::vector<std::string> arguments = {kSetpriv,
                                          "--reuid=" + id,
                                          "--regid=" + id,
                                          "--clear-groups",
                                          "--inh-caps=+dac_read_search",
                                          "--ambient-caps=+dac_read_search",
                                          "--",
                                          "/bin/sh",
                                          "-c",
                                          "umask 022; exec \"$0\" \"$@\""};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~UserProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Finish();
    }
  }
  UserProcess(const UserProcess&) = delete;
  UserProcess& operator=(const UserProcess&) = delete;

  // The next line of standard output with the monotonic time it came at; false at its end.
  bool NextLine(std::string* line, uint64_t* at) {
    for (;;) {
      const size_t end = output_.find('\n', taken_);
      if (end != std::string::npos) {
        *line = output_.substr(taken_, end - taken_);
        *at = GetMonotonicMilliseconds();
        taken_ = end + 1;
        return true;
      }
      char buffer[4096];
      const ssize_t n = out_ >= 0 ? read(out_, buffer, sizeof buffer) : 0;
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  // Waits for the program's end; its exit status (-1: it did not exit).
  int Finish() {
    std::string line;
    uint64_t at = 0;
    while (NextLine(&line, &at)) {
    }
    char buffer[4096];
    for (ssize_t n; err_ >= 0 && (n = read(err_, buffer, sizeof buffer)) > 0;) {
      errors_.append(buffer, static_cast<size_t>(n));
    }
    for (int* fd : {&out_, &err_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
    int status = 0;
    const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Output() const { return output_; }
  const std::string& Errors() const { return errors_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string output_;
  size_t taken_ = 0;
  std::string errors_;
};

std::string CameraInfo() {
  return vexa_test::StageDir() + "/examples/camera_info";
}

// Runs camera_info as a user to its end; its exit status, with its output in the trace.
int RunCameraInfo(uid_t user) {
  UserProcess run(user, {CameraInfo()});
  const int status = run.Finish();
  if (status != 0) ADD_FAILURE() << "user " << user << ":\n" << run.Output() << run.Errors();
  return status;
}

// User A runs the example, then user B, then both at once: every run answers 0. A's run made
// the board's lock object open to every user, whatever A's umask. While A holds the board's
// register lock, B's initialisation of the board waits; it goes on when A lets the lock go.
TEST(BoardLockUsers, TwoUsersUseOneBoardOneAfterTheOtherAndAtOnce) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateSharedMemory());
    ASSERT_EQ(0, RunCameraInfo(kUserA));
    struct stat object {};
    ASSERT_EQ(0, lstat(kLockObject, &object));
    EXPECT_EQ(kUserA, object.st_uid);
    EXPECT_EQ(0666u, object.st_mode & 07777) << std::oct << object.st_mode;
    EXPECT_EQ(0, RunCameraInfo(kUserB));
    {
      UserProcess a(kUserA, {CameraInfo()});
      UserProcess b(kUserB, {CameraInfo()});
      EXPECT_EQ(0, a.Finish()) << a.Output() << a.Errors();
      EXPECT_EQ(0, b.Finish()) << b.Output() << b.Errors();
    }

    UserProcess holder(kUserA, {std::getenv("VEXA_REGISTER_LOCK_HOLDER"), "0", "2000"});
    std::string line;
    uint64_t at = 0;
    ASSERT_TRUE(holder.NextLine(&line, &at) && line == "held") << line << holder.Errors();
    UserProcess b(kUserB, {CameraInfo()});
    uint64_t initialised = 0;
    while (initialised == 0 && b.NextLine(&line, &at)) {
      if (line == "Board 0: scanning camera ports...") initialised = at;
    }
    ASSERT_TRUE(holder.NextLine(&line, &at)) << holder.Errors();
    const uint64_t released = std::strtoull(line.c_str(), nullptr, 10);
    EXPECT_EQ(0, holder.Finish()) << holder.Errors();
    EXPECT_EQ(0, b.Finish()) << b.Output() << b.Errors();
    ASSERT_NE(0u, initialised) << b.Output() << b.Errors();
    EXPECT_GE(initialised, released) << "B initialised the board while A held its lock";
    EXPECT_LT(initialised - released, 60000u) << "B waited on after A let the lock go";
  }));
}

// A third user's object at the board's lock name that other users may not open (mode 0600): a
// user's program is told -1019, and the error record names the object, its owner and mode, and
// what to do.
TEST(BoardLockUsers, AThirdUsersObjectOfMode600IsNamedWithItsOwnerAndMode) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateSharedMemory());
    { vexa::templates::platform::InterProcessLock made(kLockName, true); }
    ASSERT_EQ(0, chown(kLockObject, kUserC, kUserC));
    ASSERT_EQ(0, chmod(kLockObject, 0600));
    setenv("LOGRELAY_LEVELS", "vexa.genicam.lib=5", 1);
    setenv("LOGRELAY_OUTPUT", "stderr", 1);
    UserProcess a(kUserA, {CameraInfo()});
    EXPECT_EQ(1, a.Finish());
    const std::string& errors = a.Errors();
    for (const std::string& part :
         {std::string("camera_info: Initialising the board failed: The board's register lock "
                      "cannot be opened or used (the log names its object) (-1019)"),
          std::string("can not open the requested lock: the lock object ") + kLockObject +
              " (owner uid 40003, mode 0600) cannot be used: it cannot be opened for reading "
              "and writing: Permission denied. ",
          std::string("have its owner or root remove it (rm ") + kLockObject + ")"}) {
      EXPECT_NE(std::string::npos, errors.find(part)) << part << "\n" << errors;
    }
  }));
}

}  // namespace
