// Threads that call stubs of libraries nobody has bound yet bind them at the same time: each
// may run the binder and fill the tables while the others read them, and every call still
// reaches the library. The test program binds nothing before, so the first calls here are
// the first of the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bindings/GrabcoreBinding.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "vexa_test/InstallTree.h"

namespace {

// Loads the stand-ins once, so that their static constructors have run before the threads
// start. The system's loader serialises loading and constructors with a lock of its own,
// which ThreadSanitizer cannot see; the binders' loads below then only count references.
void PreloadStandIns() {
  for (const char* file : {"libvexa_hal.so", "libkelrt.so", "libgrabcore.so"}) {
    const std::string path = vexa_test::StageDir() + "/bin/" + file;
    ASSERT_NE(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) << dlerror();
  }
}

TEST(ConcurrentBinding, FirstCallsOnSeveralThreadsAllReachTheLibraries) {
  PreloadStandIns();
  constexpr int kThreads = 4;
  std::atomic<int> waiting{kThreads};
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      // Each thread starts on another library, so that binders of all three run at once.
      for (int round = 0; round < 3; ++round) {
        switch ((t + round) % 3) {
          case 0:
            if (VHalGetDeviceCount() != 1) ++failures[t];
            break;
          case 1:
            if (KelGetDesignTyp(nullptr) != -1) ++failures[t];  // the runtime itself answers
            break;
          default:
            const char* version = Fg_getSWVersion();
            if (version == nullptr || std::strcmp(version, "5.0-sim") != 0) ++failures[t];
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
}

}  // namespace
