// The packet log (pcap files read by capinfos and tshark, never following a planted link),
// the board's named register lock shared by two processes, and a camera port's exchange lock and
// state shared by two processes, and kept from a folder that another user made at root's lock
// folder's name.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "CameraPortExchange.h"
#include "HalFixture.h"
#include "SimCameraRegisters.h"
#include "cxp/PacketLogFile.h"
#include "vexa/templates/platform/Clock.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/PrivateLockFolders.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

using namespace cxp_test;

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) pclose(pipe);
  return out;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the test body inside a fresh, empty current directory.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / vexa_test::ScratchName("cxp_pcap_XXXXXX"))
            .string();
    dir_ = mkdtemp(pattern.data());
    ASSERT_FALSE(dir_.empty());
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    oldDir_ = cwd;
    ASSERT_EQ(0, chdir(dir_.c_str()));
  }
  void TearDown() override {
    ASSERT_EQ(0, chdir(oldDir_.c_str()));
    Shell("rm -rf " + dir_);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_, oldDir_;
};

}  // namespace

TEST_F(InTempDir, PacketLogFilesAreEmptyCapturesOfLinkType147) {
  setenv("VEXA_ENABLE_PCAP", "on", 1);
  {
    CxpBoard board;
    for (uint32_t port = 0; port < 4; ++port) {
      ASSERT_NE(nullptr, board.impl->GetPacketLog(port));
      EXPECT_TRUE(board.impl->GetPacketLog(port)->IsOpen());
      EXPECT_EQ(2, board.impl->GetPortLedMode(port));
    }
  }
  unsetenv("VEXA_ENABLE_PCAP");
  const std::vector<std::string> files = Files();
  ASSERT_EQ(4u, files.size());
  const std::vector<uint8_t> header = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00, 0x04, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xFF, 0xFF, 0x00, 0x00, 0x93, 0x00, 0x00, 0x00};
  for (size_t port = 0; port < files.size(); ++port) {
    EXPECT_TRUE(std::regex_match(
        files[port],
        std::regex("packetlog-phy-cxp-0-0-" + std::to_string(port) + "-[0-9]{8}-[0-9]{6}\\.pcap")))
        << files[port];
    EXPECT_EQ(header, FileBytes(files[port]));
    EXPECT_EQ("File name\tFile encapsulation\tNumber of packets\n" + files[port] + "\tuser0\t0\n",
              Shell("/usr/bin/capinfos -c -E -T " + files[port]));
    EXPECT_EQ("", Shell("/usr/bin/tshark -r " + files[port] + " 2>/dev/null"));
    EXPECT_EQ("0\n", Shell("/usr/bin/tshark -r " + files[port] + " >/dev/null 2>&1; echo $?"));
  }
  // Without the setting no file is made.
  {
    CxpBoard board;
    EXPECT_EQ(nullptr, board.impl->GetPacketLog(0));
  }
  EXPECT_EQ(4u, Files().size());
}

TEST_F(InTempDir, PacketLogNeverFollowsAPlantedLink) {
  std::ofstream("victim") << "keep me";
  ASSERT_EQ(0, symlink("victim", "packetlog.pcap"));
  const vexa::genicam::PacketLogFile log("packetlog", 147, false);
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ("packetlog-1.pcap", log.FileName());
  EXPECT_EQ(24u, FileBytes("packetlog-1.pcap").size());
  std::ifstream victim("victim");
  std::string text;
  std::getline(victim, text);
  EXPECT_EQ("keep me", text);
}

