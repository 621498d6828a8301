// Users of one machine who share a board: each runs the staged example camera_info, or the
// program register_lock_holder, as a user of their own (setpriv, umask 022 or 077), with lock
// folders of the test's own that they share (a new tmpfs on /run with /run/lock, and on /var/tmp
// and /dev/shm, in a mount namespace), so they meet at the board's real lock name; a program may
// see the folders otherwise, in a mount namespace of its own (a view). Root only: it runs
// programs as other users and mounts tmpfs.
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
#include "vexa_test/PrivateLockFolders.h"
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
constexpr char kUnshare[] = "/usr/bin/unshare";
constexpr char kTmpfiles[] = "/usr/bin/systemd-tmpfiles";
constexpr char kRootLockFolder[] = "/run/lock/vexa-locks";
constexpr char kRootLockFile[] = "/run/lock/vexa-locks/vexa_genicam-board_0-reg_lock";
// The file of the state of camera port 0 of board 0, in the users' lock folder.
constexpr char kStateFile[] = "/run/lock/vexa_genicam-board_0-port_0-lock.value";
// A hold shorter than the lock's bound (2 s), which a program that waits for it outlasts.
constexpr uint32_t kHoldMs = 1500;

// Why the test cannot run here; empty when it can.
std::string Unfit() {
  if (geteuid() != 0) return "needs root (programs run as other users, tmpfs are mounted)";
  for (const char* program : {kSetpriv, kUnshare}) {
    if (access(program, X_OK) != 0) return std::string("needs ") + program + " (util-linux)";
  }
  if (access(kTmpfiles, X_OK) != 0) return std::string("needs ") + kTmpfiles + " (systemd)";
  return "";
}

// Gives this process lock folders and a /dev/shm of its own (vexa_test/PrivateLockFolders.h),
// which the processes it starts share: no file of root in root's lock folder, unless the test
// makes them as an installation does (ApplyInstallationsLockFiles).
void EnterPrivateFolders() {
  ASSERT_EQ("", vexa_test::EnterPrivateLockFolders());
  // The real lock names, as an installation's programs use them.
  unsetenv("VEXA_TEST_LOCK_PREFIX");
}

// The installation's tmpfiles.d file of the boards' lock files, as the build stages it.
std::string StagedLockFilesConf() {
  return vexa_test::StageDir() + "/lib/tmpfiles.d/vexa-locks.conf";
}

// Shell commands that give a program's view a /run/lock of its own of that mode, as a container has
// it, into which root's lock folder is bound where the test's view has one.
std::string OwnRunLock(const char* mode) {
  return std::string(
             "mkdir /dev/shm/.lock-$$ && mount --bind /run/lock /dev/shm/.lock-$$ && "
             "mount -t tmpfs -o mode=") +
         mode +
         " tmpfs /run/lock && if [ -d /dev/shm/.lock-$$/vexa-locks ]; then "
         "mkdir /run/lock/vexa-locks && "
         "mount --bind /dev/shm/.lock-$$/vexa-locks /run/lock/vexa-locks; fi";
}

// Makes the boards' lock files of root as an installation does: the staged tmpfiles.d file,
// applied by systemd-tmpfiles as a boot applies it (its lines are for the boot alone).
void ApplyInstallationsLockFiles() {
  ASSERT_EQ(
      0,
      std::system(
          (std::string(kTmpfiles) + " --create --boot '" + StagedLockFilesConf() + "'").c_str()));
  struct stat file {};
  ASSERT_EQ(0, lstat(kRootLockFile, &file));
  ASSERT_EQ(0u, file.st_uid);
  ASSERT_EQ(0444u, file.st_mode & 07777);
}

// Whether a program run as a user may read every file and search every folder.
enum class Reading { kAnything, kOwnRights };

