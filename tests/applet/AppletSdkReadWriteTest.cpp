// The applet's own parameters read and written as an application does, through the board
// record of the staged grabcore: widths, sources, texts, refusals, the operator writes in
// grabcore's log and the start-up defaults.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ParameterDescriptions.h"
#include "SdkParameterTestSupport.h"

namespace applet_test {
namespace {

constexpr std::int32_t kInvalidArgument = -2070;
constexpr std::int32_t kRefused = -6000;
constexpr std::int32_t kNamedOperatorFailed = -2031;

constexpr std::int32_t kWidth = 100;
constexpr std::int32_t kHeight = 200;
constexpr std::int32_t kXOffset = 300;
constexpr std::int32_t kYOffset = 400;
constexpr std::int32_t kFormat = 700;
constexpr std::int32_t kBitAlignment = 4010;
constexpr std::int32_t kCustomShift = 200396;
constexpr std::int32_t kPixelFormat = 200368;
constexpr std::int32_t kTimeout = 600;
constexpr std::int32_t kCamStatus = 2000;
constexpr std::int32_t kCamStatusExtended = 2050;
constexpr std::int32_t kParamDescr = 24114;
constexpr std::int32_t kDebugSource = 900001;
constexpr std::int32_t kDebugFile = 900000;
constexpr std::int32_t kChannelCurrent = 200350;

// What a read stores: the type code of its value, which gives its width.
struct StoredValue {
  std::int32_t id;
  std::int32_t type;  // 2 (4 bytes), 4 or 5 (8 bytes)
};

// Every SDK parameter the applet answers itself with a number, with the type code of its value.
const StoredValue kStoredValues[] = {
    {90, 5},     {100, 2},    {200, 2},    {300, 2},    {400, 2},    {600, 2},    {700, 2},
    {2000, 2},   {2050, 2},   {3070, 2},   {4000, 2},   {4010, 2},   {8110, 2},   {8116, 2},
    {8800, 2},   {8802, 2},   {24020, 2},  {24030, 2},  {30099, 2},  {30102, 2},  {30105, 2},
    {30106, 5},  {110075, 2}, {110086, 2}, {110087, 2}, {140100, 2}, {200322, 2}, {200325, 2},
    {200326, 2}, {200327, 2}, {200328, 2}, {200329, 5}, {200338, 2}, {200352, 5}, {200355, 2},
    {200356, 2}, {200368, 2}, {200369, 2}, {200377, 2}, {200382, 2}, {200392, 2}, {200393, 2},
    {200396, 2}, {200398, 2}, {200399, 2}, {200450, 2}, {200451, 2}, {200452, 2}, {200453, 2},
    {200454, 4}, {200455, 2}, {200456, 2}, {200457, 2}, {200458, 2}, {200459, 2}, {200460, 2},
    {200461, 2}, {200462, 2}, {300200, 2}, {300201, 2}, {300202, 2}, {300203, 2}, {300204, 5},
    {300205, 2}, {300206, 2}, {300207, 2}, {300208, 2}, {300209, 5}, {300210, 5}, {300211, 5},
    {300212, 2}, {300213, 2}, {300214, 2}, {300215, 2}, {300216, 2}, {300217, 2}, {300218, 5},
    {300219, 5}, {300220, 2}, {300221, 2}, {300222, 5}, {300223, 5}, {300224, 2}, {300225, 2},
    {300226, 5}, {300227, 5}, {300228, 2}, {300229, 2}, {300230, 5}, {300231, 5}, {300236, 2},
    {300237, 2}, {300238, 2}, {300248, 2}, {300249, 2}, {900001, 2}, {900002, 2}, {900003, 2},
    {900004, 2}, {900007, 2}, {900008, 2}, {900009, 2}, {900010, 4}, {900011, 2}, {900012, 2},
};

// A read stores its value in the width the caller's type code names, which must be one of the
// value's: 1 and 2 (4 bytes) or 3 and 4 (8 bytes, zero-extended) for a 32-bit value, 3 and 4 for
// a 64-bit one, 5 for a double. Any other type code answers -2070 and stores nothing, with an
// error record that names the parameter and its type codes (a double stored through a pointer to
// 4 bytes would overwrite the caller's memory). The values are of exactly their type code's
// bytes: AddressSanitizer reports a byte beyond them.
TEST_F(BoardWithApplet, EveryReadStoresTheWidthOfItsTypeCodeAndTakesOnlyThoseOfItsValue) {
  open();
  for (const StoredValue& row : kStoredValues) {
    SCOPED_TRACE("id " + std::to_string(row.id));
    const std::set<std::int32_t> taken = row.type == 2   ? std::set<std::int32_t>{1, 2, 3, 4}
                                         : row.type == 4 ? std::set<std::int32_t>{3, 4}
                                                         : std::set<std::int32_t>{5};
    for (const std::int32_t type : {1, 2, 3, 4, 5, 6, 22}) {
      SCOPED_TRACE("type " + std::to_string(type));
      ExactValue value(type);
      capture_.Clear();
      if (taken.count(type) != 0) {
        ASSERT_EQ(0, Fg_getParameterWithType(record_, row.id, value.get(), 0, type));
        if (row.type == 2 && value.size() == 8) {
          EXPECT_EQ(0u, value.number() >> 32) << "not zero-extended";
        }
        EXPECT_TRUE(records(5).empty());
        continue;
      }
      EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, row.id, value.get(), 0, type));
      // The export clears a 64-bit destination before any read.
      if (type == 3 || type == 4) {
        EXPECT_EQ(0u, value.number());
      } else {
        EXPECT_TRUE(value.untouched()) << "stored something";
      }
      const std::vector<std::string> errors = records(5);
      ASSERT_EQ(1u, errors.size());
      EXPECT_NE(std::string::npos,
                errors[0].find("takes the type code " + std::to_string(row.type) + " ("))
          << errors[0];
    }
  }
}