// A process that holds the board's register lock for a register sequence keeps another
// process's register traffic waiting until it lets go.
TEST(CxpRegisterLock, TwoProcessesExcludeEachOther) {
  CxpBoard board;
  board.BringUp();
  int toParent[2];
  ASSERT_EQ(0, pipe(toParent));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vexa::templates::platform::InterProcessLock lock("vexa_genicam-board_0-reg_lock", true);
    lock.Lock();
    uint64_t stamp = 0;
    if (write(toParent[1], &stamp, sizeof stamp) != sizeof stamp) _exit(2);
    // Its own register sequences meanwhile (each takes the lock again, recursively). A transfer
    // takes the camera port's exchange before the register lock, so a holder of the register lock
    // sends no command.
    const uint64_t until = vexa::templates::platform::GetMonotonicMilliseconds() + 300;
    while (vexa::templates::platform::GetMonotonicMilliseconds() < until) {
      uint32_t locked = 0;
      if (board.impl->WaitForLinkLock(1, &locked) != 0 || locked != 1) _exit(3);
    }
    stamp = vexa::templates::platform::GetMonotonicMilliseconds();
    lock.Unlock();
    if (write(toParent[1], &stamp, sizeof stamp) != sizeof stamp) _exit(2);
    _exit(0);
  }
  uint64_t locked = 0, released = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof locked), read(toParent[0], &locked, sizeof locked));
  uint32_t value = 0;
  EXPECT_EQ(0, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200));
  const uint64_t done = vexa::templates::platform::GetMonotonicMilliseconds();
  ASSERT_EQ(static_cast<ssize_t>(sizeof released), read(toParent[0], &released, sizeof released));
  EXPECT_GE(done, released);
  EXPECT_EQ(0xC0A79AE5u, value);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A holder that dies with the lock does not block the board for ever.
  const pid_t dying = fork();
  ASSERT_GE(dying, 0);
  if (dying == 0) {
    vexa::templates::platform::InterProcessLock lock("vexa_genicam-board_0-reg_lock", true);
    lock.Lock();
    _exit(0);
  }
  ASSERT_EQ(dying, waitpid(dying, &status, 0));
  EXPECT_EQ(0, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200));
  close(toParent[0]);
  close(toParent[1]);
}

// A process that holds the board's register lock longer than any register sequence takes (one
// that hangs while it holds it) stops another process's transfer instead of holding it up for
// ever: after the wait the transfer answers -1606 with an error record that names the lock and
// its holder, and once the holder is gone the next transfer goes through.
TEST(CxpRegisterLock, ATransferStopsWhenAnotherProcessHoldsTheLockTooLong) {
  CxpBoard board;
  board.BringUp();
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);
  vexa_test::ForkedChild holder([](vexa_test::ForkedChild::Channel& channel) {
    vexa::templates::platform::InterProcessLock lock("vexa_genicam-board_0-reg_lock", true);
    lock.Lock();
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(30000));
  uint32_t value = 0;
  const uint64_t start = vexa::templates::platform::GetMonotonicMilliseconds();
  EXPECT_EQ(-1606, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200));
  const uint64_t waited = vexa::templates::platform::GetMonotonicMilliseconds() - start;
  EXPECT_GE(waited, vexa::genicam::CxpControllerImpl::kRegisterLockWaitMs);
  EXPECT_LT(waited, 60000u);
  const std::string lock = vexa_test::LockFilePath("vexa_genicam-board_0-reg_lock");
  const std::string named = "|The board's register lock " + lock +
                            " was not let go within 2000 ms: it is held by process ";
  const std::string consequence = "; the transfer stops. ";
  const std::vector<std::string> texts = records.Texts("vexa.genicam.CxpController", 5);
  EXPECT_NE(texts.end(), std::find_if(texts.begin(), texts.end(),
                                      [&](const std::string& text) {
                                        return text.find(named) != std::string::npos &&
                                               text.find(consequence) != std::string::npos;
                                      }))
      << ::testing::PrintToString(texts);

  holder.Kill();
  EXPECT_EQ(0, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200));
  EXPECT_EQ(0xC0A79AE5u, value);
}

namespace {

// Makes the calling process another user of the machine where it runs as root (without that
// user's rights it writes a file open to every user all the same); false where it cannot.
bool BecomeAnotherUser() {
  constexpr uid_t kOther = 40002;
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setresgid(kOther, kOther, kOther) == 0 &&
                            setresuid(kOther, kOther, kOther) == 0);
}

int ReadStandard(CxpBoard& board, uint32_t port, uint32_t timeoutMs = 200) {
  uint32_t value = 0;
  const int status =
      board.impl->ReadMemory(port, vexa_sim::cxp::reg::kStandard, &value, 4, true, timeoutMs);
  return status == 0 && value != vexa_sim::cxp::reg::kStandardMagic ? -1 : status;
}

}  // namespace

