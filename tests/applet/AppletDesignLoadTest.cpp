// grabcore loads the design an applet carries into the board before it creates the applet's
// object (Fg_Init with the applet's name), and the simulated HAL runs a design handed to it
// (VHalConfigureFpga): the staged libraries, boards configured per test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "grabcore.h"
#include "outside/HalEntries.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"

// Expands once per entry of VEXA_HAL_ENTRIES into an extern "C" declaration built from result,
// name and parameters; the arguments and answer columns are not used. This lets the tests call the
// HAL entries directly.
#define DECLARE_HAL(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_HAL_ENTRIES(DECLARE_HAL)
#undef DECLARE_HAL

namespace applet_test {
namespace {

// Registers of the Grabmono design's own, with their initial values.
constexpr std::uint32_t kPixelShift = 0x8008;    // 0x0F0
constexpr std::uint32_t kFrameCounter = 0x8018;  // 0x600D
constexpr std::uint32_t kTimestamp = 0x8028;     // 0x0123456789ABCDEF

// One board of the case's own description; the process's boards again afterwards.
class BoardOfItsOwn : public ::testing::Test {
 protected:
  void configure(const std::string& board) {
    vexa_test::WriteTextFile(folder_ / "case.boards", "[board]\n" + board);
    // The simulator is expected to report 1 for the one [board] section. On failure its own error
    // text is shown.
    ASSERT_EQ(1, VexaSimConfigure((folder_ / "case.boards").c_str())) << VexaSimLastError();
  }
  void TearDown() override {
    // Faults left on board 0 are cleared before the boards are replaced.
    VexaSimClearFaults(0);
    VexaSimConfigure(nullptr);
  }

  std::uint64_t peek(std::uint32_t address) {
    // The 0xBAD preset makes a failed peek visible in the value as well as in the EXPECT.
    std::uint64_t value = 0xBAD;
    EXPECT_EQ(0, VexaSimPeekRegister(0, address, &value));
    return value;
  }

  vexa_test::TemporaryFolder folder_;
};

TEST_F(BoardOfItsOwn, AppletForAnotherBoardTypeIsRefused) {
  configure("type = TB-1200-CXP6-x4\n");
  // The board type in the file differs from the one the applet is for, so no record is made.
  EXPECT_EQ(nullptr, Fg_Init("Grabmono", 0));
  EXPECT_EQ(FG_SIM_APPLET_WRONG_BOARD, Fg_getLastErrorNumber(nullptr));
  EXPECT_EQ(0u, peek(kFrameCounter)) << "the board still runs its own design";
}

TEST_F(BoardOfItsOwn, BoardRunningItsDefaultDesignRunsTheAppletsDesignAfterwards) {
  configure("type = TB-1200-CXP12-x1\ncxp.cameras = 1\n");
  char name[64] = {};
  int32_t status = 0;
  // The HAL handle is opened before Fg_Init, so the test can check that it survives the design
  // being reloaded.
  VHalDevice* device = VHalInitDevice(0, &status);
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(0, VHalGetBoardInfoString(device, "design/name", name, sizeof name));
  EXPECT_STREQ("cxp12_x1", name);
  EXPECT_EQ(0u, peek(kFrameCounter));

  Fg_Struct* record = Fg_Init("Grabmono", 0);
  ASSERT_NE(nullptr, record) << Fg_getLastErrorNumber(nullptr);
  // After Fg_Init, the three registers hold the design's initial values, so the applet's design
  // was loaded into the board.
  EXPECT_EQ(0xF0u, peek(kPixelShift));
  EXPECT_EQ(0x600Du, peek(kFrameCounter));
  EXPECT_EQ(0x0123456789ABCDEFull, peek(kTimestamp));
  ASSERT_EQ(0, VHalGetBoardInfoString(device, "design/name", name, sizeof name));
  EXPECT_STREQ("Grabmono", name) << "a handle opened before stays valid";
  std::uint64_t value = 0;
  EXPECT_EQ(0, VHalRegisterRead(device, kFrameCounter, &value));
  EXPECT_EQ(0x600Du, value);
  EXPECT_EQ(0, Fg_FreeGrabber(record));
  EXPECT_EQ(0, VHalFreeDevice(device));
}

TEST_F(BoardOfItsOwn, FailingConfigurationFailsTheInit) {
  configure("type = TB-1200-CXP12-x1\n");
  // Only the first VHalConfigureFpga call on board 0 fails, with -77 (times = 1).
  VexaSimFault fault{};
  fault.board = 0;
  fault.kind = VEXA_SIM_FAULT_CALL;
  fault.call = "VHalConfigureFpga";
  fault.status = -77;
  fault.times = 1;
  ASSERT_GE(VexaSimInjectFault(&fault), 0);
  // The fault's status becomes the process-wide last error.
  EXPECT_EQ(nullptr, Fg_Init("Grabmono", 0));
  EXPECT_EQ(-77, Fg_getLastErrorNumber(nullptr));
  // The second Init finds the fault used up and succeeds.
  Fg_Struct* record = Fg_Init("Grabmono", 0);
  EXPECT_NE(nullptr, record) << "the board was released and opens again";
  if (record != nullptr) {
    EXPECT_EQ(0, Fg_FreeGrabber(record));
  }
}

TEST_F(BoardOfItsOwn, HalRunsTheDesignOfAnImage) {
  configure("type = TB-1200-CXP12-x1\n");
  int32_t status = 0;
  VHalDevice* device = VHalInitDevice(0, &status);
  ASSERT_NE(nullptr, device);
  struct Case {
    const char* name;
    std::string image;
    std::int32_t result;
  };
  const std::string mini = std::string("design Mini\nboards TB-1200-CXP12-x1\n") +
                           "register Mini 0x10 width=16 init=5\n";
  // The profile text is taken only up to its NUL, so the bytes after it do not matter. Text that
  // is no profile, empty text and a profile for another board type are all refused with -2.
  const Case cases[] = {
      {"no profile", "this is no design profile", -2},
      {"empty", "", -2},
      {"another board type", "design Other\nboards TB-1200-CL-Full\n", -2},
      {"a profile, then bytes after its NUL", mini + std::string(1, '\0') + "\x01\x02 garbage", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Register 0x10 is set to 9 before each case. Reading 5 afterwards shows that the Mini
    // design's init ran, and 9 shows that nothing was loaded.
    ASSERT_EQ(0, VexaSimPokeRegister(0, 0x10, 9));
    EXPECT_EQ(c.result, VHalConfigureFpga(device, c.image.data(), c.image.size()));
    EXPECT_EQ(c.result == 0 ? 5u : 9u, peek(0x10));
  }
  // A null image is refused with -2 even with a non-zero size.
  EXPECT_EQ(-2, VHalConfigureFpga(device, nullptr, 10));
  EXPECT_EQ(0, VHalFreeDevice(device));
  // After VHalFreeDevice, the same handle is answered with -1.
  EXPECT_EQ(-1, VHalConfigureFpga(device, mini.data(), mini.size()));
}

}  // namespace
}  // namespace applet_test
