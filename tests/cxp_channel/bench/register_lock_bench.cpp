// The cost of the board's register lock beside the lock of before, a robust mutex in shared
// memory that nobody contends takes without a system call (commit 2de68c2): a simulated
// CoaXPress register read, and a take and release of the lock alone, with root's lock file (as an
// installation as root makes it) and with a users' file; each row the ratio to the reference,
// round by round, the rounds interleaved. The take and release is set beside the system calls it
// makes, too, made bare on the same file (the look for waiters, the flock pair and the looks at the
// names), which no lock of the kernel's can go below: what is left over is the lock's own; beside
// the users' file's take and release the root's file's; and each take and release beside the cost
// of one bare system call on the machine (getppid), which sets how far any lock of the kernel's
// stays above the reference. And the cost of the camera port's exchange lock, which a register read
// takes besides the register lock, beside the read as it was before it
// (bench/HandlePortExchange.cpp: the handle's own lock of the port, no named lock), with root's
// lock files and with users' files. The library's locks and each reference run in a module with a
// copy of the library's internals of its own (RegisterReadModule.cpp), on boards of their own of
// one simulated HAL.
//
// The program gives itself lock folders of its own (a mount namespace; where it is not root, in
// a user namespace of its own), and makes root's lock file of board 0 there; where it cannot, it
// measures the users' file alone, in the machine's lock folder, under a name of its own that it
// removes when it ends.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "InterleavedRun.h"
#include "vexa_test/PrivateLockFolders.h"

namespace {

// Writes the text to the file; false on failure.
bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// Makes this process root of a user namespace of its own (it must have no other thread yet).
bool EnterUserNamespace() {
  const std::string uid = std::to_string(geteuid());
  const std::string gid = std::to_string(getegid());
  return unshare(CLONE_NEWUSER) == 0 && WriteFile("/proc/self/setgroups", "deny") &&
         WriteFile("/proc/self/uid_map", "0 " + uid + " 1") &&
         WriteFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// Lock folders of the program's own with root's lock file of board 0; false where they cannot be
// had (the machine's are used then).
bool EnterOwnLockFolders() {
  if (geteuid() != 0 && !EnterUserNamespace()) return false;
  unsetenv("VEXA_TEST_LOCK_PREFIX");
  std::vector<std::string> locks = {"vexa_genicam-board_0-reg_lock",
                                    "vexa_genicam-board_3-reg_lock"};
  for (int port = 0; port < 4; ++port) {
    locks.push_back("vexa_genicam-board_0-port_" + std::to_string(port) + "-lock");
    locks.push_back(locks.back() + ".value");
  }
  return vexa_test::EnterPrivateLockFolders().empty() &&
         vexa_test::MakeRootLockFiles(locks).empty();
}

// A module and the functions it exports.
struct Module {
  explicit Module(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::exit(2);
    }
    open = reinterpret_cast<void* (*)(uint32_t)>(dlsym(handle, "VexaBenchOpenBoard"));
    read = reinterpret_cast<int (*)(void*)>(dlsym(handle, "VexaBenchReadRegister"));
    cycle = reinterpret_cast<int (*)(void*)>(dlsym(handle, "VexaBenchTakeAndRelease"));
    lockPath = reinterpret_cast<const char* (*)(void*)>(dlsym(handle, "VexaBenchLockPath"));
    close = reinterpret_cast<void (*)(void*)>(dlsym(handle, "VexaBenchCloseBoard"));
  }
  void* handle;
  void* (*open)(uint32_t);
  int (*read)(void*);
  int (*cycle)(void*);
  const char* (*lockPath)(void*);
  void (*close)(void*);
};

// A case that calls `call` of a module on its board once per iteration.
void Register(const std::string& name, int (*call)(void*), void* board) {
  benchmark::RegisterBenchmark(name.c_str(), [call, board](benchmark::State& state) {
    for (auto _ : state) {
      if (call(board) != 0) {
        state.SkipWithError("the call failed");
        break;
      }
    }
  });
}

// A case that makes, once per iteration, the system calls of an uncontended take and release of
// the lock file at `path`, bare: a look for other processes' waiters (F_OFD_GETLK), the flock
// pair, and a look at each of `looks` (a path that need not be there).
void RegisterBareCalls(const std::string& name, const std::string& path,
                       const std::vector<std::string>& looks) {
  benchmark::RegisterBenchmark(name.c_str(), [path, looks](benchmark::State& state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    for (auto _ : state) {
      struct flock waiters {};
      waiters.l_type = F_WRLCK;
      waiters.l_whence = SEEK_SET;
      waiters.l_len = 1;
      if (fd < 0 || fcntl(fd, F_OFD_GETLK, &waiters) != 0 || waiters.l_type != F_UNLCK ||
          flock(fd, LOCK_EX | LOCK_NB) != 0) {
        state.SkipWithError("the file cannot be locked");
        break;
      }
      for (const std::string& look : looks) benchmark::DoNotOptimize(lstat(look.c_str(), &status));
      flock(fd, LOCK_UN);
    }
    if (fd >= 0) close(fd);
  });
}

// A case that makes one bare system call per iteration, the cheapest there is (getppid).
void RegisterBareSystemCall(const std::string& name) {
  benchmark::RegisterBenchmark(name.c_str(), [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_getppid));
  });
}

