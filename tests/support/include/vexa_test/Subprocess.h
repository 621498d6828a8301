#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vexa_test {

// Environment changes for a fresh process.
struct FreshProcessOptions {
  std::vector<std::pair<std::string, std::string>> set;  // variables set in the child
  std::vector<std::string> unset;                        // variables removed in the child
  unsigned timeoutSeconds = 120;
};

// Runs body in a fresh process, where every process-wide cache (installation directory,
// singletons, use counts) starts empty: the test program is started again with only the
// current test selected, and there, the body of this call runs and its failures become the
// exit status. The test's code outside the bodies runs in the child as well (objects made
// there, such as temporary folders, are made anew), so keep it free of side effects and hand
// the parent's paths to the body through the environment options. Several calls in one test
// are allowed; each runs in its own process.
//
//   EXPECT_TRUE(vexa_test::RunInFreshProcess([] { EXPECT_EQ(nullptr, FindInstallDir()); },
//                                            {{{"VEXADIR5", "/opt/x"}}, {"VEXADIR5_64"}}));
::testing::AssertionResult RunInFreshProcess(const std::function<void()>& body,
                                             const FreshProcessOptions& options = {});

// A child made by fork() that runs a function; for tests across processes (locks). The child
// reports readiness through Ready() and ends with the function's result as exit status.
class ForkedChild {
 public:
  class Channel {
   public:
    explicit Channel(int writeEnd) : writeEnd_(writeEnd) {}
    // Tells the parent that the child has reached its point of interest.
    void Ready();

   private:
    int writeEnd_;
  };

  explicit ForkedChild(const std::function<int(Channel&)>& body);
  ~ForkedChild();

  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Waits until the child calls Ready(); false when it ended or the time-out passed first.
  bool WaitReady(unsigned timeoutMs);
  // Kills the child (SIGKILL) and collects it.
  void Kill();
  // Waits for the child to end; its exit status, or -1 when it did not exit normally.
  int Wait();
  // True once the child has ended (its status is then kept for Wait); does not wait.
  bool Ended();
  // The child's process id, -1 once it was collected.
  int Pid() const { return pid_; }

 private:
  void collect(int options);

  int pid_ = -1;
  int readEnd_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace vexa_test
