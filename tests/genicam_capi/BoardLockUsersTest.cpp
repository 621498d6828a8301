// Users of one machine who share a board: each runs the staged example camera_info, or the
// program register_lock_holder, as a user of their own (setpriv, umask 022 or 077), with a
// /dev/shm and a /run/lock of the test's own that they share (tmpfs in a mount namespace), so
// they meet at the board's real lock name. Root only: it runs programs as other users and mounts
// tmpfs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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
constexpr char kLockFile[] = "/run/lock/vexa_genicam-board_0-reg_lock";
// Where earlier versions kept the board's lock.
constexpr char kOldLockObject[] = "/dev/shm/vexa_genicam-board_0-reg_lock";
constexpr char kCounter[] = "/dev/shm/counter";
constexpr char kSetpriv[] = "/usr/bin/setpriv";
// A hold shorter than the lock's bound (2 s), which a program that waits for it outlasts.
constexpr uint32_t kHoldMs = 1500;

// Why the test cannot run here; empty when it can.
std::string Unfit() {
  if (geteuid() != 0) return "needs root (programs run as other users, tmpfs are mounted)";
  if (access(kSetpriv, X_OK) != 0) return std::string("needs ") + kSetpriv + " (util-linux)";
  return "";
}

// Gives this process a /dev/shm and a lock folder of its own (/run/lock, of root with mode 1777,
// as on Debian), which the processes it starts share.
void EnterPrivateFolders() {
  ASSERT_EQ(0, unshare(CLONE_NEWNS));
  ASSERT_EQ(0, mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr));
  for (const char* folder : {"/dev/shm", "/run/lock"}) {
    ASSERT_EQ(0, mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=8m"))
        << folder;
  }
  // The real lock names, as an installation's programs use them.
  unsetenv("VEXA_TEST_LOCK_PREFIX");
}

// Whether a program run as a user may read every file and search every folder.
enum class Reading { kAnything, kOwnRights };

// A program run as a user: uid and gid `user`, no other groups, the umask given. By default it
// may read every file and search every folder (an ambient CAP_DAC_READ_SEARCH), as the build's
// staged tree may lie where other users cannot reach it; that right never lets it open a file
// for writing. With kOwnRights it has the user's rights alone (StageOpenToEveryone tells
// whether it can run the staged programs then).
class UserProcess {
 public:
  UserProcess(uid_t user, const char* umaskText, const std::vector<std::string>& command,
              Reading reading = Reading::kAnything) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    const std::string id = std::to_string(user);
    const bool anything = reading == Reading::kAnything;
    std::vector<std::string> arguments = {kSetpriv,
                                          "--reuid=" + id,
                                          "--regid=" + id,
                                          "--clear-groups",
                                          anything ? "--inh-caps=+dac_read_search" : "--inh-caps=-all",
                                          anything ? "--ambient-caps=+dac_read_search"
                                                   : "--ambient-caps=-all",
                                          "--",
                                          "/bin/sh",
                                          "-c",
                                          std::string("umask ") + umaskText +
                                              "; exec \"$0\" \"$@\""};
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

  std::string Transcript() const { return output_ + errors_; }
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

std::string LockProgram() {
  return std::getenv("VEXA_REGISTER_LOCK_HOLDER");
}

// Whether a user without further rights can run the staged camera_info with its libraries.
bool StageOpenToEveryone() {
  UserProcess check(kUserA, "022",
                    {"/bin/sh", "-c", "test -x \"$0\" && test -r \"$1\"", CameraInfo(),
                     vexa_test::StageDir() + "/lib/libgenicam.so"},
                    Reading::kOwnRights);
  return check.Finish() == 0;
}

// Runs camera_info as a user to its end; its exit status, with its output in the trace.
int RunCameraInfo(uid_t user, const char* umaskText) {
  UserProcess run(user, umaskText, {CameraInfo()});
  const int status = run.Finish();
  if (status != 0) ADD_FAILURE() << "user " << user << ":\n" << run.Transcript();
  return status;
}

// What systemd-logind does at a user's last logout (RemoveIPC=yes): it removes the user's files
// from /dev/shm, in use or not.
void RemoveSharedMemoryOf(uid_t user) {
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) == 0 && status.st_uid == user) {
      std::filesystem::remove_all(entry.path());
    }
  }
}