// A set reads the bytes its type code names, one of the value's type codes, and no more: a
// 64-bit value or a double set through 4 bytes would take bytes beyond the caller's value. The
// values are of exactly their type code's bytes: AddressSanitizer reports a byte beyond them.
TEST_F(BoardWithApplet, EverySetReadsTheWidthOfItsTypeCodeAndTakesOnlyThoseOfItsValue) {
  open();
  struct Row {
    std::int32_t id;
    std::set<std::int32_t> taken;
    double value;
  };
  const Row rows[] = {{kWidth, {1, 2, 3, 4}, 640},  // 32-bit
                      {900010, {3, 4}, 0x1234},     // FG_DEBUGWRITEPIXEL, 64-bit
                      {90, {5}, 10.0}};             // FG_TRIGGER_FRAMESPERSECOND, a double
  for (const Row& row : rows) {
    for (const std::int32_t type : {1, 2, 3, 4, 5, 6}) {
      SCOPED_TRACE("id " + std::to_string(row.id) + ", type " + std::to_string(type));
      ExactValue value(type);
      if (type == 5) {
        std::memcpy(value.get(), &row.value, sizeof row.value);
      } else if (type != 6) {
        const auto number = static_cast<std::uint64_t>(row.value);
        std::memcpy(value.get(), &number, value.size());
      }
      capture_.Clear();
      const std::int32_t result = Fg_setParameterWithType(record_, row.id, value.get(), 0, type);
      if (row.taken.count(type) != 0) {
        EXPECT_EQ(0, result);
        EXPECT_TRUE(records(5).empty());
      } else {
        EXPECT_EQ(kInvalidArgument, result);
        EXPECT_EQ(1u, records(5).size());
      }
    }
  }
}

// Type codes 1 and 3 go where 2 and 4 go: a 32-bit value is read and set through an int32_t as
// through a uint32_t, and through an int64_t as through a uint64_t.
TEST_F(BoardWithApplet, SignedTypeCodesOfTheValuesWidthReadAndSetAsTheUnsignedOnes) {
  open();
  std::int32_t narrow = 640;
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kWidth, &narrow, 0, 1));
  EXPECT_EQ(640u, get32(kWidth));
  std::int64_t wide = 768;
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kWidth, &wide, 0, 3));
  narrow = 0;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, kWidth, &narrow, 0, 1));
  EXPECT_EQ(768, narrow);
  wide = -1;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, kWidth, &wide, 0, 3));
  EXPECT_EQ(768, wide);
  wide = -1;  // no 32-bit value
  EXPECT_EQ(kRefused, Fg_setParameterWithType(record_, kWidth, &wide, 0, 3));
  EXPECT_EQ(768u, get32(kWidth));
  // A 64-bit value: FG_DEBUGWRITEPIXEL.
  wide = 0x1234;
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 900010, &wide, 0, 3));
  std::uint64_t read = 0;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, 900010, &read, 0, 4));
  EXPECT_EQ(0x1234u, read);
  EXPECT_EQ(kInvalidArgument, Fg_setParameterWithType(record_, 900010, &narrow, 0, 1));
}

// The reads that store no plain number take their own type codes too: a text 6 or 22 (the
// description query, whose buffer holds the name asked about, among them), the process count 2,
// the channel monitors 5 or 4096. Another answers -2070 before the read touches the buffer.
TEST_F(BoardWithApplet, TextsAndMonitorsAreReadWithTheirOwnTypeCodesOnly) {
  open();
  const std::pair<std::int32_t, std::int32_t> refused[] = {
      {24010, 2}, {24108, 5}, {kParamDescr, 2}, {3070, 5}, {kChannelCurrent, 2}, {200351, 6}};
  for (const auto& [id, type] : refused) {
    SCOPED_TRACE("id " + std::to_string(id) + ", type " + std::to_string(type));
    char buffer[16] = "FG_WIDTH";
    char before[16];
    std::memcpy(before, buffer, sizeof buffer);
    capture_.Clear();
    EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, id, buffer, 0, type));
    EXPECT_EQ(0, std::memcmp(before, buffer, sizeof buffer)) << "the buffer changed";
    EXPECT_EQ(1u, records(5).size());
  }
  // The description query looks at no number as a name: four bytes without an end.
  std::uint32_t number = 0x41414141;
  EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, kParamDescr, &number, 0, 2));
}

TEST_F(BoardWithApplet, ConstantsAndCachedValuesNeedNoDesignRead) {
  open();
  EXPECT_EQ(16u, get32(4000));
  EXPECT_EQ(2u, get32(24020));
  EXPECT_EQ(1u, get32(24030));
  EXPECT_EQ("Grabmono.kel", getText(24108));
  EXPECT_EQ(1024u, get32(kWidth));
  EXPECT_DOUBLE_EQ(8.0, getDouble(90));
  for (const GrabcoreSimCall& call : GrabcoreCalls()) {
    EXPECT_STRNE("Fg_getParameterWithType", call.function)
        << "only the camera status reads the design: " << call.path;
  }
}

// The design's properties reach the caller as the texts the design holds.
TEST_F(BoardWithApplet, DesignPropertiesReadAsText) {
  open();
  EXPECT_EQ("4752414D4F4E4F31", getText(24010));
  EXPECT_EQ("2025-12-13T00:00:00Z", getText(24011));
  EXPECT_EQ("1.5", getText(910000));
  EXPECT_EQ("0", getText(910001));
}

struct StatusCase {
  const char* fillLevel;
  const char* overflow;
  std::uint32_t expected;
};

TEST_F(BoardWithApplet, ExtendedCameraStatusFromFillLevelAndOverflow) {
  const StatusCase cases[] = {{"24", "0", 0x01}, {"25", "0", 0x41}, {"49", "0", 0x41},
                              {"50", "0", 0x81}, {"74", "0", 0x81}, {"75", "0", 0xC1},
                              {"10", "1", 0xE1}};
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string("fill level ") + c.fillLevel + ", overflow " + c.overflow);
    GrabcoreSimOverrideOperator("Device1_Process0_Buffer_0_DRAM_FillLevel", c.fillLevel);
    GrabcoreSimOverrideOperator("Device1_Process0_Overflow_OverflowOccurred", c.overflow);
    open();
    EXPECT_EQ(c.expected, get32(kCamStatusExtended));
    EXPECT_EQ(1u, get32(kCamStatus));
    EXPECT_EQ(std::string(c.overflow) == "1" ? 100u : std::stoul(c.fillLevel), get32(110086));
  }
}