// A program run as a user: uid and gid `user`, no other groups, the umask given. By default it
// may read every file and search every folder (an ambient CAP_DAC_READ_SEARCH), as the build's
// staged tree may lie where other users cannot reach it; that right never lets it open a file
// for writing. With kOwnRights it has the user's rights alone (StageOpenToEveryone tells
// whether it can run the staged programs then). Its view of the folders is the test's, or, with
// a `view` (shell commands that root runs first, such as mounts), one of its own: a mount
// namespace made for it. Its standard input is a pipe (Send).
class UserProcess {
 public:
  UserProcess(uid_t user, const char* umaskText, const std::vector<std::string>& command,
              Reading reading = Reading::kAnything, const std::string& view = "") {
    int in[2];
    int out[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    const std::string id = std::to_string(user);
    const bool anything = reading == Reading::kAnything;
    std::vector<std::string> arguments;
    if (!view.empty()) {
      arguments = {kUnshare,
                   "--mount",
                   "--propagation",
                   "private",
                   "/bin/sh",
                   "-c",
                   view + " && exec \"$0\" \"$@\""};
    }
    arguments.insert(arguments.end(),
                     {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups",
                      anything ? "--inh-caps=+dac_read_search" : "--inh-caps=-all",
                      anything ? "--ambient-caps=+dac_read_search" : "--ambient-caps=-all", "--",
                      "/bin/sh", "-c", std::string("umask ") + umaskText + "; exec \"$0\" \"$@\""});
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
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

  // Writes the line to the program's standard input, and answers the next line of its standard
  // output.
  std::string Send(const std::string& line) {
    const std::string text = line + "\n";
    signal(SIGPIPE, SIG_IGN);  // a program that ended answers nothing
    if (in_ < 0 || write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return "(not sent)";
    }
    std::string answer;
    uint64_t at = 0;
    return NextLine(&answer, &at) ? answer : "(no answer)";
  }

  // Waits for the program's end; its exit status (-1: it did not exit).
  int Finish() {
    if (in_ >= 0) close(in_);
    in_ = -1;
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
  int in_ = -1;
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
  for (const auto& [user, umaskText] :
       {std::pair{kUserA, "077"}, std::pair{kUserB, "022"}, std::pair{kUserC, "077"}}) {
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
      UserProcess writer(
          kUserC, "022",
          {"/bin/sh", "-c", std::string("while :; do printf abcd 1<>") + kLockFile + "; done"});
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

// A program of register_lock_holder that takes and lets go of board 0's lock as the test tells
// it (Send), run as a user, in the test's view of the folders or one of its own.
struct Session {
  Session(uid_t user, const std::string& view = "", const char* board = "0")
      : process(user, "022", {LockProgram(), "session", board}, Reading::kAnything, view) {}
  // "taken" or "busy".
  std::string Take(uint32_t waitMs) { return process.Send("take " + std::to_string(waitMs)); }
  std::string Release() { return process.Send("release"); }
  // The records it wrote (ended first).
  std::string Records() {
    process.Finish();
    return process.Errors();
  }
  UserProcess process;
};

// The inode of what is at the path; 0 where nothing is.
ino_t InodeAt(const char* path) {
  struct stat status {};
  return lstat(path, &status) == 0 ? status.st_ino : 0;
}

// With the lock files of root that an installation makes, the user who used the board first owns
// nothing of its lock: while a second user holds the lock, the first can neither remove the lock
// file nor rename a file over it, and a third user's program gets no lock. No program makes a
// users' lock file or tells of one, nor a file of a camera port's state: those are root's, beside
// root's lock files.
TEST(BoardLockUsers, RootsLockFileKeepsTheFirstUserFromSplittingTheLock) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
    const ino_t file = InodeAt(kRootLockFile);
    ASSERT_EQ(0, RunCameraInfo(kUserA, "022"));
    for (const auto& made : std::filesystem::directory_iterator("/run/lock")) {
      EXPECT_EQ(kRootLockFolder, made.path()) << "made in the users' folder";
    }
    Session second(kUserB);
    ASSERT_EQ("taken", second.Take(60000));
    UserProcess first(kUserA, "022",
                      {"/bin/sh", "-c", "rm -f \"$0\"; : >/dev/shm/own; mv -f /run/lock/own \"$0\"",
                       kRootLockFile});
    first.Finish();
    EXPECT_EQ(file, InodeAt(kRootLockFile)) << first.Transcript();
    Session third(kUserC);
    EXPECT_EQ("busy", third.Take(300)) << "two holders";
    EXPECT_EQ("released", second.Release());
    EXPECT_EQ("taken", third.Take(300));
    EXPECT_EQ("", second.Records() + third.Records());
  }));
}

// Root's lock files made (as an installation does) while a user's program holds the users' file
// that it opened before: a second user's program waits for that hold, and takes root's file once
// it is let go; the first program's next take takes root's file too, and so waits for the
// second. No program tells of a split. Programs that count under the lock while the files are
// made lose no update.
TEST(BoardLockUsers, RootsLockFilesMadeWhileAUsersFileIsHeldSplitNoLock) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    Session first(kUserA);
    ASSERT_EQ("taken", first.Take(60000));
    ASSERT_EQ(kLockFile, first.process.Send("path"));
    ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
    Session second(kUserB);
    EXPECT_EQ("busy", second.Take(300)) << "two holders";
    EXPECT_EQ("released", first.Release());
    EXPECT_EQ("taken", second.Take(300));
    EXPECT_EQ("busy", first.Take(300)) << "two holders";
    EXPECT_EQ(kRootLockFile, first.process.Send("path"));
    EXPECT_EQ("released", second.Release());
    EXPECT_EQ("taken", first.Take(300));
    const std::string records = first.Records() + second.Records();
    EXPECT_EQ(std::string::npos, records.find("record error")) << records;
  }));
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    CountersLoseNoUpdate([] {
      vexa::templates::platform::SleepMilliseconds(20);
      ApplyInstallationsLockFiles();
    });
  }));
}