// A process that holds a camera port's exchange lock (as its transfer on the port does) keeps
// another process's transfers on that port waiting, and only on that port: after the wait the
// transfer answers -1606 with an error record that names the lock and its holder, while the
// camera of another port answers at once; once the holder is gone the port answers again.
TEST(CxpPortLock, AnotherProcessHoldingAPortHoldsUpThatPortAlone) {
  CxpBoard board("[board]\ntype = TB-1200-CXP6-x4\ncxp.cameras = 2\n");
  board.BringUp(0);
  board.BringUp(1);
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);
  vexa_test::ForkedChild holder([](vexa_test::ForkedChild::Channel& channel) {
    vexa::genicam::CameraPortExchange exchange(0, 0, 2000, nullptr);
    if (!exchange.TryLockFor(2000, "the child ends")) return 1;
    channel.Ready();
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(30000));
  uint64_t start = vexa::templates::platform::GetMonotonicMilliseconds();
  EXPECT_EQ(0, ReadStandard(board, 1));
  EXPECT_LT(vexa::templates::platform::GetMonotonicMilliseconds() - start, 1000u);
  start = vexa::templates::platform::GetMonotonicMilliseconds();
  EXPECT_EQ(-1606, ReadStandard(board, 0));
  const uint64_t waited = vexa::templates::platform::GetMonotonicMilliseconds() - start;
  EXPECT_GE(waited, vexa::genicam::CxpControllerImpl::kRegisterLockWaitMs);
  EXPECT_LT(waited, 60000u);
  const std::string named = "|The exchange lock of camera port 0 of board 0 " +
                            vexa_test::LockFilePath("vexa_genicam-board_0-port_0-lock") +
                            " was not let go within 2000 ms: it is held by process ";
  const std::vector<std::string> texts = records.Texts("vexa.genicam.CxpController", 5);
  EXPECT_NE(texts.end(), std::find_if(texts.begin(), texts.end(),
                                      [&](const std::string& text) {
                                        return text.find(named) != std::string::npos &&
                                               text.find("; the transfer stops. ") !=
                                                   std::string::npos;
                                      }))
      << ::testing::PrintToString(texts);
  holder.Kill();
  EXPECT_EQ(0, ReadStandard(board, 0));
}

// What another process left the port in is the port's: after a process whose transfer was
// answered, or that brought the port back in step, the next transfer sends its own command alone;
// after one that gave a read up, or died waiting for its answer, the next transfer first sends the
// read that brings the port back in step (the camera may still answer the other's command), then
// its own. A process that gave a read up itself resynchronises before its next transfer whatever
// the file says since. A state file that any user gave any length costs no more than that. (Each
// process has a simulated camera of its own: here only the port's state passes between them.)
TEST(CxpPortLock, ThePortIsLeftOutOfStepForTheNextProcessByOneThatGaveUpOrDied) {
  CxpBoard board;
  board.BringUp();
  const std::string stateFile = vexa_test::LockFilePath("vexa_genicam-board_0-port_0-lock.value");
  enum class Before { kNothing, kAnotherGaveUp, kThisGaveUp };
  const struct {
    const char* what;
    Before before;             // a read given up first, by another process or this one
    bool silent;               // the child's camera does not answer
    bool killed;               // the child is killed while it waits
    off_t written;             // the length a user gives the port's file instead (no child), or -1
    std::vector<size_t> next;  // packets of this process's next read
  } cases[] = {
      {"answered", Before::kNothing, false, false, -1, {4}},
      {"brought the port back in step", Before::kAnotherGaveUp, false, false, -1, {4}},
      {"brought the port back in step after this process gave up",
       Before::kThisGaveUp,
       false,
       false,
       -1,
       {4, 4}},
      {"gave up", Before::kNothing, true, false, -1, {4, 4}},
      {"died waiting", Before::kNothing, true, true, -1, {4, 4}},
      {"a user wrote 2", Before::kNothing, false, false, 2, {4, 4}},
      {"a user wrote 2^40", Before::kNothing, false, false, off_t{1} << 40, {4, 4}},
      {"a user wrote 0 after this process gave up", Before::kThisGaveUp, false, false, 0, {4, 4}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    ASSERT_EQ(0, ReadStandard(board, 0));
    if (entry.before == Before::kThisGaveUp) {
      ASSERT_EQ(0, board.control.cameraFault(0, 0, VEXA_SIM_CXP_SILENCE, 1, 0));
      ASSERT_EQ(-1606, ReadStandard(board, 0));
    } else if (entry.before == Before::kAnotherGaveUp) {
      vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel&) {
        if (board.control.cameraFault(0, 0, VEXA_SIM_CXP_SILENCE, 1, 0) != 0) return 1;
        return ReadStandard(board, 0) == -1606 ? 0 : 2;
      });
      ASSERT_EQ(0, other.Wait());
    }
    if (entry.written >= 0) {
      ASSERT_EQ(0, truncate(stateFile.c_str(), entry.written));
    } else {
      vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel& channel) {
        if (entry.silent && board.control.cameraFault(0, 0, VEXA_SIM_CXP_SILENCE, 1, 0) != 0) {
          return 1;
        }
        channel.Ready();
        const int status = ReadStandard(board, 0, entry.killed ? 30000 : 200);
        return status == (entry.silent ? -1606 : 0) ? 0 : 2;
      });
      ASSERT_TRUE(child.WaitReady(30000));
      if (entry.killed) {
        vexa::templates::platform::SleepMilliseconds(300);
        ASSERT_FALSE(child.Ended()) << "the read did not wait";
        child.Kill();
      } else {
        ASSERT_EQ(0, child.Wait());
      }
    }
    board.control.clearLog(0);
    EXPECT_EQ(0, ReadStandard(board, 0));
    EXPECT_EQ(entry.next, board.PacketLengths());
    board.control.clearLog(0);
    EXPECT_EQ(0, ReadStandard(board, 0));
    EXPECT_EQ(std::vector<size_t>{4}, board.PacketLengths());  // in step again
  }
}

