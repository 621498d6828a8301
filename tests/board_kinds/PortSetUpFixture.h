// What the tests of the set-up of a board's camera ports beside other users share
// (PortSetUpTest.cpp, KilledSetUpTest.cpp): the boards of two_cameras.boards by kind, boards as at
// power-up that the test's programs share, another account, a timed opening, the holders of lock
// files as /proc/locks names them, and the simulation's records of the boards' resets.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa_genicam.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/TestNames.h"

namespace port_set_up_test {

using Clock = std::chrono::steady_clock;

inline constexpr int32_t kRefused = -1019;
inline constexpr int32_t kNoCamera = -1210;
inline constexpr uint32_t kScanMs = 1000;
inline constexpr uid_t kOtherAccount = 40002;

// A board of two_cameras.boards, with cameras on ports (channels) 0 and 1.
struct Kind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;  // of a scan
  bool clhs;
  bool phys;
};
inline const Kind kCoaXPress{"CoaXPress", 0, 0xF, false, false};
inline const Kind kCameraLink{"CameraLink", 1, 0x3, false, false};
inline const Kind kOwnTransceivers{"ClhsOwnTransceivers", 3, 0x3, true, false};
inline const Kind kBehindPhys{"ClhsBehindPhys", 4, 0x3, true, true};
inline constexpr uint32_t kBoards = 5;
inline constexpr uint32_t kCameras = 0x3;

inline void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline uint64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

inline std::string PortLockName(uint32_t boardIndex, uint32_t port) {
  return "vexa_genicam-board_" + std::to_string(boardIndex) + "-port_" + std::to_string(port) +
         "-lock";
}

// Another account: a user and group that no file of the test belongs to.
inline bool BecomeAnotherAccount() {
  return setgroups(0, nullptr) == 0 &&
         setresgid(kOtherAccount, kOtherAccount, kOtherAccount) == 0 &&
         setresuid(kOtherAccount, kOtherAccount, kOtherAccount) == 0;
}

// Writes a port's set-up record, as any user who may use the board may; true when written.
inline bool WriteSetUpRecord(uint32_t boardIndex, uint32_t port, uint64_t value) {
  vexa::templates::platform::InterProcessLock record(
      (PortLockName(boardIndex, port) + ".setup").c_str(), true, nullptr,
      vexa::templates::platform::InterProcessLock::Keeps::kAValue);
  if (!record.TryLock(1000)) return false;
  const bool written = record.SetHeldValue(value).empty();
  record.Unlock();
  return written;
}

// Whether process pid holds a flock on the file at path (exclusive, where `exclusive`), as
// /proc/locks names it.
inline bool HoldsFlock(pid_t pid, const std::string& path, bool exclusive) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, kind, access, where;
    long holder = 0;
    unsigned int deviceMajor = 0, deviceMinor = 0;
    unsigned long long inode = 0;
    if ((fields >> number >> type >> kind >> access >> holder >> where) && type == "FLOCK" &&
        holder == pid && (!exclusive || access == "WRITE") &&
        std::sscanf(where.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) == 3 &&
        makedev(deviceMajor, deviceMinor) == file.st_dev && inode == file.st_ino) {
      return true;
    }
  }
  return false;
}

