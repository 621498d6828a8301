// Shows the in-house foundation at work: the use-counted library lifetime, the installation
// directory, named loggers writing through the logging back-end, a setting, a worker thread
// joined with a time-out, and the cross-process lock.

#include <cstdio>
#include <cstring>
#include <string>

#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/Event.h"
#include "vexa/templates/platform/InstallDir.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/templates/platform/SimpleThread.h"
#include "vexa/templates/platform/TweakProperties.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

using namespace vexa::templates::platform;
using namespace vexa::tools::logging;

namespace {

// A worker that ticks every 10 ms until told to stop.
class TickingWorker : public SimpleThread {
 public:
  // Setting stop before Join ends Run's loop, so the join can return and the thread is finished
  // before the object's members go away.
  ~TickingWorker() override {
    stop.Set();
    Join();
  }
  // Manual reset: once set, the event stays set, so each later Wait in Run returns at once and the
  // loop cannot resume.
  Event stop{Event::Kind::ManualReset};
  // Counts the 10 ms waits that ran out before stop was set; a worker stopped after about 1 s
  // shows roughly 100 ticks.
  int ticks = 0;

 protected:
  // Wait(10) returns false when 10 ms pass unsignalled, which adds a tick; a set stop returns true
  // and ends the thread.
  void Run() override {
    while (!stop.Wait(10)) ++ticks;
  }
};

// Each line goes both to standard output and to the logger at info level, so it shows even when no
// logging back-end is bound.
void Report(Logger* logger, const std::string& message) {
  std::printf("  %s\n", message.c_str());
  LogThreadRecord(logger, kLevelInfo, message);
}

constexpr char kUsage[] =
    "usage: foundation_demo\n"
    "\n"
    "Takes no arguments. Shows the in-house foundation at work: the library lifetime, the\n"
    "installation directory, named loggers, a setting, a worker thread and the cross-process\n"
    "lock. The foundation is linked into the program itself, so the program is told its\n"
    "installation by VEXADIR5_64 (the installation's folder); LOGRELAY_LEVELS=vexa.demo.*=3\n"
    "shows its log records.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs("foundation_demo: takes no arguments (foundation_demo --help)\n", stderr);
    return 2;
  }
  // Each line shows as it is printed, also through a pipe (make demo | less).
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Holds one use of the library for all of main, so the use count printed next includes this
  // program's own use.
  vexa::core::plex::LibraryInitGuard library;
  Logger* logger = Logging::GetLogger("vexa.demo.Foundation");
  std::printf("use count %d, logging back-end %s\n",
              vexa::core::plex::LibraryInitController::GetUseCount(),
              Logging::Instance()->IsBound() ? "bound" : "not found");

  const char* installDir = FindInstallDir();
  Report(logger, std::string("installation directory: ") + (installDir ? installDir : "(none)"));
  Report(logger, "CXP::CommandAckTimeout = " +
                     std::to_string(TweakProperties::Get<unsigned int>("CXP::CommandAckTimeout")) +
                     " ms");

  TickingWorker worker;
  worker.Start();
  // The worker never stops by itself, so this one-second join is expected to time out; the join
  // after stop.Set is the one that finishes.
  const bool finishedEarly = worker.Join(1);
  worker.stop.Set();
  const bool finished = worker.Join();
  Report(logger, "worker: join(1 s) " + std::string(finishedEarly ? "finished" : "timed out") +
                     ", join after stop " + (finished ? "finished" : "timed out") + ", " +
                     std::to_string(worker.ticks) + " ticks");

  InterProcessLock lock("vexa-demo-lock", true);
  {
    // The lock is held only inside this block; the guard releases it at the closing brace, before
    // main returns.
    InterProcessLockGuard guard(&lock);
    Report(logger,
           "cross-process lock vexa-demo-lock held; tick count " + std::to_string(GetTickCount()));
  }
  return 0;
}