// A state that no process of the port left harms nothing. Another user who keeps the port's file
// at a count of answers owed (2: a read given up, and a resynchronisation unanswered) costs each
// read one resynchronisation, never a wait for an answer that does not come; one who writes "in
// step" over this process's own debt (a read given up, answered late) does not make it take the
// late answer as another read's.
TEST(CxpPortLock, AStateNoProcessLeftCostsNoTimeOutAndUndoesNoDebt) {
  CxpBoard board;
  board.BringUp();
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);
  const std::string stateFile = vexa_test::LockFilePath("vexa_genicam-board_0-port_0-lock.value");
  ASSERT_EQ(0, ReadStandard(board, 0));
  {
    vexa_test::ForkedChild writer([&](vexa_test::ForkedChild::Channel& channel) {
      if (!BecomeAnotherUser()) return 1;
      channel.Ready();
      for (;;) truncate(stateFile.c_str(), 2);
      return 0;
    });
    ASSERT_TRUE(writer.WaitReady(30000));
    constexpr uint32_t kTimeoutMs = 2000;
    for (int read = 0; read < 10; ++read) {
      const uint64_t start = vexa::templates::platform::GetMonotonicMilliseconds();
      EXPECT_EQ(0, ReadStandard(board, 0, kTimeoutMs));
      EXPECT_LT(vexa::templates::platform::GetMonotonicMilliseconds() - start, kTimeoutMs / 2)
          << "read " << read << " waited for an answer that did not come";
    }
    writer.Kill();
  }
  EXPECT_TRUE(records.Texts("vexa.genicam.CxpController", 5).empty())
      << ::testing::PrintToString(records.Texts("vexa.genicam.CxpController", 5));
  ASSERT_EQ(0, ReadStandard(board, 0));  // in step, whatever the writer wrote last

  uint32_t revision = 0;
  ASSERT_EQ(0, board.control.peekCamera(0, 0, vexa_sim::cxp::reg::kRevision, &revision));
  ASSERT_NE(vexa_sim::cxp::reg::kStandardMagic, revision);
  ASSERT_EQ(0, board.control.cameraFault(0, 0, VEXA_SIM_CXP_LATE, 1, 300));
  ASSERT_EQ(-1606, ReadStandard(board, 0));  // given up after 200 ms, answered 100 ms later
  vexa_test::ForkedChild writer([&](vexa_test::ForkedChild::Channel&) {
    return BecomeAnotherUser() && truncate(stateFile.c_str(), 0) == 0 ? 0 : 1;
  });
  ASSERT_EQ(0, writer.Wait());
  uint32_t value = 0;
  EXPECT_EQ(0, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kRevision, &value, 4, true, 1000));
  EXPECT_EQ(revision, value) << "the read took the given-up read's late answer";
}