TEST_F(BoardWithApplet, ClockTicksBecomeHertzAndMicroseconds) {
  GrabcoreSimOverrideOperator(
      "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadPeriod_Status", "312500");
  GrabcoreSimOverrideOperator(
      "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Delay_Delay_"
      "Width",
      "1250");
  open(1);  // the start-up defaults would write the delay
  EXPECT_DOUBLE_EQ(1000.0, getDouble(300209));
  EXPECT_DOUBLE_EQ(4.0, getDouble(300218));
  close();
  GrabcoreSimOverrideOperator(
      "Device1_Process1_Trigger_TriggerCam0_InputStatistics_ReadPeriod_Status", "0");
  open();
  const double frequency = getDouble(300209);
  EXPECT_TRUE(std::isinf(frequency) && frequency > 0);
}

// A DMA index without a process is the caller's mistake: its record names the parameter and the
// index.
TEST_F(BoardWithApplet, OnlyDmaZeroHasAProcessYetTheProcessCountAnswersEverywhere) {
  open();
  std::uint32_t value = 7;
  EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, kCamStatusExtended, &value, 1, 2));
  EXPECT_EQ(kInvalidArgument, Fg_setParameterWithType(record_, kWidth, &value, 1, 2));
  EXPECT_EQ(7u, value);
  EXPECT_EQ(
      (std::vector<std::string>{
          ThreadPrefix() + "Fg_getParameterWithType: FG_CAMSTATUS_EXTENDED (2050) on DMA index 1: "
                           "the applet has DMA index 0 only; nothing done",
          ThreadPrefix() + "Fg_setParameterWithType: FG_WIDTH (100) on DMA index 1: the applet "
                           "has DMA index 0 only; nothing done"}),
      records(5));
  char* copy = nullptr;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, 24108, &copy, 0, 22));
  capture_.Clear();
  EXPECT_EQ(kInvalidArgument, Fg_freeParameterStringWithType(record_, 24108, copy, 1, 22));
  EXPECT_EQ((std::vector<std::string>{
                ThreadPrefix() + "Fg_freeParameterStringWithType: FG_KEL_FILE (24108) on "
                                 "DMA index 1: the applet has DMA index 0 only; nothing done"}),
            records(5));
  EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, 24108, copy, 0, 22));
  EXPECT_EQ(0, Fg_getParameterWithType(record_, 3070, &value, 1, 2));
  EXPECT_EQ(1u, value);
}

// A 32-bit parameter is set through a uint64_t too, where the value fits its 32 bits; a larger
// one is refused as out of range, with its record, and sets nothing.
TEST_F(BoardWithApplet, AThirtyTwoBitParameterIsSetThroughAUint64WhereTheValueFits) {
  open();
  std::uint64_t wide = 512;
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kWidth, &wide, 0, 4));
  EXPECT_EQ(512u, get32(kWidth));
  capture_.Clear();
  wide = (std::uint64_t{1} << 32) + 512;
  EXPECT_EQ(kRefused, Fg_setParameterWithType(record_, kWidth, &wide, 0, 4));
  EXPECT_EQ(512u, get32(kWidth));
  const std::vector<std::string> errors = records(5);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("refuses the value 4294967808")) << errors[0];
  double rate = 25.0;
  EXPECT_EQ(kInvalidArgument, Fg_setParameterWithType(record_, kWidth, &rate, 0, 5));
  EXPECT_EQ(512u, get32(kWidth));
}

TEST_F(BoardWithApplet, UnknownIdsAreRefusedAndLogged) {
  open();
  std::uint32_t value = 0;
  EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, 12345, &value, 0, 2));
  EXPECT_EQ(kInvalidArgument, Fg_setParameterWithType(record_, 12345, &value, 0, 2));
  EXPECT_EQ((std::vector<std::string>{
                ThreadPrefix() + "trying to get unknown SDK parameter '12345' on process 0!",
                ThreadPrefix() + "trying to set unknown SDK parameter '12345' on process 0!"}),
            records(5));
}

TEST_F(BoardWithApplet, DescriptionsByNameAsTextOrHandedOutCopies) {
  open();
  const auto describe = [this](const char* name) {
    std::vector<char> buffer(4096, '\0');
    std::strcpy(buffer.data(), name);
    EXPECT_EQ(0, Fg_getParameterWithType(record_, kParamDescr, buffer.data(), 0, 6)) << name;
    return std::string(buffer.data());
  };
  for (const ParameterDescription& expected : kParameterDescriptions) {
    EXPECT_EQ(expected.text, describe(expected.name)) << expected.name;
  }
  EXPECT_EQ("-", describe("FG_NO_SUCH_PARAMETER"));

  // Type 22: a new copy each time, given back once.
  char* copies[2] = {};
  for (char*& copy : copies) {
    char buffer[64] = "FG_WIDTH";
    ASSERT_EQ(0, Fg_getParameterWithType(record_, kParamDescr, buffer, 0, 22));
    std::memcpy(&copy, buffer, sizeof copy);
    EXPECT_EQ(0, std::strncmp(copy, "Image width of the acquisition ROI.", 35));
  }
  EXPECT_NE(copies[0], copies[1]);
  EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, kParamDescr, copies[0], 0, 22));
  EXPECT_EQ(kInvalidArgument,
            Fg_freeParameterStringWithType(record_, kParamDescr, copies[0], 0, 22));
  EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, kParamDescr, copies[1], 0, 22));
}