std::string Folder(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: a user namespace takes a process of one thread.
  const bool rootsFile = EnterOwnLockFolders();
  if (!rootsFile) {
    const std::string prefix = "vexa-test-bench-" + std::to_string(getpid()) + "-";
    setenv("VEXA_TEST_LOCK_PREFIX", prefix.c_str(), 1);  // removed when the program ends
  }
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  if (stage == nullptr) {
    std::fprintf(stderr, "register_lock_bench needs VEXA_STAGE_DIR (make bench sets it)\n");
    return 2;
  }
  setenv("VEXADIR5_64", stage, 0);
  // Five boards of the simulated HAL: the library's locks on boards 0 (root's lock files, where
  // made) and 1 (users' files), the reference of the register lock on board 2, the reads of
  // before the port's exchange lock on boards 3 (root's register lock file) and 4 (a users').
  const std::string boards = "/dev/shm/vexa-register-lock-bench-" + std::to_string(getpid());
  {
    FILE* file = std::fopen(boards.c_str(), "w");
    for (int board = 0; board < 5; ++board) std::fputs("[board]\ntype = TB-1200-CXP6-x4\n", file);
    std::fclose(file);
  }
  void* hal = dlopen((std::string(stage) + "/bin/libvexa_hal.so").c_str(), RTLD_NOW);
  auto configure = reinterpret_cast<int (*)(const char*)>(dlsym(hal, "VexaSimConfigure"));
  const int configured = configure(boards.c_str());
  unlink(boards.c_str());
  if (configured != 5) {
    std::fprintf(stderr, "the simulated HAL did not take the five boards\n");
    return 2;
  }
  const std::string folder = Folder(std::string(argv[0]));
  const Module kernelLock(folder + "/libregister_lock_bench_kernel.so");
  const Module reference(folder + "/libregister_lock_bench_shared_memory_mutex.so");
  const Module before(folder + "/libregister_lock_bench_handle_port_exchange.so");
  void* roots = kernelLock.open(0);
  void* users = kernelLock.open(1);
  void* mutex = reference.open(2);
  void* rootsBefore = before.open(3);
  void* usersBefore = before.open(4);
  if (roots == nullptr || users == nullptr || mutex == nullptr || rootsBefore == nullptr ||
      usersBefore == nullptr) {
    std::fprintf(stderr, "a simulated board did not come up\n");
    return 2;
  }
  const std::string rootsPath = kernelLock.lockPath(roots);
  const std::string usersPath = kernelLock.lockPath(users);
  std::printf("board lock files: %s (%s), %s; reference: %s\n", rootsPath.c_str(),
              rootsFile ? "root's" : "a users' file: the program could not have root's",
              usersPath.c_str(), reference.lockPath(mutex));

  std::vector<vexa_bench::Pair> pairs;
  const struct {
    const char* name;
    const char* label;
    int (*ours)(void*);
    int (*theirs)(void*);
  } cases[] = {{"RegisterRead", "register read", kernelLock.read, reference.read},
               {"TakeAndRelease", "lock take and release", kernelLock.cycle, reference.cycle}};
  for (const auto& entry : cases) {
    const std::string name = entry.name;
    Register(name + "/SharedMemoryMutex", entry.theirs, mutex);
    Register(name + "/UsersFile", entry.ours, users);
    pairs.push_back({name + "/UsersFile", name + "/SharedMemoryMutex",
                     std::string(entry.label) + ", users' file / shared-memory mutex"});
    if (rootsFile) {
      Register(name + "/RootsFile", entry.ours, roots);
      pairs.push_back({name + "/RootsFile", name + "/SharedMemoryMutex",
                       std::string(entry.label) + ", root's file / shared-memory mutex"});
    }
  }
  // A register read with the port's exchange lock beside one as it was before it.
  Register("RegisterRead/UsersFileBefore", before.read, usersBefore);
  pairs.push_back({"RegisterRead/UsersFile", "RegisterRead/UsersFileBefore",
                   "register read, users' files: with the port's exchange lock / before it"});
  if (rootsFile) {
    Register("RegisterRead/RootsFileBefore", before.read, rootsBefore);
    pairs.push_back({"RegisterRead/RootsFile", "RegisterRead/RootsFileBefore",
                     "register read, root's files: with the port's exchange lock / before it"});
  }
  // The users' file: a look at root's path and at the name at the take, one at the name at the
  // release; root's file: a look at its name.
  RegisterBareCalls("BareCalls/UsersFile", usersPath,
                    {std::string(VEXA_ROOT_LOCK_FOLDER) + usersPath.substr(usersPath.rfind('/')),
                     usersPath, usersPath});
  pairs.push_back({"TakeAndRelease/UsersFile", "BareCalls/UsersFile",
                   "lock take and release, users' file / its system calls made bare"});
  if (rootsFile) {
    RegisterBareCalls("BareCalls/RootsFile", rootsPath, {rootsPath});
    pairs.push_back({"TakeAndRelease/RootsFile", "BareCalls/RootsFile",
                     "lock take and release, root's file / its system calls made bare"});
    pairs.push_back({"TakeAndRelease/UsersFile", "TakeAndRelease/RootsFile",
                     "lock take and release, users' file / root's file"});
  }
  RegisterBareSystemCall("BareSystemCall");
  const struct {
    const char* name;
    const char* label;
  } locks[] = {{"SharedMemoryMutex", "shared-memory mutex"},
               {"UsersFile", "users' file"},
               {"RootsFile", "root's file"}};
  for (const auto& lock : locks) {
    pairs.push_back({std::string("TakeAndRelease/") + lock.name, "BareSystemCall",
                     std::string("take and release, ") + lock.label + " / a bare system call"});
  }
  const int status = vexa_bench::RunInterleaved(argc, argv, pairs);
  kernelLock.close(roots);
  kernelLock.close(users);
  reference.close(mutex);
  before.close(rootsBefore);
  before.close(usersBefore);
  return status;
}