// Without them, the lock is a users' file, made by the first user's program, and that user can
// remove it, or rename another file over it, while a second user's program holds the lock: a
// third user's program then takes the file at the name at once (two holders, as the documents
// say). The holder's error record tells of it when it lets go, and its next take follows the name.
TEST(BoardLockUsers, AUsersFileRemovedUnderAHolderIsToldByTheHolder) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  for (const char* change : {"rm -f \"$0\"", ": >/run/lock/own; mv -f /run/lock/own \"$0\""}) {
    SCOPED_TRACE(change);
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
          ASSERT_EQ(0, RunCameraInfo(kUserA, "022"));
          Session second(kUserB);
          ASSERT_EQ("taken", second.Take(60000));
          UserProcess first(kUserA, "022",
                            {"/bin/sh", "-c", std::getenv("VEXA_LOCK_FILE_CHANGE"), kLockFile});
          ASSERT_EQ(0, first.Finish()) << first.Transcript();
          Session third(kUserC);
          EXPECT_EQ("taken", third.Take(300)) << "the file at the name was not taken";
          EXPECT_EQ("released", second.Release());
          EXPECT_EQ("busy", second.Take(300)) << "the holder did not follow the name";
          EXPECT_EQ("released", third.Release());
          const std::string records = second.Records();
          EXPECT_NE(std::string::npos,
                    records.find(std::string("record error: the lock file ") + kLockFile +
                                 " of uid 40001 lost its name while this program held the lock"))
              << records;
          EXPECT_NE(std::string::npos, records.find("so exclusion was not kept")) << records;
        },
        {{{"VEXA_LOCK_FILE_CHANGE", change}}, {}}));
  }
}

