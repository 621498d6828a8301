// FGWrapper on simulated Camera Link boards: the configuration from the design's register or
// its mode parameters, and the failures that throw gencp_error.
#include <gtest/gtest.h>

#include <string>

#include "FGWrapper.h"
#include "GenCP/GenCPException.h"
#include "SimControl.h"
#include "bindings/GrabcoreBinding.h"
#include "outside/BoardRecord.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::genicam::FGWrapper;
using vexa::genicam::gencp_error;

// The test writes this register in board 0's simulation with PokeRegister to drive
// GetCameraLinkMode.
constexpr uint32_t kConfigurationRegister = 0x200;  // AACamPortConfig in cl_full.design

// SetUp opens the simulation control; record_ holds the open board record, and TearDown frees only
// the one still held when the test ends.
class FGWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Open()); }
  void TearDown() override {
    if (record_ != nullptr) Fg_FreeGrabber(record_);
  }

  // Configures one board from a description's text and opens it through grabcore.
  std::shared_ptr<FGWrapper> Board(const std::string& description) {
    // Configure returns the number of boards it set up, and exactly one is expected before board 0
    // is opened.
    vexa_test::WriteTextFile(folder_ / "boards.txt", description);
    EXPECT_EQ(1, sim_.Configure((folder_ / "boards.txt").c_str())) << sim_.LastError();
    record_ = Fg_InitTrampoline(0);
    EXPECT_NE(nullptr, record_);
    // Returning nullptr lets each caller's ASSERT_TRUE stop the test when the board could not be
    // opened.
    if (record_ == nullptr) return nullptr;
    VHalDevice* device = vexa::outside::BoardRecordDevice(record_);
    return FGWrapper::Create(device, vexa::outside::BoardRecordDesign(record_),
                             VHalGetBoardInfoInt(device, "board/type"));
  }
  // A design file in the test's folder; returns its path.
  std::string Design(const std::string& name, const std::string& text) {
    vexa_test::WriteTextFile(folder_ / (name + ".design"), text);
    return folder_ / (name + ".design");
  }
  // Returns the message of the gencp_error thrown by GetCameraLinkMode and checks its status is
  // 0x8FFF; when nothing is thrown it returns an empty string, so a comparison with an expected
  // message fails.
  static std::string Thrown(const FGWrapper& wrapper) {
    try {
      wrapper.GetCameraLinkMode();
    } catch (const gencp_error& error) {
      EXPECT_EQ(0x8FFFu, error.GetStatus());
      return error.what();
    }
    return "";
  }

  SimControl sim_;
  vexa_test::TemporaryFolder folder_;
  Fg_Struct* record_ = nullptr;
};

TEST_F(FGWrapperTest, RegisterClassMapsTheConfigurationRegister) {
  const auto wrapper = Board("[board]\ntype = TB-1200-CL-Full\n");
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(4, wrapper->GetCameraLinkMode());  // the design's initial value 2: Full
  const struct {
    uint64_t value;
    int32_t mode;
  } kCases[] = {{0, 2}, {1, 3}, {2, 4}, {3, 2}, {0xFFFFFFFFFFFFFFFFull, 2}};
  for (const auto& test : kCases) {
    ASSERT_EQ(0, sim_.PokeRegister(0, kConfigurationRegister, test.value));
    EXPECT_EQ(test.mode, wrapper->GetCameraLinkMode()) << test.value;
  }
}

TEST_F(FGWrapperTest, RegisterClassFailsWhenTheRegisterIsAbsentOrUnreadable) {
  auto wrapper = Board("[board]\ntype = TB-1200-CL-Full\n");
  ASSERT_TRUE(wrapper);
  VexaSimFault fault{};
  fault.kind = VEXA_SIM_FAULT_ADDRESS;
  fault.address = kConfigurationRegister;
  fault.status = -5;
  ASSERT_GE(sim_.InjectFault(&fault), 0);
  EXPECT_EQ("Cannot detect Applet configuration.", Thrown(*wrapper));
  // The first board is freed here because the next Board call overwrites record_, after which
  // TearDown frees only the second board.
  Fg_FreeGrabber(record_);

  // Here the cause is a design that defines no configuration register, not a read fault.
  wrapper = Board("[board]\ntype = TB-1200-CL-Full\ndesign = " +
                  Design("no_register", "design no_register\n") + "\n");
  ASSERT_TRUE(wrapper);
  EXPECT_EQ("Cannot detect Applet configuration.", Thrown(*wrapper));
}

// A Base board with a custom design takes its mode from the design's mode parameters rather than
// from the register, and a design with none of them yields 5.
TEST_F(FGWrapperTest, ParameterClassTakesTheFirstModeParameterOfTheDesign) {
  const struct {
    const char* parameters;
    int32_t mode;
  } kCases[] = {
      {"register Device1\\Process0\\Camera\\BaseMode 0x10\n", 2},
      {"register Device1\\Process0\\Camera\\MediumMode 0x10\n", 3},
      {"register Device1\\Process0\\Cam\\FullMode 0x10\n", 4},
      {"register Device1\\Process0\\Camera\\FullMode 0x10\n"
       "register Device1\\Process0\\Camera\\MediumMode 0x20\n",
       3},
      {"register SomethingElse 0x10\n", 5},
  };
  for (const auto& test : kCases) {
    const std::string design = Design("modes", std::string("design modes\n") + test.parameters);
    const auto wrapper = Board("[board]\ntype = TB-1200-CL-Base\ndesign = " + design + "\n");
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(test.mode, wrapper->GetCameraLinkMode()) << test.parameters;
    // Freeing and clearing record_ on each round keeps the next Board call and TearDown from
    // freeing a stale record.
    Fg_FreeGrabber(record_);
    record_ = nullptr;
  }
}

// After the access log is cleared, GetCameraLinkMode must throw for the CXP board type, and the
// empty log shows it touched no register first.
TEST_F(FGWrapperTest, OtherBoardTypesThrowBeforeTouchingTheBoard) {
  const auto wrapper = Board("[board]\ntype = TB-1200-CXP6-x4\nmodules = none\n");
  ASSERT_TRUE(wrapper);
  ASSERT_EQ(0, sim_.ClearAccessLog(0));
  EXPECT_EQ("Cannot interpret board type.", Thrown(*wrapper));
  VexaSimAccess entry;
  EXPECT_EQ(0, sim_.ReadAccessLog(0, &entry, 1));
}

}  // namespace
