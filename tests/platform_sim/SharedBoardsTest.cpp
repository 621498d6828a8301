// A simulated board is one board for every program on its lock files, as hardware is: what one
// program does to it (registers, resets, port mappings, LEDs, cameras and their cables, serial
// ports) every other program sees, a program started later takes it as the others left it, and
// a board configured anew starts at power-up for all of them; programs of other lock names, or of
// other boards, have boards of their own. The board survives a program killed in the middle of an
// access and bytes that others put in its file; what is planted at its file's name leaves a
// program a board of its own; another account's hold of its lock costs an access its bound. Its
// record of what happened is bounded. Children forked beside threads that use it open and free it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalDeclarations.h"
#include "profile/DesignProfile.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/PrivateLockFolders.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallStepper.h"
#include "vexa_test/TestNames.h"

namespace {

constexpr uint32_t kCoreHeld = 7;
constexpr uint32_t kCoreRunning = 0;
constexpr uint32_t kOtherAccount = 40031;  // a user that is neither root nor the test's
constexpr uint64_t kPowerUpMapping = 0x7654321076543210ull;  // the port mapping's identity
constexpr uint64_t kOtherMapping = 0x7654321076543201ull;

// The address of a register of a design of bin/designs, by name.
uint32_t AddressOf(const std::string& name, const std::string& design = "cxp6_x4") {
  std::string error;
  const auto profile = vexa::sim::DesignProfile::Load(
      vexa_test::StageDir() + "/bin/designs/" + design + ".design", error);
  EXPECT_TRUE(profile.has_value()) << error;
  return profile ? profile->AddressOf(name) : 0;
}

std::string AllKinds() {
  return vexa_test::StageDir() + "/bin/boards/all_kinds.boards";
}

// The boards of `file` (null: the default set) configured anew; the process's own boards again at
// the end.
class Boards {
 public:
  explicit Boards(const char* file = nullptr) {
    EXPECT_GT(VexaSimConfigure(file), 0) << VexaSimLastError();
  }
  ~Boards() { VexaSimConfigure(nullptr); }
};

uint64_t Read(uint32_t board, uint32_t address) {
  VHalDevice* device = VHalInitDevice(board, nullptr);
  uint64_t value = 0xDEAD;
  EXPECT_EQ(0, VHalRegisterRead(device, address, &value));
  VHalFreeDevice(device);
  return value;
}

bool Write(uint32_t board, uint32_t address, uint64_t value) {
  VHalDevice* device = VHalInitDevice(board, nullptr);
  const bool written = device != nullptr && VHalRegisterWrite(device, address, value) == 0;
  VHalFreeDevice(device);
  return written;
}

// Runs `work` in another program on the boards, a child of fork(): its exit status (0 when
// `work` answered true).
int InOtherProgram(const std::function<bool()>& work) {
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) { return work() ? 0 : 1; });
  return child.Wait();
}

// Every record of a board (none when reading fails, which the test then reports).
std::vector<VexaSimBoardReset> Records(uint32_t board = 0) {
  uint32_t count = 0;
  const int32_t sized = VexaSimReadBoardResets(board, nullptr, 0, &count);
  EXPECT_TRUE(sized == 0 || sized == VEXA_SIM_E_CAPACITY) << sized;
  std::vector<VexaSimBoardReset> records(count);
  EXPECT_EQ(0, VexaSimReadBoardResets(board, records.data(), count, &count));
  records.resize(count);
  return records;
}

// The shared file of board `index` of the test's lock names, in the users' lock folder.
std::string SharedFileOf(uint32_t index) {
  return vexa_test::LockFilePath("vexa_hal-board_" + std::to_string(index));
}

// Becomes another account, for a child of fork().
bool BecomeOtherAccount() {
  return setgroups(0, nullptr) == 0 && setresgid(kOtherAccount, kOtherAccount, kOtherAccount) == 0 &&
         setresuid(kOtherAccount, kOtherAccount, kOtherAccount) == 0;
}