// A port's state that the port's file refuses (here, past the process's file size limit) cannot
// reach the next program: an error record says so, naming the port, the state and the cause. It
// stays this program's: its next transfer brings the port back in step first.
TEST(CxpPortLock, AStateThePortsFileRefusesIsToldInAnErrorRecordAndKeptByTheProgram) {
  CxpBoard board;
  board.BringUp();
  vexa_test::LogCapture records(std::string(std::getenv("VEXA_STAGE_DIR")) +
                                "/bin/liblogrelay-dispatcher.so");
  records.SetLevel("vexa.genicam.CxpController", 5);
  ASSERT_EQ(0, ReadStandard(board, 0));
  ASSERT_EQ(0, board.control.cameraFault(0, 0, VEXA_SIM_CXP_SILENCE, 1, 0));
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  const auto signalBefore = signal(SIGXFSZ, SIG_IGN);
  ASSERT_NE(SIG_ERR, signalBefore);
  const rlimit noGrowth{0, before.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &noGrowth));
  const int status = ReadStandard(board, 0);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &before));
  signal(SIGXFSZ, signalBefore);
  EXPECT_EQ(-1606, status);
  const std::string told =
      "The state 1 of camera port 0 cannot be kept for other programs: the file " +
      vexa_test::LockFilePath("vexa_genicam-board_0-port_0-lock.value") +
      " cannot keep the value 1: File too large; a program that takes the "
      "port next does not know it";
  const std::vector<std::string> texts = records.Texts("vexa.genicam.CxpController", 5);
  EXPECT_NE(texts.end(), std::find_if(texts.begin(), texts.end(),
                                      [&](const std::string& text) {
                                        return text.find(told) != std::string::npos;
                                      }))
      << ::testing::PrintToString(texts);
  board.control.clearLog(0);
  EXPECT_EQ(0, ReadStandard(board, 0));
  EXPECT_EQ((std::vector<size_t>{4, 4}), board.PacketLengths());
}

// Root's folder removed under a program that uses root's lock files (an uninstallation), and at
// once another user's folder at its name, holding at the name of port 0's state file a hard link to
// a file of root (put there by root here: the system may let a user link such a file): the
// program's next transfer, with the port out of step, writes nothing through that folder (no file
// is truncated), and still brings the port back in step first.
TEST(CxpPortLock, ATransferWritesNothingThroughAFolderAnotherUserMadeAtRootsFoldersName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, files of others)";
  vexa_test::ForkedChild world([](vexa_test::ForkedChild::Channel&) {
    if (!vexa_test::EnterPrivateLockFolders().empty()) return 10;
    const std::string folder = vexa_test::RootLockFolder();
    const std::string port = "vexa_genicam-board_0-port_0-lock";
    if (!vexa_test::MakeRootLockFiles({"vexa_genicam-board_0-reg_lock", port, port + ".value"})
             .empty()) {
      return 11;
    }
    const std::string rootsFile = "/run/a-file-of-root";
    const std::string text(35, 'r');
    vexa_test::WriteTextFile(rootsFile, text);
    CxpBoard board;
    board.BringUp();
    if (ReadStandard(board, 0) != 0) return 12;
    if (board.control.cameraFault(0, 0, VEXA_SIM_CXP_SILENCE, 1, 0) != 0 ||
        ReadStandard(board, 0) != -1606) {
      return 13;  // out of step
    }
    std::filesystem::remove_all(folder);
    vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel&) {
      return BecomeAnotherUser() && mkdir(folder.c_str(), 0755) == 0 ? 0 : 1;
    });
    if (other.Wait() != 0) return 14;
    if (link(rootsFile.c_str(), (folder + "/" + vexa_test::ScratchName(port) + ".value").c_str())) {
      return 15;
    }
    board.control.clearLog(0);
    if (ReadStandard(board, 0) != 0) return 16;
    if (board.PacketLengths() != std::vector<size_t>{4, 4}) return 17;  // back in step first
    return vexa_test::ReadTextFile(rootsFile) == text ? 0 : 18;
  });
  EXPECT_EQ(0, world.Wait()) << "18: the file of root was truncated";
}