// A program of a user that holds the board's lock for holdMs once it printed "held".
struct Holder {
  Holder(uid_t user, const char* umaskText, uint32_t holdMs)
      : process(user, umaskText, {LockProgram(), "hold", "0", std::to_string(holdMs)}) {}
  // Waits until it holds the lock.
  bool Holds() {
    std::string line;
    uint64_t at = 0;
    return process.NextLine(&line, &at) && line == "held";
  }
  // The monotonic time just before it let the lock go.
  uint64_t Released() {
    std::string line;
    uint64_t at = 0;
    return process.NextLine(&line, &at) ? std::strtoull(line.c_str(), nullptr, 10) : 0;
  }
  UserProcess process;
};

// Runs camera_info as a user while holder holds the lock: it initialises the board only once
// the holder let the lock go, and then answers 0.
void CameraInfoWaitsFor(Holder* holder, uid_t user, const char* umaskText) {
  UserProcess run(user, umaskText, {CameraInfo()});
  std::string line;
  uint64_t at = 0;
  uint64_t initialised = 0;
  while (initialised == 0 && run.NextLine(&line, &at)) {
    if (line == "Board 0: scanning camera ports...") initialised = at;
  }
  const uint64_t released = holder->Released();
  EXPECT_EQ(0, holder->process.Finish()) << holder->process.Transcript();
  EXPECT_EQ(0, run.Finish()) << run.Transcript();
  ASSERT_NE(0u, released) << holder->process.Transcript();
  ASSERT_NE(0u, initialised) << run.Transcript();
  EXPECT_GE(initialised, released) << "user " << user << " initialised the board while "
                                   << "another user held its lock";
  EXPECT_LT(initialised - released, 60000u) << "it waited on after the lock was let go";
}

// Programs of the three users, two each, count under the board's lock at once, while `meanwhile`
// runs: no update is lost, and every program ends with 0.
void CountersLoseNoUpdate(const std::function<void()>& meanwhile) {
  constexpr int kRounds = 40;
  vexa_test::WriteTextFile(kCounter, "0\n");
  ASSERT_EQ(0, chmod(kCounter, 0666));
  std::vector<std::unique_ptr<UserProcess>> counters;
  for (const auto& [user, umaskText] : {std::pair{kUserA, "077"}, std::pair{kUserB, "022"},
                                        std::pair{kUserC, "077"}}) {
    for (int copy = 0; copy < 2; ++copy) {
      counters.push_back(std::make_unique<UserProcess>(
          user, umaskText,
          std::vector<std::string>{LockProgram(), "count", "0", kCounter,
                                   std::to_string(kRounds)}));
    }
  }
  meanwhile();
  for (auto& counter : counters) EXPECT_EQ(0, counter->Finish()) << counter->Transcript();
  EXPECT_EQ(std::to_string(counters.size() * kRounds) + "\n", vexa_test::ReadTextFile(kCounter));
}

// User A runs the example (umask 077), then user B (umask 022), then both at once: every run
// answers 0. A's run made the board's lock file, whole, readable by every user whatever A's
// umask, in the lock folder; nothing in /dev/shm. While A holds the board's register lock, B's
// initialisation of the board waits; it goes on when A lets the lock go.
TEST(BoardLockUsers, TwoUsersUseOneBoardOneAfterTheOtherAndAtOnce) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_EQ(0, RunCameraInfo(kUserA, "077"));
    struct stat file {};
    ASSERT_EQ(0, lstat(kLockFile, &file));
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(kUserA, file.st_uid);
    EXPECT_EQ(0444u, file.st_mode & 07777) << std::oct << file.st_mode;
    EXPECT_TRUE(std::filesystem::is_empty("/dev/shm"));
    EXPECT_EQ(0, RunCameraInfo(kUserB, "022"));
    {
      UserProcess a(kUserA, "077", {CameraInfo()});
      UserProcess b(kUserB, "022", {CameraInfo()});
      EXPECT_EQ(0, a.Finish()) << a.Transcript();
      EXPECT_EQ(0, b.Finish()) << b.Transcript();
    }
    Holder holder(kUserA, "077", kHoldMs);
    ASSERT_TRUE(holder.Holds()) << holder.process.Transcript();
    CameraInfoWaitsFor(&holder, kUserB, "022");
  }));
}