// grabcore takes the type codes of a number's width and its texts; another answers its -7123 with
// grabcore's record of the mistake.
TEST_F(BoardWithApplet, GrabcoreAnswersItsOwnIdsWithTheCallersDmaAndType) {
  open();
  for (const std::int32_t id : {601, 3050, 3060, 3080, 3090, 5210}) {
    for (const std::int32_t type : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE("id " + std::to_string(id) + ", type " + std::to_string(type));
      GrabcoreSimClearLog();
      capture_.Clear();
      std::uint64_t value[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
      const std::int32_t result = Fg_getParameterWithType(record_, id, value, 0, type);
      const std::vector<GrabcoreSimCall> calls = GrabcoreCalls();
      ASSERT_EQ(1u, calls.size());
      EXPECT_STREQ("Fg_getParameterWithType", calls[0].function);
      EXPECT_EQ(id, calls[0].id);
      EXPECT_EQ(type, calls[0].type);
      EXPECT_EQ(calls[0].result, result);
      EXPECT_EQ(~std::uint64_t{0}, value[1]);
      EXPECT_TRUE(records(5).empty());
      const std::vector<std::string> grabcore = capture_.Texts("grabcore", 5);
      if (type == 5) {
        EXPECT_EQ(FG_SIM_TYPE_NOT_ACCEPTED, result);
        ASSERT_EQ(1u, grabcore.size());
        EXPECT_NE(std::string::npos, grabcore[0].find(" (" + std::to_string(id) +
                                                      "): it takes the type code 1, 2, 3, 4"))
            << grabcore[0];
        EXPECT_EQ(0u, grabcore[0].find("Fg_getParameterWithType: FG_")) << "named";
      } else {
        EXPECT_EQ(0, result);
        EXPECT_EQ(type <= 2 ? 0xFFFFFFFFu : 0u, value[0] >> 32) << "the width of the type code";
        EXPECT_TRUE(grabcore.empty());
      }
    }
  }
}

// The DMA status, a 32-bit value that grabcore gives the applet with type code 2, goes to the
// caller in the width of the caller's type code, one of a 32-bit value's: a text's pointer is
// left as it was (the status written over half of it would make it point anywhere).
TEST_F(BoardWithApplet, TheDmaStatusIsStoredInTheWidthOfTheCallersTypeCode) {
  open();
  for (const std::int32_t type : {1, 2, 3, 4, 5, 6, 22}) {
    SCOPED_TRACE("type " + std::to_string(type));
    GrabcoreSimClearLog();
    capture_.Clear();
    std::uint64_t value[2] = {0x1111111111111111u, 0x1111111111111111u};
    const std::int32_t result = Fg_getParameterWithType(record_, 24092, value, 0, type);
    const std::vector<GrabcoreSimCall> calls = GrabcoreCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(24092, calls[0].id);
    EXPECT_EQ(0u, calls[0].dma);
    EXPECT_EQ(2, calls[0].type);
    EXPECT_EQ(0x1111111111111111u, value[1]) << "beyond 8 bytes";
    if (type <= 4) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(type <= 2 ? 0x1111111100000000u : 0u, value[0]);
      EXPECT_TRUE(records(5).empty());
    } else {
      EXPECT_EQ(kInvalidArgument, result);
      EXPECT_EQ(0x1111111111111111u, value[0]) << "stored something";
      EXPECT_EQ(1u, records(5).size());
    }
  }
}

TEST_F(BoardWithApplet, ChannelCurrentThroughAFieldAccessRecord) {
  open();
  struct FieldAccessRecord {
    std::int32_t kind;
    std::uint32_t index;
    std::uint32_t count;
    std::uint32_t reserved;
    double* destination;
  };
  double plain = -1;
  const std::int32_t plainResult = Fg_getParameterWithType(record_, kChannelCurrent, &plain, 0, 5);
  double target = -1;
  for (const auto& [index, count] : {std::pair{0u, 0u}, std::pair{0u, 1u}}) {
    FieldAccessRecord field{0, index, count, 0, &target};
    EXPECT_EQ(plainResult, Fg_getParameterWithType(record_, kChannelCurrent, &field, 0, 4096));
    if (plainResult == 0) {
      EXPECT_DOUBLE_EQ(plain, target);
    }
  }
  for (const auto& [index, count] : {std::pair{1u, 0u}, std::pair{0u, 2u}}) {
    FieldAccessRecord field{0, index, count, 0, &target};
    EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, kChannelCurrent, &field, 0, 4096));
  }
  // A record without a destination, for the current and the voltage.
  for (const std::int32_t id : {kChannelCurrent, kChannelCurrent + 1}) {
    FieldAccessRecord field{0, 0, 1, 0, nullptr};
    EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, id, &field, 0, 4096)) << id;
  }
}

// The read-only parameters by name (FG_PARAM_DESCR has no registered id: 24114).
const char* const kReadOnlyNames[] = {"FG_APC_STOP_TIMEOUT",
                                      "FG_APPLET_BUILD_TIME",
                                      "FG_APPLET_ID",
                                      "FG_APPLET_REVISION",
                                      "FG_APPLET_VERSION",
                                      "FG_CAMERASIMULATOR_ACTIVE",
                                      "FG_CAMERASIMULATOR_PASSIVE",
                                      "FG_CAMSTATUS",
                                      "FG_CAMSTATUS_EXTENDED",
                                      "FG_CAM_PORT",
                                      "FG_CXP_STATUS",
                                      "FG_DEBUGOUTPIXEL",
                                      "FG_DEBUGOUTXPOS",
                                      "FG_DEBUGOUTYPOS",
                                      "FG_DEBUGREADY",
                                      "FG_DEBUGSOURCENAME",
                                      "FG_DMASTATUS",
                                      "FG_DMA_PORT",
                                      "FG_FILLLEVEL",
                                      "FG_FRONT_GPI",
                                      "FG_GENTL_INFO_IGNOREFGFORMAT",
                                      "FG_GENTL_INFO_VERSION",
                                      "FG_GPI",
                                      "FG_KEL_FILE",
                                      "FG_MISSING_CAMERA_FRAME_RESPONSE",
                                      "FG_NR_OF_CAMS",
                                      "FG_NR_OF_DMAS",
                                      "FG_NR_OF_PROCESSES",
                                      "FG_OVERFLOW",
                                      "FG_PARAM_DESCR",
                                      "FG_PIXELDEPTH",
                                      "FG_SOFTWARETRIGGER_IS_BUSY",
                                      "FG_SOFTWARETRIGGER_QUEUE_FILLLEVEL",
                                      "FG_SYSTEMMONITOR_BYTE_ALIGNMENT_8B_10B_LOCKED",
                                      "FG_SYSTEMMONITOR_CHANNEL_CURRENT",
                                      "FG_SYSTEMMONITOR_CHANNEL_VOLTAGE",
                                      "FG_SYSTEMMONITOR_CURRENT_LINK_SPEED",
                                      "FG_SYSTEMMONITOR_DISPARITY_8B_10B_ERROR",
                                      "FG_SYSTEMMONITOR_EXTERNAL_POWER",
                                      "FG_SYSTEMMONITOR_FPGA_DNA_HIGH",
                                      "FG_SYSTEMMONITOR_FPGA_DNA_LOW",
                                      "FG_SYSTEMMONITOR_FPGA_TEMPERATURE",
                                      "FG_SYSTEMMONITOR_FPGA_VCC_AUX",
                                      "FG_SYSTEMMONITOR_FPGA_VCC_BRAM",
                                      "FG_SYSTEMMONITOR_FPGA_VCC_INT",
                                      "FG_SYSTEMMONITOR_NOT_IN_TABLE_8B10B_ERROR",
                                      "FG_SYSTEMMONITOR_PCIE_TRAINED_PAYLOAD_SIZE",
                                      "FG_SYSTEMMONITOR_PCIE_TRAINED_REQUEST_SIZE",
                                      "FG_SYSTEMMONITOR_PORT_BIT_RATE",
                                      "FG_SYSTEMMONITOR_POWER_OVER_CXP_STATE",
                                      "FG_TRANSFER_LEN",
                                      "FG_TRIGGERIN_STATS_FREQUENCY",
                                      "FG_TRIGGERIN_STATS_MAXFREQUENCY",
                                      "FG_TRIGGERIN_STATS_MINFREQUENCY",
                                      "FG_TRIGGERIN_STATS_PULSECOUNT",
                                      "FG_TRIGGEROUT_STATS_PULSECOUNT",
                                      "FG_TRIGGERQUEUE_FILLLEVEL",
                                      "FG_TRIGGER_ACKNOWLEDGEMENT_COUNT",
                                      "FG_TRIGGER_EVENT_COUNT",
                                      "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS",
                                      "FG_TRIGGER_WAVE_VIOLATION"};