// One program changes the board, and another sees the change at once, whichever part of the
// board it is: the firmware's registers, its resets, the port mapping, the LEDs, the cameras'
// memory and cables, the serial ports' set-ups.
TEST(SharedBoards, WhatOneProgramDoesToTheBoardEveryOtherProgramSees) {
  const Boards boards(AllKinds().c_str());
  constexpr uint32_t kCxp = 0, kCl = 1, kClhs = 3;
  const uint32_t core = AddressOf("CxpReset_0");
  const uint32_t mapWrite = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  const uint32_t ledWrite = AddressOf("CxpLedModeSelectWrite_1");
  const uint32_t ledRead = AddressOf("CxpLedModeSelectRead_1");
  ASSERT_TRUE(core && mapWrite && mapRead && ledWrite && ledRead);
  const uint8_t serial[] = {'S', 'H', 'A', 'R', 'E', 'D'};
  const struct {
    const char* name;
    std::function<bool()> other;  // what the other program does
    std::function<void()> check;  // what this program sees then
  } cases[] = {
      {"a control core's reset", [&] { return Write(kCxp, core, kCoreRunning); },
       [&] { EXPECT_EQ(kCoreRunning, Read(kCxp, core)); }},
      {"the port mapping", [&] { return Write(kCxp, mapWrite, kOtherMapping); },
       [&] { EXPECT_EQ(kOtherMapping, Read(kCxp, mapRead)); }},
      {"an LED", [&] { return Write(kCxp, ledWrite, 3); },
       [&] { EXPECT_EQ(3u, Read(kCxp, ledRead)); }},
      {"a CoaXPress camera's memory",
       [&] { return VexaSimCxpPokeCamera(kCxp, 0, 0x20B0, serial, sizeof serial) == 0; },
       [&] {
         uint32_t value = 0;
         EXPECT_EQ(0, VexaSimCxpPeekCameraRegister(kCxp, 0, 0x20B0, &value));
         EXPECT_EQ(0x53484152u, value);  // "SHAR"
       }},
      {"a Camera Link HS camera's cable", [&] { return VexaSimClhsSetCable(kClhs, 1, 0) == 0; },
       [&] {
         int32_t up = 1;
         EXPECT_EQ(0, VexaSimClhsLinkUp(kClhs, 1, &up));
         EXPECT_EQ(0, up);
       }},
      {"a Camera Link camera pulled out",
       [&] { return VexaSimClSetCameraPresent(kCl, 0, 0) == 0; },
       [&] {
         VHalDevice* device = VHalInitDevice(kCl, nullptr);
         EXPECT_EQ(0u, VHalGetCameraStatusExtended(device, 0));
         VHalFreeDevice(device);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, InOtherProgram(c.other));
    c.check();
  }

  // A serial port that the other program sets up closes this program's queues of it.
  VHalDevice* device = VHalInitDevice(kCl, nullptr);
  ASSERT_EQ(0, VexaSimClSetCameraPresent(kCl, 0, 1));
  int32_t receive = 0, transmit = 0;
  ASSERT_EQ(0, VHalClSerInit(device, 0, 9600, &receive, &transmit));
  EXPECT_EQ(0, VHalDataQueueGetNrOfWords(device, receive));
  ASSERT_EQ(0, InOtherProgram([] {
              VHalDevice* own = VHalInitDevice(kCl, nullptr);
              int32_t rx = 0, tx = 0;
              return VHalClSerInit(own, 0, 9600, &rx, &tx) == 0;
            }));
  EXPECT_EQ(-1, VHalDataQueueGetNrOfWords(device, receive));
  VHalFreeDevice(device);

  // Each program's resets are in the one record of the board, with its program.
  int mine = 0, others = 0;
  for (const VexaSimBoardReset& record : Records(kCl)) {
    if (record.kind != VEXA_SIM_RESET_SERIAL) continue;
    ++(record.pid == getpid() ? mine : others);
  }
  EXPECT_EQ(1, mine);
  EXPECT_EQ(1, others);
}

// A program started after the others ended takes the board as they left it: a core they let
// run runs, and a port they switched off has no power.
TEST(SharedBoards, AProgramStartedLaterTakesTheBoardAsTheOthersLeftIt) {
  const Boards boards;
  const uint32_t core = AddressOf("CxpReset_2");
  const uint32_t powerWrite = AddressOf("wCxpPowerEnablePower");
  const uint32_t powerRead = AddressOf("rCxpPowerEnablePower");
  ASSERT_TRUE(core != 0 && powerWrite != 0 && powerRead != 0);
  ASSERT_EQ(0, InOtherProgram([&] {
              return Write(0, core, kCoreRunning) && Write(0, powerWrite, 0xB);
            }));
  EXPECT_TRUE(vexa_test::RunInFreshProcess([&] {
    EXPECT_EQ(kCoreRunning, Read(0, core));
    EXPECT_EQ(0xBu, Read(0, powerRead));
  }));
}

// A board configured anew starts at power-up for every program on it, as a board switched off
// and on: a program that runs on sees the port mapping as at power-up again.
TEST(SharedBoards, ABoardConfiguredAnewStartsAtPowerUpForEveryProgram) {
  const Boards boards;
  const uint32_t mapWrite = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  ASSERT_TRUE(Write(0, mapWrite, kOtherMapping));
  vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel& channel) {
    if (Read(0, mapRead) != kOtherMapping) return 1;
    channel.Ready();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Read(0, mapRead) == kPowerUpMapping) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 2;
  });
  ASSERT_TRUE(other.WaitReady(10000));
  EXPECT_EQ(1, VexaSimConfigure(nullptr)) << VexaSimLastError();
  EXPECT_EQ(0, other.Wait());
}