// Three views of the lock folders: /run/lock of mode 0755 (as other distributions make it), no
// /run/lock (a container), a private /var/tmp (a service with PrivateTmp=yes). With the lock files
// of root every view takes the one file: one holder. Without them, each program's record names
// the folder it uses and why, and the split between the views can be found from the records: the
// first two use /var/tmp and exclude each other, the third uses /run/lock and does not.
TEST(BoardLockUsers, EachViewOfTheLockFoldersTakesRootsFileOrTellsItsFolder) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  for (const bool rootsFiles : {true, false}) {
    SCOPED_TRACE(rootsFiles ? "with root's lock files" : "without");
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          const bool withRootsFiles = std::getenv("VEXA_ROOTS_FILES")[0] == '1';
          ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
          if (withRootsFiles) {
            ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
          }
          const std::string restoreRootsFolder =
              "if [ -d /dev/shm/.run-$$/lock/vexa-locks ]; then mkdir -p /run/lock/vexa-locks && "
              "mount --bind /dev/shm/.run-$$/lock/vexa-locks /run/lock/vexa-locks; fi";
          Session mode0755(kUserA, OwnRunLock("0755"));
          Session noRunLock(kUserB,
                            "mkdir /dev/shm/.run-$$ && mount --rbind /run /dev/shm/.run-$$ "
                            "&& mount -t tmpfs -o mode=0755 tmpfs /run && " +
                                restoreRootsFolder);
          Session privateVarTmp(kUserC, "mount -t tmpfs -o mode=1777 tmpfs /var/tmp");
          ASSERT_EQ("taken", mode0755.Take(60000));
          EXPECT_EQ("busy", noRunLock.Take(300));
          EXPECT_EQ(withRootsFiles ? "busy" : "taken", privateVarTmp.Take(300));
          const std::string records[] = {mode0755.Records(), noRunLock.Records(),
                                         privateVarTmp.Records()};
          if (withRootsFiles) {
            for (const std::string& text : records) EXPECT_EQ("", text);
            return;
          }
          const std::string varTmp =
              "record warning: the lock file is /var/tmp/" + std::string(kLockName);
          const std::string runLock = "record warning: the lock file is " + std::string(kLockFile);
          const std::string elsewhere =
              ": a program that sees /run/lock or /var/tmp otherwise (another mount namespace, a "
              "service with a private /var/tmp) uses another file, and does not wait for this one.";
          const std::string expected[][2] = {
              {varTmp,
               " It is in /var/tmp, as /run/lock: owner root (uid 0), mode 0755, not a "
               "folder of root where every user may make files (mode 1777)" +
                   elsewhere},
              {varTmp, " It is in /var/tmp, as /run/lock: No such file or directory" + elsewhere},
              {runLock, ", made by a program: " + std::string(kRootLockFile) +
                            ", a file of root that no user can remove, is not there."},
          };
          for (int view = 0; view < 3; ++view) {
            for (const std::string& part : expected[view]) {
              EXPECT_NE(std::string::npos, records[view].find(part))
                  << "view " << view << ": " << part << "\n"
                  << records[view];
            }
          }
          EXPECT_EQ(std::string::npos, records[2].find(" It is in ")) << records[2];
        },
        {{{"VEXA_ROOTS_FILES", rootsFiles ? "1" : "0"}}, {}}));
  }
}

// An age clean-up (systemd-tmpfiles --clean) with a rule of 1 s over each lock folder, beside the
// installation's tmpfiles.d file: the lock files stay, root's and the users' in /run/lock and
// /var/tmp alike, held or not, and a program that holds one keeps other programs out; the other
// files of those folders go.
TEST(BoardLockUsers, AnAgeCleanUpBesideTheInstallationsFileLeavesTheLockFiles) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
    // Board 0 has root's file; boards 20 and 21 have none: a users' file in /run/lock, and one in
    // /var/tmp as a program sees it where /run/lock is of mode 0755.
    Session roots(kUserA);
    Session runLock(kUserA, "", "20");
    Session varTmp(kUserA, "mount -t tmpfs -o mode=0755 tmpfs /run/lock", "21");
    for (Session* holder : {&roots, &runLock, &varTmp}) ASSERT_EQ("taken", holder->Take(60000));
    const char* files[] = {kRootLockFile, "/run/lock/vexa_genicam-board_20-reg_lock",
                           "/var/tmp/vexa_genicam-board_21-reg_lock"};
    std::vector<ino_t> inodes;
    for (const char* file : files) inodes.push_back(InodeAt(file));
    vexa_test::WriteTextFile("/run/lock/other", "");
    vexa_test::WriteTextFile("/var/tmp/other", "");
    vexa_test::WriteTextFile("/dev/shm/age.conf",
                             "d /run/lock/vexa-locks 0755 root root 1s\n"
                             "d /run/lock 1777 root root 1s\n"
                             "d /var/tmp 1777 root root 1s\n");
    vexa::templates::platform::SleepMilliseconds(2200);  // all older than 1 s, ctime included
    ASSERT_EQ(0, std::system((std::string(kTmpfiles) + " --clean /dev/shm/age.conf '" +
                              StagedLockFilesConf() + "' 2>/dev/null")
                                 .c_str()));
    EXPECT_FALSE(std::filesystem::exists("/run/lock/other")) << "the age rule removed nothing";
    EXPECT_FALSE(std::filesystem::exists("/var/tmp/other")) << "the age rule removed nothing";
    for (size_t file = 0; file < std::size(files); ++file) {
      EXPECT_EQ(inodes[file], InodeAt(files[file])) << files[file];
    }
    EXPECT_EQ("busy", Session(kUserB).Take(300));
    EXPECT_EQ("busy", Session(kUserB, "", "20").Take(300));
    EXPECT_EQ("busy",
              Session(kUserB, "mount -t tmpfs -o mode=0755 tmpfs /run/lock", "21").Take(300));
  }));
}