TEST_F(BoardWithApplet, ReadOnlyParametersAreRefusedByName) {
  open();
  ASSERT_EQ(61u, std::size(kReadOnlyNames));
  std::vector<std::string> expected;
  for (const char* name : kReadOnlyNames) {
    const std::int32_t id = std::strcmp(name, "FG_PARAM_DESCR") == 0
                                ? kParamDescr
                                : Fg_getParameterIdByName(record_, name);
    ASSERT_GT(id, 0) << name;
    std::uint64_t value = 0;
    EXPECT_EQ(-12, Fg_setParameterWithType(record_, id, &value, 0, 2)) << name;
    expected.push_back(ThreadPrefix() + "trying to set read-only SDK parameter '" + name +
                       "' on process 0!");
  }
  EXPECT_EQ(expected, records(5));
  EXPECT_TRUE(OperatorWrites().empty());
}

struct GeometryCase {
  const char* name;
  std::vector<std::pair<std::int32_t, std::uint32_t>> before;  // accepted writes first
  std::int32_t id;
  std::uint32_t value;
  std::int32_t result;
};

class GeometryWrites : public BoardWithApplet,
                       public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryWrites, CheckTheRegionAgainstItsLimits) {
  const GeometryCase& c = GetParam();
  open();
  for (const auto& [id, value] : c.before) ASSERT_EQ(0, set32(id, value)) << id;
  const std::uint32_t old = get32(c.id);
  GrabcoreSimClearLog();
  EXPECT_EQ(c.result, set32(c.id, c.value));
  EXPECT_EQ(c.result == 0 ? c.value : old, get32(c.id));
  EXPECT_EQ(c.result == 0 ? 5u : 0u, OperatorWrites().size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GeometryWrites,
    ::testing::Values(
        GeometryCase{"WidthNotAMultipleOfEight", {}, kWidth, 1028, -7080},
        GeometryCase{"SmallestWidth", {}, kWidth, 8, 0},
        GeometryCase{"WidthBelowEight", {}, kWidth, 0, kRefused},
        GeometryCase{"WidthFillsTheLastColumn", {{kWidth, 8}, {kXOffset, 64512}}, kWidth, 1024, 0},
        GeometryCase{
            "WidthBeyondTheLastColumn", {{kWidth, 8}, {kXOffset, 64520}}, kWidth, 1024, kRefused},
        GeometryCase{"XOffsetNotAMultipleOfEight", {}, kXOffset, 4, -7080},
        GeometryCase{"HeightZero", {}, kHeight, 0, kRefused},
        GeometryCase{"TallestHeight", {}, kHeight, 65535, 0},
        GeometryCase{
            "TallestHeightBelowAnOffset", {{kHeight, 8}, {kYOffset, 1}}, kHeight, 65535, kRefused}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(BoardWithApplet, RegionWritesTheBufferGeometryInOrder) {
  open();
  ASSERT_EQ(0, set32(kWidth, 512));
  EXPECT_EQ((std::vector<OperatorWrite>{{"Buffer_0_PixelFormat", "8"},
                                        {"Buffer_0_XLength", "512"},
                                        {"Buffer_0_XOffset", "0"},
                                        {"Buffer_0_YLength", "1024"},
                                        {"Buffer_0_YOffset", "0"}}),
            OperatorWrites());
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kPixelFormat, 259));  // Mono12
  EXPECT_EQ((std::vector<OperatorWrite>{{"Buffer_0_PixelFormat", "12"},
                                        {"Buffer_0_PixelFormat", "12"},
                                        {"Buffer_0_XLength", "512"},
                                        {"Buffer_0_XOffset", "0"},
                                        {"Buffer_0_YLength", "1024"},
                                        {"Buffer_0_YOffset", "0"}}),
            OperatorWrites());
}

// The writes before the failing one are put back, newest first, with the values the design held.
TEST_F(BoardWithApplet, AFailingWritePutsBackTheCacheAndTheWritesBeforeIt) {
  open();
  GrabcoreSimFailWrite(3, -777);  // the fourth: Buffer_0_YLength
  EXPECT_EQ(-777, set32(kWidth, 512));
  EXPECT_EQ(1024u, get32(kWidth));
  EXPECT_EQ((std::vector<OperatorWrite>{{"Buffer_0_PixelFormat", "8"},
                                        {"Buffer_0_XLength", "512"},
                                        {"Buffer_0_XOffset", "0"},
                                        {"Buffer_0_YLength", ""},
                                        {"Buffer_0_XOffset", "0"},
                                        {"Buffer_0_XLength", "1024"},
                                        {"Buffer_0_PixelFormat", "8"}}),
            OperatorWrites());
  // An operator whose value cannot be read first is not written.
  GrabcoreSimClearLog();
  GrabcoreSimFailOperator("Device1_Process0_Buffer_0_XLength", -778, 1);
  EXPECT_EQ(-778, set32(kWidth, 512));
  EXPECT_EQ(
      (std::vector<OperatorWrite>{{"Buffer_0_PixelFormat", "8"}, {"Buffer_0_PixelFormat", "8"}}),
      OperatorWrites());
}

TEST_F(BoardWithApplet, FormatSelectsItsRecordAndTrashesTheOthers) {
  open();  // the design's outputs: FG_GRAY and FG_GRAY16, maximum bit depth 16
  ASSERT_EQ(0, set32(kFormat, 1));
  EXPECT_EQ(
      (std::vector<OperatorWrite>{{"OutputFormat_Convert0_VirtualTrash_EnableTrash_Value", "1"},
                                  {"OutputFormat_Convert1_VirtualTrash_EnableTrash_Value", "0"},
                                  {"OutputFormat_DynamicShift_Shift_Value", "0"},
                                  {"OutputFormat_FG_FORMAT_SelectSource", "1"}}),
      OperatorWrites());
  // A format the design has no output for: refused before anything is written.
  GrabcoreSimClearLog();
  EXPECT_EQ(kRefused, set32(kFormat, 21));
  EXPECT_TRUE(OperatorWrites().empty());
  EXPECT_EQ(1u, get32(kFormat));
  EXPECT_EQ(kRefused, set32(kFormat, 4));
}

TEST_F(BoardWithApplet, CustomBitShiftFollowsTheFormatsBits) {
  GrabcoreSimOverrideOperator("Device1_Process0_OutputFormat_FG_FORMAT_Input1", "FG_GRAY10");
  open();
  EXPECT_EQ(kRefused, set32(kCustomShift, 8));  // FG_GRAY: 7 at most
  ASSERT_EQ(0, set32(kFormat, 21));
  ASSERT_EQ(0, set32(kBitAlignment, 2));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kCustomShift, 8));
  const std::vector<OperatorWrite> writes = OperatorWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(),
                      OperatorWrite{"OutputFormat_DynamicShift_Shift_Value", "14"}),
            writes.end());
  // Right aligned at the full depth: no shift; left aligned: the depth less the bits.
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kBitAlignment, 1));
  EXPECT_EQ((OperatorWrite{"OutputFormat_DynamicShift_Shift_Value", "6"}), OperatorWrites()[2]);
}