// A program on lock names of its own (another test's, or a test's program given names of its
// own) has a board of its own.
TEST(SharedBoards, AProgramOfOtherLockNamesHasABoardOfItsOwn) {
  const Boards boards;
  const uint32_t mapWrite = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  ASSERT_EQ(0, InOtherProgram([&] {
              setenv("VEXA_TEST_LOCK_PREFIX", vexa_test::ScratchName("own-").c_str(), 1);
              return VexaSimConfigure(nullptr) == 1 && Write(0, mapWrite, kOtherMapping) &&
                     Read(0, mapRead) == kOtherMapping;
            }));
  EXPECT_EQ(kPowerUpMapping, Read(0, mapRead));
  uint32_t count = 0;
  EXPECT_NE(VEXA_SIM_E_NOT_SHARED, VexaSimReadBoardResets(0, nullptr, 0, &count));
}

// A program that describes a board of the index otherwise (another board file) takes the board
// over, as the one board of the index: a program of the other description that uses it goes on
// with a board of its own, and says so.
TEST(SharedBoards, AProgramOfAnotherBoardTakesItOverAndTheOthersKeepTheirOwn) {
  const Boards boards;
  const uint32_t mapWrite = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  ASSERT_TRUE(Write(0, mapWrite, kOtherMapping));
  vexa_test::TemporaryFolder folder;
  const std::string otherBoard = folder / "other.boards";
  vexa_test::WriteTextFile(otherBoard, "[board]\ntype = TB-1200-CXP6-x4\nserial = 0x77\n");
  ASSERT_EQ(0, InOtherProgram([&] {
              return VexaSimConfigure(otherBoard.c_str()) == 1 &&
                     Read(0, mapRead) == kPowerUpMapping;
            }));
  EXPECT_EQ(kOtherMapping, Read(0, mapRead)) << "this program's board as it knew it";
  uint32_t count = 0;
  EXPECT_EQ(VEXA_SIM_E_NOT_SHARED, VexaSimReadBoardResets(0, nullptr, 0, &count));
}

