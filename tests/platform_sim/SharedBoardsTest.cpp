// Boards that several programs share (VEXA_SIM_SHARED_BOARDS): a reset that one program's write
// makes is recorded with its program and kind, read by the others and taken by their boards;
// records that many programs append at once all arrive whole; without the variable nothing is
// recorded and nothing is shared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HalDeclarations.h"
#include "profile/DesignProfile.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

constexpr char kVariable[] = "VEXA_SIM_SHARED_BOARDS";
constexpr uint32_t kCoreHeld = 7;
constexpr uint32_t kCoreRunning = 0;

// Sets VEXA_SIM_SHARED_BOARDS (or removes it, for an empty folder) and configures the default
// board anew; puts the variable back as it was at the end.
class SharedFolderVariable {
 public:
  explicit SharedFolderVariable(const std::string& folder) {
    const char* before = std::getenv(kVariable);
    if (before != nullptr) before_ = std::make_unique<std::string>(before);
    Set(folder.empty() ? nullptr : folder.c_str());
  }
  ~SharedFolderVariable() {
    Set(before_ ? before_->c_str() : nullptr);
    VexaSimConfigure(nullptr);
  }

 private:
  static void Set(const char* value) {
    if (value != nullptr) {
      setenv(kVariable, value, 1);
    } else {
      unsetenv(kVariable);
    }
  }
  std::unique_ptr<std::string> before_;
};

// The address of a register of the default board's design, by name.
uint32_t AddressOf(const std::string& name) {
  std::string error;
  const auto design =
      vexa::sim::DesignProfile::Load(vexa_test::StageDir() + "/bin/designs/cxp6_x4.design", error);
  EXPECT_TRUE(design.has_value()) << error;
  return design ? design->AddressOf(name) : 0;
}

// The default board configured anew and opened; null on failure.
VHalDevice* OpenDefaultBoard() {
  if (VexaSimConfigure(nullptr) != 1) return nullptr;
  return VHalInitDevice(0, nullptr);
}

// Every record of board 0 (none when reading fails, which the test then reports).
std::vector<VexaSimBoardReset> Records() {
  uint32_t count = 0;
  const int32_t sized = VexaSimReadBoardResets(0, nullptr, 0, &count);
  EXPECT_TRUE(sized == 0 || sized == VEXA_SIM_E_CAPACITY) << sized;
  std::vector<VexaSimBoardReset> records(count);
  EXPECT_EQ(0, VexaSimReadBoardResets(0, records.data(), count, &count));
  records.resize(count);
  return records;
}

// A control core's reset register that one program writes while another has the core running:
// with a shared folder the second program's board holds the core in reset and both programs read
// the records of both; without one, the second program's core runs on and nothing is recorded.
TEST(SharedBoards, AnotherProgramsCoreResetIsRecordedAndTakenOnlyWhereTheFolderIsShared) {
  const uint32_t core = AddressOf("CxpReset_0");
  ASSERT_NE(0u, core);
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "not shared");
    vexa_test::TemporaryFolder folder;
    const SharedFolderVariable variable(shared ? folder.Path() : "");
    VHalDevice* device = OpenDefaultBoard();
    ASSERT_NE(nullptr, device) << VexaSimLastError();
    ASSERT_EQ(0, VHalRegisterWrite(device, core, kCoreRunning));

    vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel&) {
      VHalDevice* own = OpenDefaultBoard();
      return own != nullptr && VHalRegisterWrite(own, core, kCoreHeld) == 0 ? 0 : 1;
    });
    ASSERT_EQ(0, other.Wait());
    uint64_t state = 0xDEAD;
    ASSERT_EQ(0, VHalRegisterRead(device, core, &state));
    uint32_t count = 0;
    if (!shared) {
      EXPECT_EQ(kCoreRunning, state);
      EXPECT_EQ(VEXA_SIM_E_NOT_SHARED, VexaSimReadBoardResets(0, nullptr, 0, &count));
      continue;
    }
    EXPECT_EQ(kCoreHeld, state);
    // This program's release of the core (the default board starts with its cores held), then
    // the other's reset, each with its program.
    const std::vector<VexaSimBoardReset> records = Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(getpid(), records[0].pid);
    EXPECT_EQ(0u, records[0].port);
    EXPECT_EQ(uint32_t{VEXA_SIM_RESET_CORE_RELEASED}, records[0].kind);
    EXPECT_NE(getpid(), records[1].pid);
    EXPECT_GT(records[1].pid, 0);
    EXPECT_EQ(0u, records[1].port);
    EXPECT_EQ(uint32_t{VEXA_SIM_RESET_CORE}, records[1].kind);
    EXPECT_LE(records[0].timeNs, records[1].timeNs);
    VHalFreeDevice(device);
  }
}