// A disabled input keeps its trash enable: only the enabled inputs are told whether they carry
// the format.
TEST_F(BoardWithApplet, FormatWritesOnlyTheEnabledInputs) {
  GrabcoreSimOverrideOperator("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag1", "0");
  open();
  ASSERT_EQ(0, set32(kFormat, 3));
  EXPECT_EQ(
      (std::vector<OperatorWrite>{{"OutputFormat_Convert0_VirtualTrash_EnableTrash_Value", "0"},
                                  {"OutputFormat_DynamicShift_Shift_Value", "8"},
                                  {"OutputFormat_FG_FORMAT_SelectSource", "0"}}),
      OperatorWrites());
}

// Right aligned, a format's bits end at the design's maximum depth (16): FG_GRAY shifts by 8,
// FG_GRAY16 not at all.
TEST_F(BoardWithApplet, RightAlignedShiftsByTheDepthLessTheBits) {
  open();
  ASSERT_EQ(0, set32(kBitAlignment, 0));
  for (const auto& [format, shift] : {std::pair{3u, "8"}, std::pair{1u, "0"}}) {
    GrabcoreSimClearLog();
    ASSERT_EQ(0, set32(kFormat, format));
    EXPECT_EQ((OperatorWrite{"OutputFormat_DynamicShift_Shift_Value", shift}),
              OperatorWrites().at(2))
        << format;
  }
}

// Outside the pixel-frequency mode the simulator has no active and passive counts: the reads
// with a 32-bit value's type code succeed and leave the caller's buffer as it was (a 64-bit
// integer is cleared by the export first); another type code answers -2070 with its record, in
// every mode.
TEST_F(BoardWithApplet, SimulatorActiveAndPassiveStoreNothingOutsidePixelFrequency) {
  open();
  for (const std::uint32_t mode : {1u, 2u}) {
    ASSERT_EQ(0, set32(200328, mode));
    for (const std::int32_t id : {30101, 30100}) {
      for (const std::int32_t type : {1, 2, 3, 4, 5, 6, 22}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + ", id " + std::to_string(id) + ", type " +
                     std::to_string(type));
        capture_.Clear();
        std::uint64_t value[2] = {0xDEADBEEFDEADBEEFu, 0xDEADBEEFDEADBEEFu};
        if (type <= 4) {
          EXPECT_EQ(0, Fg_getParameterWithType(record_, id, value, 0, type));
          EXPECT_EQ(type <= 2 ? 0xDEADBEEFDEADBEEFu : 0u, value[0]);
          EXPECT_TRUE(records(5).empty());
        } else {
          EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, id, value, 0, type));
          EXPECT_EQ(0xDEADBEEFDEADBEEFu, value[0]);
          EXPECT_EQ(1u, records(5).size());
        }
        EXPECT_EQ(0xDEADBEEFDEADBEEFu, value[1]);
      }
    }
  }
  ASSERT_EQ(0, set32(200328, 0));
  EXPECT_NE(0xDEADBEEFu, get32(30101));
  for (const std::int32_t type : {5, 22}) {
    double value = 0.5;
    EXPECT_EQ(kInvalidArgument, Fg_getParameterWithType(record_, 30101, &value, 0, type));
    EXPECT_EQ(0.5, value);
  }
}

TEST_F(BoardWithApplet, ValuesOutsideTheirListAreRefused) {
  open();
  for (const auto& [id, value] : {std::pair{200456, 2u}, std::pair{200369, 2u}}) {
    EXPECT_EQ(kRefused, set32(id, value)) << id;
    EXPECT_EQ(0u, get32(id)) << id;
  }
  EXPECT_TRUE(OperatorWrites().empty());
}

// The texts grabcore answers for its own ids go back to grabcore, once; the applet frees none.
TEST_F(BoardWithApplet, GrabcoresTextsAreFreedByGrabcore) {
  open();
  for (const std::int32_t id : {601, 3050, 3060, 3080, 3090, 5210}) {
    char* text = nullptr;
    ASSERT_EQ(0, Fg_getParameterWithType(record_, id, &text, 0, 22)) << id;
    ASSERT_NE(nullptr, text) << id;
    EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, id, text, 0, 22)) << id;
    EXPECT_EQ(FG_SIM_NOT_HANDED_OUT, Fg_freeParameterStringWithType(record_, id, text, 0, 22))
        << id;
  }
}

