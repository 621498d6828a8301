// The names of what a test makes in the places the machine shares (the system's temporary
// folder, /dev/shm, the folder of lock files): they start with the test's name prefix
// (VEXA_TEST_LOCK_PREFIX, which ctest sets; cmake/VexaOptions.cmake), so they are the test's
// own, and the check of the test run (test_places_check) finds them where a test leaves them
// behind. The cross-process lock files that the libraries of a build with tests name so are
// removed when the test program ends.
// Linked into every test program (vexa_test).
#pragma once

#include <string>

namespace vexa_test {

// The test's name prefix and then `name`; `name` alone where no prefix is set.
std::string ScratchName(const std::string& name);

// The folder where the libraries make the files of cross-process locks: /run/lock where it is a
// folder of root of mode 1777, else /var/tmp (vexa/templates/platform/InterProcessLock.h).
std::string LockFolder();

// The path of the lock file of a lock of that name: LockFolder(), then the test's prefix and the
// name.
std::string LockFilePath(const std::string& name);

}  // namespace vexa_test