// A program that opens the board after others have left it takes it as they left it: a core
// they let run runs, and a port they switched off has no power.
TEST(SharedBoards, AProgramTakesTheBoardAsTheOthersLeftIt) {
  vexa_test::TemporaryFolder folder;
  const SharedFolderVariable variable(folder.Path());
  const uint32_t core = AddressOf("CxpReset_2");
  const uint32_t powerWrite = AddressOf("wCxpPowerEnablePower");
  const uint32_t powerRead = AddressOf("rCxpPowerEnablePower");
  ASSERT_TRUE(core != 0 && powerWrite != 0 && powerRead != 0);
  vexa_test::ForkedChild other([&](vexa_test::ForkedChild::Channel&) {
    VHalDevice* own = OpenDefaultBoard();
    return own != nullptr && VHalRegisterWrite(own, core, kCoreRunning) == 0 &&
                   VHalRegisterWrite(own, powerWrite, 0xB) == 0
               ? 0
               : 1;
  });
  ASSERT_EQ(0, other.Wait());
  VHalDevice* device = OpenDefaultBoard();
  ASSERT_NE(nullptr, device) << VexaSimLastError();
  uint64_t state = 0xDEAD;
  uint64_t power = 0xDEAD;
  EXPECT_EQ(0, VHalRegisterRead(device, core, &state));
  EXPECT_EQ(0, VHalRegisterRead(device, powerRead, &power));
  EXPECT_EQ(kCoreRunning, state);
  EXPECT_EQ(0xBu, power);
  VHalFreeDevice(device);
}

// Four programs, each on a control core of its own, write its resets and releases as fast as
// they can, all at once: every record arrives whole, each program's in the order it made them.
TEST(SharedBoards, RecordsThatManyProgramsAppendAtOnceAreWhole) {
  constexpr int kPrograms = 4;
  constexpr int kWritesEach = 4000;
  vexa_test::TemporaryFolder folder;
  const SharedFolderVariable variable(folder.Path());
  std::vector<std::unique_ptr<vexa_test::ForkedChild>> programs;
  for (int program = 0; program < kPrograms; ++program) {
    const uint32_t core = AddressOf("CxpReset_" + std::to_string(program));
    ASSERT_NE(0u, core);
    programs.push_back(
        std::make_unique<vexa_test::ForkedChild>([core](vexa_test::ForkedChild::Channel&) {
          VHalDevice* own = OpenDefaultBoard();
          if (own == nullptr) return 1;
          // The board starts with its cores held: release, hold, release, ...
          for (int write = 0; write < kWritesEach; ++write) {
            if (VHalRegisterWrite(own, core, write % 2 == 0 ? kCoreRunning : kCoreHeld) != 0) {
              return 1;
            }
          }
          return 0;
        }));
  }
  for (auto& program : programs) EXPECT_EQ(0, program->Wait());

  uint32_t count = 0;
  EXPECT_EQ(VEXA_SIM_E_ARGUMENT, VexaSimReadBoardResets(0, nullptr, 1, &count));
  EXPECT_EQ(VEXA_SIM_E_ARGUMENT, VexaSimReadBoardResets(0, nullptr, 0, nullptr));
  EXPECT_EQ(VEXA_SIM_E_CAPACITY, VexaSimReadBoardResets(0, nullptr, 0, &count));
  EXPECT_EQ(uint32_t{kPrograms * kWritesEach}, count);

  struct Seen {
    int records = 0;
    uint32_t port = 0;
    uint64_t lastTimeNs = 0;
    int outOfOrder = 0;
  };
  std::map<int32_t, Seen> byProgram;
  for (const VexaSimBoardReset& record : Records()) {
    Seen& seen = byProgram[record.pid];
    const uint32_t expected =
        seen.records % 2 == 0 ? VEXA_SIM_RESET_CORE_RELEASED : VEXA_SIM_RESET_CORE;
    if (record.kind != expected || record.timeNs < seen.lastTimeNs) ++seen.outOfOrder;
    if (seen.records == 0) seen.port = record.port;
    if (record.port != seen.port) ++seen.outOfOrder;
    seen.lastTimeNs = record.timeNs;
    ++seen.records;
  }
  EXPECT_EQ(size_t{kPrograms}, byProgram.size());
  for (const auto& [pid, seen] : byProgram) {
    SCOPED_TRACE(pid);
    EXPECT_EQ(kWritesEach, seen.records);
    EXPECT_EQ(0, seen.outOfOrder);
  }
}

// A folder whose record cannot be made fails the configuration, which names the file.
TEST(SharedBoards, AFolderThatCannotHoldTheRecordFailsTheConfiguration) {
  vexa_test::TemporaryFolder folder;
  const std::string missing = folder / "missing";
  const SharedFolderVariable variable(missing);
  EXPECT_EQ(VEXA_SIM_E_BOARDS_FILE, VexaSimConfigure(nullptr));
  EXPECT_NE(std::string::npos,
            std::string(VexaSimLastError()).find(missing + "/vexa_sim-board_0-resets"))
      << VexaSimLastError();
}

}  // namespace