TEST_F(BoardWithApplet, TimeoutGoesToGrabcoresOwnIdWithinItsBounds) {
  open();
  EXPECT_EQ(kRefused, set32(kTimeout, 1));
  EXPECT_EQ(kRefused, set32(kTimeout, 2147483647u));
  EXPECT_TRUE(GrabcoreCalls().empty());
  for (const std::uint32_t value : {2u, 2147483646u}) {
    GrabcoreSimClearLog();
    const std::int32_t result = set32(kTimeout, value);
    const std::vector<GrabcoreSimCall> calls = GrabcoreCalls();
    ASSERT_EQ(2u, calls.size());  // the former value is read, then the new one written
    EXPECT_STREQ("Fg_setParameterWithType", calls[1].function);
    EXPECT_EQ(kTimeout, calls[1].id);
    EXPECT_EQ(2, calls[1].type);
    EXPECT_EQ(calls[1].result, result);
    if (result == 0) {
      EXPECT_EQ(std::to_string(value), calls[1].value);
    }
    EXPECT_EQ(result == 0 ? value : 1000000u, get32(kTimeout));
  }
}

TEST_F(BoardWithApplet, DebugEntriesWriteTheirOperatorsByName) {
  open();  // entry 0 "Inject" (CameraInject), entry 1 "InjectMonitor" (OutputMonitor)
  EXPECT_EQ(kRefused, set32(kDebugSource, 2));
  EXPECT_EQ(kRefused, set32(kDebugSource, 16));
  ASSERT_EQ(0, set32(kDebugSource, 1));
  EXPECT_EQ("OutputMonitor", getText(900006));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(900004, 1));  // output enable
  ASSERT_EQ(0, set32(900002, 1));  // input enable
  ASSERT_EQ(0, set32(900003, 1));  // insert
  ASSERT_EQ(0, set32(900011, 1));  // write flag
  EXPECT_EQ((std::vector<OperatorWrite>{{"Debug_OutputMonitor_OperationMode", "2"},
                                        {"Debug_OutputMonitor_OperationMode", "3"},
                                        {"Debug_OutputMonitor_Insert", "1"},
                                        {"Debug_OutputMonitor_Inject_WriteFlag", "1"}}),
            OperatorWrites());
  EXPECT_EQ(1u, get32(900004));
  EXPECT_EQ(1u, get32(900002));
  std::uint64_t pixel = std::uint64_t{1} << 57;
  EXPECT_EQ(kRefused, Fg_setParameterWithType(record_, 900010, &pixel, 0, 4));
  pixel = 0x1234;
  EXPECT_EQ(0, Fg_setParameterWithType(record_, 900010, &pixel, 0, 4));

  // An "Inject" entry keeps the output enable without writing it and reads 0.
  ASSERT_EQ(0, set32(kDebugSource, 0));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(900004, 1));
  EXPECT_TRUE(OperatorWrites().empty());
  EXPECT_EQ(0u, get32(900004));
  EXPECT_EQ(0u, get32(900007));
  EXPECT_EQ(1u, get32(900012));
}

TEST_F(BoardWithApplet, DebugEntryCountFromTheDesign) {
  GrabcoreSimOverrideOperator("Device1_Process0_Debug_Entries", "0");
  open();
  EXPECT_EQ(kRefused, set32(kDebugSource, 0));
  close();
  GrabcoreSimOverrideOperator("Device1_Process0_Debug_Entries", "9");
  open();
  EXPECT_EQ(0, set32(kDebugSource, 1));
  EXPECT_EQ(kRefused, set32(kDebugSource, 16));
}

TEST_F(BoardWithApplet, DebugFileTextMustFitItsBuffer) {
  GrabcoreSimOverrideOperator("Device1_Process0_Debug_CameraInject_DebugFile",
                              std::string(300, 'f').c_str());
  open(1);
  char text[1024] = {};
  EXPECT_EQ(kNamedOperatorFailed, Fg_getParameterWithType(record_, kDebugFile, text, 0, 6));
  const char* path = "/tmp/inject.raw";
  ASSERT_EQ(0, Fg_setParameterWithType(record_, kDebugFile, path, 0, 6));
  EXPECT_EQ(path, getText(kDebugFile));
}