// Waits up to a minute until process pid holds the file at path exclusively; false when it did
// not.
inline bool WaitUntilHeldAlone(pid_t pid, const std::string& path) {
  const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
  while (!HoldsFlock(pid, path, true)) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The simulation's records of a board index by program pid: their kinds, in order.
inline std::vector<uint32_t> ResetKindsBy(uint32_t boardIndex, pid_t pid, uint64_t fromNs = 0) {
  static const auto read =
      board_kinds_test::SimControl<decltype(&VexaSimReadBoardResets)>("VexaSimReadBoardResets");
  std::vector<uint32_t> kinds;
  if (read == nullptr) return kinds;
  uint32_t count = 0;
  read(boardIndex, nullptr, 0, &count);
  std::vector<VexaSimBoardReset> records(count);
  EXPECT_EQ(0, read(boardIndex, records.data(), count, &count));
  records.resize(std::min<size_t>(records.size(), count));
  for (const VexaSimBoardReset& record : records) {
    if (record.pid == pid && record.timeNs >= fromNs) kinds.push_back(record.kind);
  }
  return kinds;
}

inline bool Has(const std::vector<uint32_t>& kinds, uint32_t kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The error records (level 5) captured so far whose text holds `part`.
inline std::vector<std::string> ErrorRecordsWith(const vexa_test::LogCapture& log,
                                                 const std::string& part) {
  std::vector<std::string> texts;
  for (const vexa_test::CapturedRecord& record : log.Records()) {
    if (record.level == 5 && record.text.find(part) != std::string::npos) {
      texts.push_back(record.text);
    }
  }
  return texts;
}

// Boards as at power-up, shared by this program and the programs it starts (as every program
// started on a board index shares it): the boards configured anew, and the ports' set-up records
// cleared, as a boot clears /run/lock.
class BoardsAtPowerUp {
 public:
  BoardsAtPowerUp() {
    EXPECT_LT(0, Configure());
    for (uint32_t board = 0; board < kBoards; ++board) {
      for (uint32_t port = 0; port < 4; ++port) EXPECT_TRUE(WriteSetUpRecord(board, port, 0));
    }
  }
  ~BoardsAtPowerUp() { EXPECT_LT(0, Configure()); }
  BoardsAtPowerUp(const BoardsAtPowerUp&) = delete;
  BoardsAtPowerUp& operator=(const BoardsAtPowerUp&) = delete;

 private:
  static int32_t Configure() {
    static const auto configure =
        board_kinds_test::SimControl<decltype(&VexaSimConfigure)>("VexaSimConfigure");
    return configure != nullptr ? configure(nullptr) : -99;
  }
};

// An opening of a board through the frame-grabber library and the camera-control library, timed;
// freed with the object.
class Opening {
 public:
  explicit Opening(uint32_t boardIndex) {
    const Clock::time_point start = Clock::now();
    grabber_ = Fg_Init(nullptr, boardIndex);
    EXPECT_NE(nullptr, grabber_);
    if (grabber_ != nullptr) status_ = Vgc_initBoardEx(grabber_, 0, &board_, 0xFFFF, 0);
    seconds_ = SecondsSince(start);
  }
  ~Opening() {
    Free();
    if (grabber_ != nullptr) Fg_FreeGrabber(grabber_);
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  int32_t Status() const { return status_; }
  double Seconds() const { return seconds_; }
  VgcBoardHandle* Board() const { return board_; }
  // Frees the board handle; how long that took, in seconds.
  double Free() {
    if (board_ == nullptr) return 0;
    const Clock::time_point start = Clock::now();
    Vgc_freeBoard(board_);
    board_ = nullptr;
    return SecondsSince(start);
  }

 private:
  Fg_Struct* grabber_ = nullptr;
  VgcBoardHandle* board_ = nullptr;
  int32_t status_ = -1;
  double seconds_ = 0;
};

// Whether the opening's scan finds every camera of the board (Camera Link HS: once both links are
// Ready).
inline ::testing::AssertionResult ScanFindsEveryCamera(const Kind& kind, VgcBoardHandle* board) {
  if (board == nullptr) return ::testing::AssertionFailure() << "no board";
  if (kind.clhs) {
    for (uint32_t channel = 0; channel < 2; ++channel) {
      if (!board_kinds_test::WaitForLinkState(board, channel, board_kinds_test::kLinkReady)) {
        return ::testing::AssertionFailure()
               << "the link of channel " << channel << " is not Ready";
      }
    }
  }
  const int32_t scanned = Vgc_scanPorts(board, kind.portMask, kScanMs, 0);
  if (scanned != 0) return ::testing::AssertionFailure() << "the scan answers " << scanned;
  for (uint32_t port = 0; port < 4; ++port) {
    if (((kCameras >> port) & 1) != 0 && Vgc_isCameraAvailable(board, port) != 1) {
      return ::testing::AssertionFailure() << "no camera on port " << port;
    }
  }
  return ::testing::AssertionSuccess();
}

// The arguments of another program that opens the board and holds it (board_kinds_other_program
// "hold"): it scans the board, on Camera Link HS once its links are Ready; with `forced`, its
// opening forces the reset of the links ("hold-reset").
inline std::vector<std::string> Holding(const Kind& kind, bool forced = false) {
  return {forced ? "hold-reset" : "hold", std::to_string(kind.boardIndex),
          kind.clhs ? "0" : std::to_string(kScanMs)};
}

// A test of a board kind, with the records of the libraries captured.
class PortSetUp : public ::testing::TestWithParam<Kind> {
 protected:
  vexa_test::LogCapture log{vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so"};
};

}  // namespace port_set_up_test