// Where an installation as root made the boards' files (as it made their lock files, in root's
// lock folder), a program keeps the board in root's file and makes none in the users' lock folder;
// a file at that name that is not root's leaves a program a board of its own.
TEST(SharedBoards, RootsFileOfAnInstallationIsTheBoards) {
  if (geteuid() != 0) GTEST_SKIP() << "makes root's lock folder: root only";
  const uint32_t mapWrite = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  const std::string roots = vexa_test::RootLockFolder() + "/vexa_hal-board_0";
  const struct {
    const char* name;
    uid_t owner;
    bool shared;
  } cases[] = {{"root's", 0, true}, {"another account's", kOtherAccount, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, InOtherProgram([&] {
                // Lock folders of this program's own, with the real lock names.
                unsetenv("VEXA_TEST_LOCK_PREFIX");
                if (!vexa_test::EnterPrivateLockFolders().empty() ||
                    !vexa_test::MakeRootLockFiles({"vexa_hal-board_0"}).empty() ||
                    chmod(roots.c_str(), 0666) != 0 || chown(roots.c_str(), c.owner, 0) != 0) {
                  return false;
                }
                if (VexaSimConfigure(nullptr) != 1 || !Write(0, mapWrite, kOtherMapping)) {
                  return false;
                }
                uint32_t count = 0;
                const int32_t read = VexaSimReadBoardResets(0, nullptr, 0, &count);
                if (!c.shared) {
                  return read == VEXA_SIM_E_NOT_SHARED &&
                         std::string(VexaSimLastError()).find("not root's") != std::string::npos;
                }
                // The board is in root's file; nothing was made in the users' lock folder.
                struct stat file {};
                return read != VEXA_SIM_E_NOT_SHARED && Read(0, mapRead) == kOtherMapping &&
                       stat(roots.c_str(), &file) == 0 && file.st_size > 0 &&
                       vexa_test::FolderEntries("/run/lock").size() == 1;
              }));
  }
}

// Four programs, each on a control core of its own, write its resets and releases as fast as
// they can, all at once: each program's last write is on the board, and the board's record keeps
// the latest of them, each whole, each program's in the order it made them.
TEST(SharedBoards, TheRecordKeepsTheLatestResetsWhole) {
  constexpr int kPrograms = 4;
  constexpr int kWritesEach = 2000;
  const Boards boards;
  std::vector<std::unique_ptr<vexa_test::ForkedChild>> programs;
  for (int program = 0; program < kPrograms; ++program) {
    const uint32_t core = AddressOf("CxpReset_" + std::to_string(program));
    ASSERT_NE(0u, core);
    programs.push_back(
        std::make_unique<vexa_test::ForkedChild>([core](vexa_test::ForkedChild::Channel&) {
          // The board starts with its cores held: release, hold, release, ...
          for (int write = 0; write < kWritesEach; ++write) {
            if (!Write(0, core, write % 2 == 0 ? kCoreRunning : kCoreHeld)) return 1;
          }
          return 0;
        }));
  }
  for (auto& program : programs) EXPECT_EQ(0, program->Wait());
  // Every program's last write is on the board: a hold.
  for (int program = 0; program < kPrograms; ++program) {
    EXPECT_EQ(kCoreHeld, Read(0, AddressOf("CxpReset_" + std::to_string(program))));
  }

  uint32_t count = 0;
  EXPECT_EQ(VEXA_SIM_E_ARGUMENT, VexaSimReadBoardResets(0, nullptr, 1, &count));
  EXPECT_EQ(VEXA_SIM_E_ARGUMENT, VexaSimReadBoardResets(0, nullptr, 0, nullptr));
  EXPECT_EQ(VEXA_SIM_E_CAPACITY, VexaSimReadBoardResets(0, nullptr, 0, &count));
  EXPECT_EQ(1024u, count);
  struct Seen {
    uint32_t lastKind = 0;
    uint32_t port = ~0u;
    uint64_t lastTimeNs = 0;
    int outOfOrder = 0;
  };
  std::map<int32_t, Seen> byProgram;
  for (const VexaSimBoardReset& record : Records()) {
    Seen& seen = byProgram[record.pid];
    const bool alternates = seen.lastKind == 0 || record.kind != seen.lastKind;
    const bool kind =
        record.kind == VEXA_SIM_RESET_CORE || record.kind == VEXA_SIM_RESET_CORE_RELEASED;
    if (!alternates || !kind || record.timeNs < seen.lastTimeNs ||
        (seen.port != ~0u && record.port != seen.port)) {
      ++seen.outOfOrder;
    }
    seen = Seen{record.kind, record.port, record.timeNs, seen.outOfOrder};
  }
  EXPECT_LE(byProgram.size(), size_t{kPrograms});
  for (const auto& [pid, seen] : byProgram) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(0, seen.outOfOrder);
    // The latest are kept: a program's last record is its last write's, a hold.
    EXPECT_EQ(uint32_t{VEXA_SIM_RESET_CORE}, seen.lastKind);
  }
}