TEST_F(BoardWithApplet, DefaultsWriteTheImagePathSimulatorAndTriggerInOrder) {
  GrabcoreSimClearLog();
  open(0);
  close();
  record_ = Fg_InitEx("Grabmono", 0, 0);
  ASSERT_NE(nullptr, record_);
  std::vector<OperatorWrite> writes = OperatorWrites();
  // The writes from the first debug file on (the timeout's result depends on grabcore).
  const auto first = std::find_if(writes.begin(), writes.end(), [](const OperatorWrite& w) {
    return w.path == "CXPDebugPort_SelectDebugPort_SelectSource";
  });
  ASSERT_NE(first, writes.end());
  const std::vector<OperatorWrite> geometry = {{"Buffer_0_PixelFormat", "8"},
                                               {"Buffer_0_XLength", "1024"},
                                               {"Buffer_0_XOffset", "0"},
                                               {"Buffer_0_YLength", "1024"},
                                               {"Buffer_0_YOffset", "0"}};
  const std::vector<OperatorWrite> format = {
      {"OutputFormat_Convert0_VirtualTrash_EnableTrash_Value", "0"},
      {"OutputFormat_Convert1_VirtualTrash_EnableTrash_Value", "1"},
      {"OutputFormat_DynamicShift_Shift_Value", "8"},
      {"OutputFormat_FG_FORMAT_SelectSource", "0"}};
  std::vector<OperatorWrite> expected = {{"CXPDebugPort_SelectDebugPort_SelectSource", "0"},
                                         {"Buffer_0_PixelFormat", "8"}};
  expected.insert(expected.end(), geometry.begin(), geometry.end());
  expected.push_back({"Camera_TxTrigger_TxTriggerPacketMode", "0"});
  expected.push_back({"Debug_CameraInject_DebugFile", ""});
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), geometry.begin(), geometry.end());
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), format.begin(), format.end());
  const std::vector<OperatorWrite> simulator = {
      {"CameraSimulator_Enable_SelectSource", "0"},
      {"CameraSimulator_EnableX_Enable_Value", "1"},
      {"CameraSimulator_Y_Divisor", "256"},
      {"CameraSimulator_Offset_Value", "0"},
      {"CameraSimulator_Frame_Divisor", "256"},
      {"CameraSimulator_ControlPixelClock_Mode", "1"},
      {"CameraSimulator_Size_ImageWidth", "128"},
      {"CameraSimulator_LineGap_Number", "128"},
      {"CameraSimulator_Size_ImageHeight", "1024"},
      {"CameraSimulator_FrameGap_Number", "1024"},
      {"CameraSimulator_PixelFrequency_SequenceLength_ImageWidth", "30518"},
      {"CameraSimulator_PixelFrequency_ActivePixel_Number", "1"},
      {"CameraSimulator_Size_ImageWidth", "128"},
      {"CameraSimulator_LineGap_Number", "128"},
      {"CameraSimulator_Size_ImageHeight", "1024"},
      {"CameraSimulator_FrameGap_Number", "1024"},
      {"CameraSimulator_TriggerValve_FreeRun_Select", "1"},
      {"CameraSimulator_TriggerValve_TriggerValve_Mode", "2"}};
  expected.insert(expected.end(), simulator.begin(), simulator.end());
  // The trigger system: mode and state are those of the start and write nothing; the
  // debounce's default is refused.
  const std::string cam = "Trigger_TriggerCam0_";
  const std::vector<OperatorWrite> trigger = {
      {cam + "Generators_Generator_MinimumPeriod_Number", "39062491"},
      {cam + "InputSelect_Select_Value", "8"},
      {cam + "InputSelect_Polarity_Invert", "0"},
      {cam + "Downscale_Downscale_Downscale", "1"},
      {cam + "Downscale_Downscale_SelectedPulse", "1"},
      {cam + "StatisticsSelect_Select_Value", "8"},
      {cam + "StatisticsSelect_Polarity_Invert", "0"},
      {cam + "InputStatistics_ClearPulses_Mode", "2"},
      {cam + "Generators_Sequence_SelectedPulse", "1"},
      {cam + "Generators_Sequence_Downscale", "1"},
      {cam + "Generators_ClearDownscale_Mode", "2"}};
  expected.insert(expected.end(), trigger.begin(), trigger.end());
  for (int n = 0; n < 4; ++n) {
    const std::string generator =
        cam + "PulseFormGenerators_PulseFormGenerator" + std::to_string(n) + "_";
    expected.push_back({generator + "Downscale_Downscale", "1"});
    expected.push_back({generator + "Downscale_SelectedPulse", "1"});
    expected.push_back({generator + "Delay_Delay_Width", "1"});
    expected.push_back({generator + "Width_Width", "1250"});
  }
  const std::string output = "Trigger_TriggerOutput_";
  const std::vector<OperatorWrite> outputs = {
      {output + "CameraControl0_SelectTrigger_Select_Select_Value", "0"},
      {output + "CameraControl0_SelectTrigger_Polarity_Invert", "0"},
      {output + "SelectFrontOutput_Select0_Select_Select_Value", "0"},
      {output + "SelectFrontOutput_Select0_Polarity_Invert", "1"},
      {output + "SelectFrontOutput_Select1_Select_Select_Value", "1"},
      {output + "SelectFrontOutput_Select1_Polarity_Invert", "1"},
      {cam + "OutputStatistics_Select_Select", "0"}};
  expected.insert(expected.end(), outputs.begin(), outputs.end());
  ASSERT_EQ(static_cast<std::size_t>(writes.end() - first), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], first[static_cast<std::ptrdiff_t>(i)]) << "write " << i;
  }
}

TEST_F(BoardWithApplet, WithoutDefaultsReadsAnswerTheStartValues) {
  GrabcoreSimClearLog();
  record_ = Fg_InitEx("Grabmono", 0, 1);
  ASSERT_NE(nullptr, record_);
  for (const OperatorWrite& write : OperatorWrites()) {
    EXPECT_EQ(std::string::npos, write.path.find("Buffer_0")) << write;
    EXPECT_EQ(std::string::npos, write.path.find("CameraSimulator_Enable")) << write;
  }
  EXPECT_EQ(1024u, get32(kWidth));
  EXPECT_EQ(257u, get32(kPixelFormat));
  EXPECT_EQ(3u, get32(kFormat));
  EXPECT_EQ(2u, get32(200328));
  EXPECT_DOUBLE_EQ(8.0, getDouble(90));
}

}  // namespace
}  // namespace applet_test

namespace applet_test {
namespace {

// The debug save's write goes through grabcore, which hands it back to the applet's save: the file
// is the applet's configuration, which Fg_loadConfig loads; a file that cannot be written answers
// the save's code and keeps the name saved before.
TEST_F(BoardWithApplet, ConfigurationSaveReportsGrabcoresAnswer) {
  open();
  vexa_test::TemporaryFolder folder;
  const std::string written = folder / "design.mcf";
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 900013, written.c_str(), 0, 6));
  EXPECT_EQ(written, getText(900013));
  EXPECT_EQ(0, Fg_loadConfig(record_, written.c_str()));
  const char* unwritable = "/no/such/folder/design.mcf";
  EXPECT_EQ(-5001, Fg_setParameterWithType(record_, 900013, unwritable, 0, 6));
  EXPECT_EQ(written, getText(900013));
}

// A debug save given 4 bytes with the type code of a 32-bit integer is refused by its type code
// before a byte of the value is read (the 4 bytes, none of them 0, end a block of the heap: read
// as a text, they would run past it): -2070, nothing saved, the name saved before kept.
TEST_F(BoardWithApplet, ADebugSaveOfAnotherTypeIsRefusedBeforeItsValueIsRead) {
  open();
  vexa_test::TemporaryFolder folder;
  const std::string written = folder / "design.mcf";
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 900013, written.c_str(), 0, 6));
  const auto value = std::make_unique<std::uint32_t>(0x6d2e2f2fu);
  EXPECT_EQ(kInvalidArgument, Fg_setParameterWithType(record_, 900013, value.get(), 0, 2));
  EXPECT_EQ(written, getText(900013));
  EXPECT_EQ(std::vector<std::string>{"design.mcf"}, vexa_test::FolderEntries(folder.Path()));
}

}  // namespace
}  // namespace applet_test
