// The test's own names (TestNames.h), and the removal of the test's cross-process lock files
// when the program ends, as a named lock of Windows goes with its last handle: the libraries of
// a build with tests name every lock file with the test's prefix, so these are the test's own,
// and an installation's locks, which stay for every program on the machine, are never touched.
// Only the program that was started removes them: a child started by RunInFreshProcess, or a
// forked one, ends while its parent may still use them.
#include "vexa_test/TestNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vexa_test/FreshProcessVariable.h"

namespace {

constexpr char kPrefixVariable[] = "VEXA_TEST_LOCK_PREFIX";

pid_t startedProcess = 0;

// A prefix that ctest gives: vexa-test-<user>-<build>-<test>-, never an empty one.
bool IsTestPrefix(const std::string& prefix) {
  return prefix.rfind("vexa-test-", 0) == 0 && prefix.size() > std::strlen("vexa-test-") &&
         prefix.back() == '-';
}

void RemoveTestLocks() {
  if (getpid() != startedProcess || std::getenv(vexa_test::kFreshProcessVariable) != nullptr) {
    return;
  }
  const std::string prefix = vexa_test::ScratchName("");
  if (!IsTestPrefix(prefix)) return;
  DIR* folder = opendir(vexa_test::LockFolder().c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    struct stat status {};
    if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

[[maybe_unused]] const bool kRemovalRegistered = [] {
  startedProcess = getpid();
  return std::atexit(RemoveTestLocks) == 0;
}();

}  // namespace

namespace vexa_test {

std::string ScratchName(const std::string& name) {
  const char* prefix = std::getenv(kPrefixVariable);
  return (prefix != nullptr ? prefix : "") + name;
}

std::string LockFolder() {
  struct stat status {};
  const mode_t everyone = S_ISVTX | S_IWOTH | S_IXOTH;
  const bool runLock = stat("/run/lock", &status) == 0 && S_ISDIR(status.st_mode) &&
                       status.st_uid == 0 && (status.st_mode & everyone) == everyone;
  return runLock ? "/run/lock" : "/var/tmp";
}

std::string LockFilePath(const std::string& name) {
  return LockFolder() + "/" + ScratchName(name);
}

}  // namespace vexa_test