// A program killed at any system call of an access, the lock taken or the change half written,
// leaves the board as it was before the access or as after it, and its lock to the next program
// at once.
TEST(SharedBoards, AProgramKilledInTheMiddleOfAnAccessLeavesTheBoardWhole) {
  const Boards boards;
  const uint32_t core = AddressOf("CxpReset_0");
  const uint32_t map = AddressOf("wDiscoverySelect");
  const uint32_t mapRead = AddressOf("rDiscoverySelect");
  ASSERT_TRUE(core && map && mapRead);
  VHalDevice* device = VHalInitDevice(0, nullptr);
  ASSERT_NE(nullptr, device);
  uint64_t value = 0;
  ASSERT_EQ(0, VHalRegisterRead(device, core, &value));  // the file open in this program
  // One access that changes two parts of the board: a core's reset and the port mapping, through
  // a register of each, in one write of the mapping after the core's release.
  const auto access = [&] {
    return VHalRegisterWrite(device, core, kCoreRunning) == 0 &&
           VHalRegisterWrite(device, map, kOtherMapping) == 0
               ? 0
               : 1;
  };
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      ~size_t{0}, [](long) { return 0; }, access);
  ASSERT_TRUE(counted.exited);
  ASSERT_EQ(0, counted.status);
  ASSERT_GT(counted.calls, 4u);
  for (size_t at = 0; at < counted.calls; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at) + " of " +
                 std::to_string(counted.calls));
    ASSERT_EQ(0, VHalRegisterWrite(device, core, kCoreHeld));
    ASSERT_EQ(0, VHalRegisterWrite(device, map, kPowerUpMapping));
    vexa_test::StopAtCall(at, [](long) { return vexa_test::kKillAtCall; }, access);
    const auto start = std::chrono::steady_clock::now();
    uint64_t coreNow = 0, mapNow = 0;
    ASSERT_EQ(0, VHalRegisterRead(device, core, &coreNow));
    ASSERT_EQ(0, VHalRegisterRead(device, mapRead, &mapNow));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(coreNow == kCoreHeld || coreNow == kCoreRunning) << coreNow;
    // The mapping's write is an access of its own: it came after the core's release, or not.
    if (coreNow == kCoreHeld) {
      EXPECT_EQ(kPowerUpMapping, mapNow);
    }
  }
  VHalFreeDevice(device);
}