// Three users: the first made the lock file and logged out (its files in /dev/shm removed);
// while the second holds the lock, the third user's program waits for it. Then programs of all
// three count under the lock while the first user's /dev/shm files are removed again: no update
// is lost.
TEST(BoardLockUsers, AFirstUsersLogoutSplitsNoLock) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_EQ(0, RunCameraInfo(kUserA, "077"));
    Holder holder(kUserB, "022", kHoldMs);
    ASSERT_TRUE(holder.Holds()) << holder.process.Transcript();
    RemoveSharedMemoryOf(kUserA);
    CameraInfoWaitsFor(&holder, kUserC, "077");
    CountersLoseNoUpdate([] {
      vexa::templates::platform::SleepMilliseconds(20);
      RemoveSharedMemoryOf(kUserA);
    });
  }));
}

// Other users cannot make a second holder or a hang: one who writes over the lock file while
// programs count under the lock changes nothing (here the file's owner made it writable for
// everyone, as an object of an earlier version was); objects planted at the old name in /dev/shm
// are not looked at; something that is no lock file planted at the lock's own name before any
// program made the file refuses every program at once (-1019), and each program ends.
TEST(BoardLockUsers, WritesOverTheLockFileAndPlantedObjectsMakeNoSecondHolderAndNoHang) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  if (!StageOpenToEveryone()) GTEST_SKIP() << "the staged tree is not open to every user";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_EQ(0, RunCameraInfo(kUserA, "022"));
    ASSERT_EQ(0, chmod(kLockFile, 0666));
    {
      UserProcess writer(kUserC, "022",
                         {"/bin/sh", "-c",
                          std::string("while :; do printf abcd 1<>") + kLockFile + "; done"});
      CountersLoseNoUpdate([] {});
    }

    // What camera_info answers with the object at the lock's name: a readable regular file is
    // a lock file whatever it holds; nothing else is.
    const struct {
      const char* what;
      const char* command;
      int statusAtTheLockName;
    } planted[] = {
        {"zeros of mode 0666", "head -c 64 /dev/zero > \"$0\"; chmod 0666 \"$0\"", 0},
        {"a file of mode 0600", "echo x > \"$0\"; chmod 0600 \"$0\"", 1},
        {"a link", "ln -s /etc/passwd \"$0\"", 1},
        {"a FIFO", "mkfifo \"$0\"", 1},
        {"a folder", "mkdir \"$0\"", 1},
    };
    for (const auto& object : planted) {
      SCOPED_TRACE(object.what);
      for (const char* where : {kOldLockObject, kLockFile}) {
        SCOPED_TRACE(where);
        const bool lockName = std::string(where) == kLockFile;
        if (lockName) std::filesystem::remove(kLockFile);
        UserProcess plant(kUserC, "022", {"/bin/sh", "-c", object.command, where});
        ASSERT_EQ(0, plant.Finish()) << plant.Transcript();
        UserProcess run(kUserA, "022", {CameraInfo()}, Reading::kOwnRights);
        const int status = run.Finish();
        std::filesystem::remove_all(where);
        EXPECT_EQ(lockName ? object.statusAtTheLockName : 0, status) << run.Transcript();
        if (status == 1) {
          EXPECT_NE(std::string::npos, run.Errors().find("(-1019)")) << run.Transcript();
        }
      }
    }
  }));
}

// A third user's lock file that other users may not read (mode 0600): a user's program is told
// -1019, and the error record names the file, its owner and mode, and what to do.
TEST(BoardLockUsers, AThirdUsersFileOfMode600IsNamedWithItsOwnerAndMode) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  if (!StageOpenToEveryone()) GTEST_SKIP() << "the staged tree is not open to every user";
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    { vexa::templates::platform::InterProcessLock made(kLockName, true); }
    ASSERT_EQ(0, chown(kLockFile, kUserC, kUserC));
    ASSERT_EQ(0, chmod(kLockFile, 0600));
    setenv("LOGRELAY_LEVELS", "vexa.genicam.lib=5", 1);
    setenv("LOGRELAY_OUTPUT", "stderr", 1);
    UserProcess a(kUserA, "022", {CameraInfo()}, Reading::kOwnRights);
    EXPECT_EQ(1, a.Finish());
    const std::string& errors = a.Errors();
    for (const std::string& part :
         {std::string("camera_info: Initialising the board failed: The board's register lock "
                      "cannot be opened, or another program held it too long (the log names "
                      "the lock and its holder) (-1019)"),
          std::string("can not open the requested lock: the lock file ") + kLockFile +
              " (owner uid 40003, mode 0600) cannot be used: it cannot be opened for reading: "
              "Permission denied. ",
          std::string("have its owner or root remove it (rm ") + kLockFile + ")"}) {
      EXPECT_NE(std::string::npos, errors.find(part)) << part << "\n" << errors;
    }
  }));
}

}  // namespace