// A program that takes and lets go of board 0's lock as often as it can for holdMs, as a user, in
// a view of its own or the test's (register_lock_holder overlap), marking its holds in a folder
// of /dev/shm that every view shares.
struct OverlapCounter {
  OverlapCounter(uid_t user, uint32_t holdMs, const std::string& view = "")
      : process(user, "022",
                {LockProgram(), "overlap", "0", "/dev/shm/held", std::to_string(holdMs)},
                Reading::kAnything, view) {}
  // "<holds> <overlaps> <path of its last hold's file>", once it ended.
  std::string Result() {
    std::string line;
    uint64_t at = 0;
    const std::string result = process.NextLine(&line, &at) ? line : "(none)";
    EXPECT_EQ(0, process.Finish()) << process.Transcript();
    return result;
  }
  UserProcess process;
};

// Root's lock files made (as an installation does) while a program uses the users' file in a view
// of its own, where no program on root's file sees that users' file: a container with a /run/lock
// of its own into which root's folder is bound, and a service with a private /var/tmp where
// /run/lock is root's of mode 0755. That program takes root's file from its next take on: with a
// program of the test's view on root's file, not one hold of the two at once.
TEST(BoardLockUsers, RootsLockFilesMadeUnderAProgramOfAViewOfItsOwnSplitNoHold) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  const struct {
    const char* what;
    const char* before;  // run by the test first
    std::string view;    // of the program that began on a users' file
    const char* usersFile;
  } views[] = {
      {"a container that binds root's folder into its own /run/lock",
       "mkdir -m 0755 /run/lock/vexa-locks", OwnRunLock("1777"),
       "/run/lock/vexa_genicam-board_0-reg_lock"},
      {"a service with a private /var/tmp, /run/lock of mode 0755", "chmod 0755 /run/lock",
       "mount -t tmpfs -o mode=1777 tmpfs /var/tmp", "/var/tmp/vexa_genicam-board_0-reg_lock"},
  };
  for (const auto& view : views) {
    SCOPED_TRACE(view.what);
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
          ASSERT_EQ(0, std::system(std::getenv("VEXA_VIEW_BEFORE")));
          Session probe(kUserA, std::getenv("VEXA_VIEW"));
          ASSERT_EQ("taken", probe.Take(60000));
          ASSERT_EQ(std::getenv("VEXA_VIEW_USERS_FILE"), probe.process.Send("path"));
          EXPECT_EQ("released", probe.Release());
          OverlapCounter viewed(kUserA, 3000, std::getenv("VEXA_VIEW"));
          vexa::templates::platform::SleepMilliseconds(500);
          ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
          OverlapCounter roots(kUserB, 1500);
          const std::string results[] = {viewed.Result(), roots.Result()};
          for (const std::string& result : results) {
            unsigned long holds = 0;
            unsigned long overlaps = 1;
            char path[256] = {};
            ASSERT_EQ(3, std::sscanf(result.c_str(), "%lu %lu %255s", &holds, &overlaps, path))
                << result;
            EXPECT_GT(holds, 0u) << result;
            EXPECT_EQ(0u, overlaps) << result;
            EXPECT_STREQ(kRootLockFile, path) << result;
          }
          EXPECT_EQ(std::string::npos, probe.Records().find("record error")) << probe.Records();
        },
        {{{"VEXA_VIEW_BEFORE", view.before},
          {"VEXA_VIEW", view.view},
          {"VEXA_VIEW_USERS_FILE", view.usersFile}},
         {}}));
  }
}