// Bytes that another program puts into the board's file (its ring of changes spoilt, the file cut
// short) cost the programs on it nothing: each goes on with the board as it knows it, and shares
// it again. (The file: a page of header, 64 KiB of ring, the board's image.)
TEST(SharedBoards, BytesOthersPutIntoTheFileLeaveTheBoardAsItWas) {
  const Boards boards;
  const uint32_t core = AddressOf("CxpReset_2");
  ASSERT_TRUE(Write(0, core, kCoreRunning));
  const std::string file = SharedFileOf(0);
  const struct {
    const char* name;
    std::function<void(int)> spoil;
  } cases[] = {
      {"its ring of noise",
       [](int fd) {
         std::vector<uint8_t> noise(65536);
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
         ASSERT_EQ(static_cast<ssize_t>(noise.size()), pwrite(fd, noise.data(), noise.size(), 4096));
       }},
      {"cut to 10 bytes", [](int fd) { ASSERT_EQ(0, ftruncate(fd, 10)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    c.spoil(fd);
    close(fd);
    EXPECT_EQ(kCoreRunning, Read(0, core));
    ASSERT_EQ(0, InOtherProgram([&] { return Read(0, core) == kCoreRunning; }));
  }
}

// A board whose image another program filled with noise is a board all the same for a program
// that starts then and takes it as it is: every register of every kind of board, every camera's
// link rate and memory, every serial port answer what they answer, and no count, index or offset
// of the noise reaches beyond what it may.
TEST(SharedBoards, ABoardOfNoiseIsUsedWithoutHarm) {
  const Boards boards(AllKinds().c_str());
  const int32_t count = VexaSimBoardCount();
  for (int32_t index = 0; index < count; ++index) {
    const int fd = open(SharedFileOf(index).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const off_t size = lseek(fd, 0, SEEK_END);
    std::vector<uint8_t> noise(static_cast<size_t>(size) - 69632);
    uint32_t seed = 2463534242u + static_cast<uint32_t>(index);
    for (uint8_t& byte : noise) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      byte = static_cast<uint8_t>(seed);
    }
    ASSERT_EQ(static_cast<ssize_t>(noise.size()), pwrite(fd, noise.data(), noise.size(), 69632));
    close(fd);
  }
  EXPECT_TRUE(vexa_test::RunInFreshProcess([count] {
    const std::string designs[] = {"cxp6_x4", "cl_base", "cl_full", "clhs_x2", "clhs_x2_phy"};
    for (int32_t index = 0; index < count; ++index) {
      VHalDevice* device = VHalInitDevice(static_cast<uint32_t>(index), nullptr);
      ASSERT_NE(nullptr, device);
      for (const std::string& design : designs) {
        std::string error;
        const auto profile = vexa::sim::DesignProfile::Load(
            vexa_test::StageDir() + "/bin/designs/" + design + ".design", error);
        if (!profile) continue;
        for (const vexa::sim::DesignRegister& entry : profile->Registers()) {
          uint64_t value = 0;
          VHalRegisterRead(device, entry.address, &value);
          VHalRegisterRead(device, entry.address, &value);
          VHalRegisterWrite(device, entry.address, value);
        }
      }
      uint32_t word = 0;
      uint8_t bytes[16];
      for (uint32_t port = 0; port < 4; ++port) {
        VexaSimCxpCameraLinkRate(static_cast<uint32_t>(index), port, &word);
        VexaSimCxpPeekCameraRegister(static_cast<uint32_t>(index), port, 0x2000, &word);
        VexaSimClPeekCamera(static_cast<uint32_t>(index), port, 0, bytes, sizeof bytes);
        VexaSimClhsPeekCamera(static_cast<uint32_t>(index), port, 0, bytes, sizeof bytes);
        int32_t rx = 0, tx = 0;
        if (VHalClSerInit(device, port, 9600, &rx, &tx) == 0) {
          const uint8_t garbage[8] = {1, 0, 2, 3, 4, 5, 6, 7};
          VHalDataQueueWriteBuffer(device, tx, garbage, sizeof garbage, 10);
          uint32_t words[64];
          VHalDataQueueReadBufferLong(device, rx, words, sizeof words, 1);
        }
      }
      VHalFreeDevice(device);
    }
  }, {{{"VEXA_SIM_BOARDS", AllKinds()}}, {}}));
}

// What another account planted at the name of the board's file before the board was shared (a
// link, a FIFO, a second name of another file, a file the program may not write) is not used:
// the program has a board of its own and says why; the planted file is left as it was.
TEST(SharedBoards, WhatIsPlantedAtTheFilesNameLeavesAProgramABoardOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "plants files of another account: root only";
  const std::string file = SharedFileOf(0);
  // In the lock folder: a second name of a file is made only on its file system.
  const std::string target = vexa_test::LockFilePath("planted-target");
  vexa_test::WriteTextFile(target, "another file of this account's");
  const struct {
    const char* name;
    std::function<bool()> plant;
    const char* said;
    bool asOtherAccount;  // the program runs as another account than the file's owner
  } cases[] = {
      {"a symbolic link", [&] { return symlink(target.c_str(), file.c_str()) == 0; },
       "symbolic link", false},
      {"a FIFO", [&] { return mkfifo(file.c_str(), 0666) == 0; }, "not a regular file", false},
      {"a second name of another file", [&] { return link(target.c_str(), file.c_str()) == 0; },
       "hard link", false},
      {"a file the program may not write",
       [&] {
         const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
         return fd >= 0 && close(fd) == 0 && chown(file.c_str(), 0, 0) == 0 &&
                chmod(file.c_str(), 0644) == 0;
       },
       "Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    ASSERT_TRUE(c.plant());
    struct stat before {};
    ASSERT_EQ(0, lstat(file.c_str(), &before));
    EXPECT_EQ(0, InOtherProgram([&] {
                if (c.asOtherAccount && !BecomeOtherAccount()) return false;
                const bool configured = VexaSimConfigure(nullptr) == 1;
                const std::string said = VexaSimLastError();
                uint32_t count = 0;
                const bool own =
                    VexaSimReadBoardResets(0, nullptr, 0, &count) == VEXA_SIM_E_NOT_SHARED;
                if (!configured || !own || said.find(c.said) == std::string::npos) {
                  std::fprintf(stderr, "configured %d, own %d: %s\n", configured, own,
                               said.c_str());
                  return false;
                }
                // The board works all the same, as this program's own.
                return Write(0, AddressOf("CxpReset_0"), kCoreRunning) &&
                       Read(0, AddressOf("CxpReset_0")) == kCoreRunning;
              }));
    struct stat after {};
    ASSERT_EQ(0, lstat(file.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(before.st_mode, after.st_mode);
  }
  std::filesystem::remove(file);
  EXPECT_EQ("another file of this account's", vexa_test::ReadTextFile(target));
  std::filesystem::remove(target);
}

// Another account that holds the board's lock (every user may open the file) costs an access
// the lock's bound, 5 s, after which it answers that the board was held; the next access after
// the hold ends works at once.
TEST(SharedBoards, AnotherAccountsHoldOfTheLockCostsAnAccessItsBound) {
  const Boards boards;
  const uint32_t core = AddressOf("CxpReset_1");
  ASSERT_TRUE(Write(0, core, kCoreRunning));
  const std::string file = SharedFileOf(0);
  ASSERT_FALSE(file.empty());
  vexa_test::ForkedChild holder([&](vexa_test::ForkedChild::Channel& channel) {
    if (geteuid() == 0 && !BecomeOtherAccount()) return 1;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 2;
    channel.Ready();
    std::this_thread::sleep_for(std::chrono::seconds(7));
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady(10000));
  VHalDevice* device = VHalInitDevice(0, nullptr);
  uint64_t value = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VEXA_SIM_E_BOARD_HELD, VHalRegisterRead(device, core, &value));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(5000));
  EXPECT_LT(waited, std::chrono::milliseconds(6500));
  holder.Kill();
  const auto after = std::chrono::steady_clock::now();
  EXPECT_EQ(0, VHalRegisterRead(device, core, &value));
  EXPECT_EQ(kCoreRunning, value);
  EXPECT_LT(std::chrono::steady_clock::now() - after, std::chrono::seconds(1));
  VHalFreeDevice(device);
}

// A program that reads registers on four threads forks 100 children, from those threads and
// from its own, at any moment of their reads: each child opens the board, reads and writes it,
// and frees it, and none hangs.
TEST(SharedBoards, ChildrenForkedBesideReadingThreadsOpenAndFreeTheBoard) {
  constexpr int kReaders = 4;
  constexpr int kChildren = 100;
  const Boards boards;
  const uint32_t core = AddressOf("CxpReset_0");
  std::atomic<bool> stop{false};
  std::atomic<int> forked{0};
  std::atomic<int> hung{0};
  std::atomic<int> failed{0};
  const auto forkOne = [&] {
    const pid_t child = fork();
    if (child == 0) {
      VHalDevice* device = VHalInitDevice(0, nullptr);
      uint64_t value = 0;
      const bool worked = device != nullptr && VHalRegisterRead(device, core, &value) == 0 &&
                          VHalRegisterWrite(device, core, value) == 0 &&
                          VHalFreeDevice(device) == 0;
      _exit(worked ? 0 : 1);
    }
    if (child < 0) {
      ++failed;
      return;
    }
    // Collected within 10 s, or counted as hung and killed.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ++hung;
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  };
  std::vector<std::thread> readers;
  for (int reader = 0; reader < kReaders; ++reader) {
    readers.emplace_back([&, reader] {
      VHalDevice* device = VHalInitDevice(0, nullptr);
      uint64_t value = 0;
      for (int read = 0; !stop; ++read) {
        VHalRegisterRead(device, core, &value);
        // Each reader forks its share of the children between two of its reads.
        if (read % 50 == reader && forked.fetch_add(1) < kChildren / 2) forkOne();
      }
      VHalFreeDevice(device);
    });
  }
  while (forked.load() < kChildren / 2) std::this_thread::yield();
  for (int child = 0; child < kChildren / 2; ++child) forkOne();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(0, hung.load());
  EXPECT_EQ(0, failed.load());
}

}  // namespace