// Root's lock folder removed (an uninstallation) while a program holds root's file: a program
// that starts then takes a users' file at once, and the holder says, in one error record as it
// lets go, that exclusion was not kept; its next take takes the users' file, and so waits.
TEST(BoardLockUsers, RootsLockFolderRemovedUnderAHolderIsToldAsItLetsGo) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
    Session holder(kUserA);
    ASSERT_EQ("taken", holder.Take(60000));
    std::filesystem::remove_all(kRootLockFolder);
    Session later(kUserB);
    EXPECT_EQ("taken", later.Take(300)) << "the users' file was not taken";
    EXPECT_EQ(kLockFile, later.process.Send("path"));
    EXPECT_EQ("released", holder.Release());
    EXPECT_EQ("busy", holder.Take(300)) << "the holder did not take the users' file";
    EXPECT_EQ("released", later.Release());
    EXPECT_EQ("taken", holder.Take(300));
    const std::string records = holder.Records();
    const std::string told = std::string("record error: the lock file ") + kRootLockFile +
                             " of root lost its name before this program let the lock go";
    const size_t first = records.find(told);
    EXPECT_NE(std::string::npos, first) << records;
    EXPECT_EQ(std::string::npos, records.find("record error", first + 1)) << records;
    EXPECT_NE(std::string::npos, records.find("so exclusion was not kept")) << records;
  }));
}

// Without root's lock files, another user who puts at the name of a camera port's state file,
// before any program made it, something that cannot be used keeps no board from opening: a link,
// a FIFO, a folder, a file of mode 0600, a hard link to a file of that user (with a length that a
// program of root would change). Each program opens the board and ends with 0, with one warning
// record that names the file and why; nothing at the name, and no file a name leads to, changes.
TEST(BoardLockUsers, AStateFileThatCannotBeUsedKeepsNoBoardFromOpening) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  if (!StageOpenToEveryone()) GTEST_SKIP() << "the staged tree is not open to every user";
  const struct {
    const char* what;
    const char* command;  // run by user C, with the state file's path as $0
    uid_t user;           // who runs camera_info
    const char* why;
  } planted[] = {
      {"a link", "ln -s /run/lock/own \"$0\"", kUserA,
       "it is a symbolic link, not a file that keeps a value"},
      {"a FIFO", "mkfifo -m 0666 \"$0\"", kUserA, "it is a FIFO, not a file that keeps a value"},
      {"a folder", "mkdir -m 0777 \"$0\"", kUserA, "it is a folder, not a file that keeps a value"},
      {"a file of mode 0600", "echo x > \"$0\"; chmod 0600 \"$0\"", kUserA,
       "it cannot be opened for reading and writing: Permission denied"},
      {"a hard link, for a program of root", "ln /run/lock/own \"$0\"", 0,
       "it has 2 names: another of them (a hard link) may be another file's"},
  };
  for (const auto& object : planted) {
    SCOPED_TRACE(object.what);
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
          const uid_t runner = static_cast<uid_t>(std::atoi(std::getenv("VEXA_RUNNER")));
          // A file of user C of 100 bytes, where a hard link can be made (the same file system).
          UserProcess own(kUserC, "022",
                          {"/bin/sh", "-c",
                           "head -c 100 /dev/zero > /run/lock/own && chmod 0666 /run/lock/own && " +
                               std::string(std::getenv("VEXA_PLANT")),
                           kStateFile});
          ASSERT_EQ(0, own.Finish()) << own.Transcript();
          struct stat before {};
          ASSERT_EQ(0, lstat(kStateFile, &before));
          setenv("LOGRELAY_LEVELS", "vexa.genicam.CxpController=4", 1);
          setenv("LOGRELAY_OUTPUT", "stderr", 1);
          int status = -1;
          std::string errors;
          if (runner == 0) {
            status = std::system((CameraInfo() + " >/dev/null 2>/dev/shm/errors").c_str());
            errors = vexa_test::ReadTextFile("/dev/shm/errors");
          } else {
            UserProcess run(runner, "022", {CameraInfo()}, Reading::kOwnRights);
            status = run.Finish();
            errors = run.Errors();
          }
          EXPECT_EQ(0, status) << errors;
          struct stat after {};
          ASSERT_EQ(0, lstat(kStateFile, &after));
          EXPECT_EQ(before.st_ino, after.st_ino);
          EXPECT_EQ(before.st_mode, after.st_mode);
          EXPECT_EQ(before.st_size, after.st_size);
          EXPECT_EQ(100u, std::filesystem::file_size("/run/lock/own"));
          const std::string told = std::string(
                                       "The exchange lock of camera port 0 of board 0: the "
                                       "file that keeps the lock's value ") +
                                   kStateFile;
          const size_t first = errors.find(told);
          ASSERT_NE(std::string::npos, first) << errors;
          EXPECT_EQ(std::string::npos, errors.find(told, first + 1)) << "told twice:\n" << errors;
          EXPECT_NE(std::string::npos, errors.find(std::getenv("VEXA_WHY"), first)) << errors;
        },
        {{{"VEXA_PLANT", object.command},
          {"VEXA_RUNNER", std::to_string(object.user)},
          {"VEXA_WHY", object.why}},
         {}}));
  }
}

// With root's lock files, a camera port's state is kept in root's file beside the port's lock
// file, which every user may write, and no user can remove, replace or link there; a container
// that binds root's folder into its own /run/lock shares the state with the host's programs.
TEST(BoardLockUsers, RootsStateFilesAreSharedWithAViewThatBindsRootsFolder) {
  const std::string unfit = Unfit();
  if (!unfit.empty()) GTEST_SKIP() << unfit;
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    ASSERT_NO_FATAL_FAILURE(EnterPrivateFolders());
    ASSERT_NO_FATAL_FAILURE(ApplyInstallationsLockFiles());
    const std::string state =
        std::string(kRootLockFolder) + "/vexa_genicam-board_0-port_0-lock.value";
    const std::vector<std::string> host = {LockProgram(), "port-session", "0", "0"};
    UserProcess setter(kUserA, "022", host);
    EXPECT_EQ("taken", setter.Send("take 60000"));
    EXPECT_EQ("set", setter.Send("set 7"));
    EXPECT_EQ("released", setter.Send("release"));
    UserProcess other(
        kUserC, "022",
        {"/bin/sh", "-c",
         "rm -f \"$0\"; ln -sf /dev/null \"$0\"; : >/dev/shm/x; mv -f /dev/shm/x \"$0\"; "
         "chmod 0600 \"$0\"; ln \"$0\" /run/lock/linked; true",
         state});
    other.Finish();
    struct stat file {};
    ASSERT_EQ(0, lstat(state.c_str(), &file));
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(0u, file.st_uid);
    EXPECT_EQ(0666u, file.st_mode & 07777);
    UserProcess container(kUserB, "022", {LockProgram(), "port-session", "0", "0"},
                          Reading::kAnything, OwnRunLock("1777"));
    EXPECT_EQ("taken", container.Send("take 60000"));
    EXPECT_EQ("7", container.Send("value"));
    EXPECT_EQ("set", container.Send("set 3"));
    EXPECT_EQ("released", container.Send("release"));
    EXPECT_EQ("taken", setter.Send("take 60000"));
    EXPECT_EQ("3", setter.Send("value"));
    EXPECT_EQ("released", setter.Send("release"));
    EXPECT_EQ(0, setter.Finish());
    EXPECT_EQ(0, container.Finish());
    EXPECT_EQ("", setter.Errors() + container.Errors());
  }));
}

}  // namespace
