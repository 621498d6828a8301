// The camera simulator's parameters and the ranges of the parameter-information tree that
// follow the setters, read as an application reads them: the tree of Fg_getParameterInfo and
// the description XML of the board record.
#include <cfloat>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"

namespace applet_test {
namespace {

// Result the simulator's setters give back when they refuse a value; a refused call writes no
// operator, as the pixel-frequency test checks through the empty write log.
constexpr std::int32_t kRefused = -6000;
// Numerator of each rate bound checked here: the line rate's maximum is kRate over the padded
// width (1024 gives 1032), the frame rate's is kRate over that times the height, and kRate in
// megahertz is the 2500 the pixel frequency reads.
constexpr double kRate = 2.5e9;

constexpr std::int32_t kSimWidth = 30102;
constexpr std::int32_t kSimLineGap = 30105;
constexpr std::int32_t kSimPixelFrequency = 30106;
constexpr std::int32_t kSimHeight = 200322;
constexpr std::int32_t kSimFrameGap = 200325;
constexpr std::int32_t kSimSelectMode = 200328;
constexpr std::int32_t kSimLineRate = 200329;
constexpr std::int32_t kSimFrameRate = 200352;
constexpr std::uint32_t kPixelFrequencyMode = 0;
constexpr std::uint32_t kLineRateMode = 1;
constexpr std::uint32_t kFrameRateMode = 2;

class SimulatorOnBoard : public BoardWithApplet {
 protected:
  // Records a failure naming the id when the tree lacks it, and returns what infoNode found either
  // way.
  const ParameterInfoNode* node(std::int32_t id) {
    const ParameterInfoNode* found = infoNode(id);
    EXPECT_NE(nullptr, found) << id;
    return found;
  }
  // Reads the int32 range, as doubleMaximum reads the double range, without checking the node's
  // kind, so each is used here only for parameters of that kind.
  std::uint32_t maximum(std::int32_t id) { return node(id)->value.int32Range.max; }
  double doubleMaximum(std::int32_t id) { return node(id)->value.doubleRange.max; }

  // The text of the description XML's block of that feature.
  std::string xmlBlock(const std::string& name) {
    // Asks for the XML's size with a null buffer first, then fills a string of exactly that size.
    std::size_t size = 0;
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, nullptr, &size));
    std::string text(size, '\0');
    EXPECT_EQ(0, Fg_getParameterInfoXML(record_, 0, &text[0], &size));
    // The two kinds quote the name differently: single quotes for Integer, double quotes for
    // Float. The block runs from the opening tag up to, but not including, its closing tag, and a
    // name found in neither form gives an empty string.
    const std::pair<std::string, std::string> kinds[] = {
        {"<Integer Name='" + name + "'>", "</Integer>"},
        {"<Float Name=\"" + name + "\">", "</Float>"}};
    for (const auto& [open, close] : kinds) {
      const std::size_t start = text.find(open);
      if (start != std::string::npos) return text.substr(start, text.find(close, start) - start);
    }
    return "";
  }

  // Value of the last write to that operator path, or empty if there is none; tests clear the log
  // just before the call under test so only its writes count.
  std::string lastWrite(const std::string& path) {
    std::string value;
    for (const OperatorWrite& write : OperatorWrites()) {
      if (write.path == path) value = write.value;
    }
    return value;
  }
};

TEST_F(SimulatorOnBoard, WidthIsRoundedUpToEightPixels) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kPixelFrequencyMode));
  ASSERT_EQ(0, set32(kSimLineGap, 16));
  // Cleared after the mode and gap are set, so lastWrite sees only what the width write caused.
  GrabcoreSimClearLog();
  ASSERT_EQ(0, set32(kSimWidth, 1001));
  // 1001 rounds up to 1008. The image-width operator then holds (1008 + 16) / 8 = 128, the 16
  // being the line gap set above, and the line-gap operator holds 1008 / 8 = 126.
  EXPECT_EQ(1008u, get32(kSimWidth));
  EXPECT_EQ(std::to_string((1008 + 16) / 8), lastWrite("CameraSimulator_Size_ImageWidth"));
  EXPECT_EQ(std::to_string(1008 / 8), lastWrite("CameraSimulator_LineGap_Number"));
}

TEST_F(SimulatorOnBoard, GapsOnlyWhereTheModeLeavesThemFree) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kFrameRateMode));
  EXPECT_EQ(kRefused, set32(kSimLineGap, 8));
  EXPECT_EQ(kRefused, set32(kSimFrameGap, 1));
  // Outside pixel-frequency mode the pixel frequency reads 2500, kRate in megahertz, in both
  // frame-rate and line-rate mode.
  EXPECT_DOUBLE_EQ(2500.0, getDouble(kSimPixelFrequency));
  ASSERT_EQ(0, set32(kSimSelectMode, kLineRateMode));
  EXPECT_EQ(kRefused, set32(kSimFrameGap, 1));
  EXPECT_DOUBLE_EQ(2500.0, getDouble(kSimPixelFrequency));
  ASSERT_EQ(0, set32(kSimSelectMode, kPixelFrequencyMode));
  // With the height at 65536 no frame gap is left: 1 is refused and only 0 passes, the same 65536
  // minus height as in the FrameGapBelowTheHeight row.
  ASSERT_EQ(0, set32(kSimHeight, 65536));
  EXPECT_EQ(kRefused, set32(kSimFrameGap, 1));
  EXPECT_EQ(0, set32(kSimFrameGap, 0));
}

TEST_F(SimulatorOnBoard, RatesBecomeTheSequenceLengthAndBack) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kLineRateMode));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, setDouble(kSimLineRate, 100000.0));
  // 3125 = kRate / 100000 / 8; the division is whole, so the rate reads back exactly as set.
  EXPECT_EQ("3125", lastWrite("CameraSimulator_PixelFrequency_SequenceLength_ImageWidth"));
  EXPECT_DOUBLE_EQ(100000.0, getDouble(kSimLineRate));

  ASSERT_EQ(0, set32(kSimSelectMode, kFrameRateMode));
  // 0.05 is refused. The largest accepted rate is kRate / (1024 × 1032), about 2366 per second,
  // and a rate 0.01 % above it is refused.
  EXPECT_EQ(kRefused, setDouble(kSimFrameRate, 0.05));
  const double largest = kRate / (1024.0 * 1032.0);
  EXPECT_EQ(0, setDouble(kSimFrameRate, largest));
  EXPECT_EQ(kRefused, setDouble(kSimFrameRate, largest * 1.0001));

  ASSERT_EQ(0, set32(kSimSelectMode, kPixelFrequencyMode));
  GrabcoreSimClearLog();
  // The read-back is the frequency the written counts give, 2.5 rather than the 2.0 asked for;
  // 30101 and 30100 then read 2 and 1998.
  ASSERT_EQ(0, setDouble(kSimPixelFrequency, 2.0));
  EXPECT_EQ("2", lastWrite("CameraSimulator_PixelFrequency_ActivePixel_Number"));
  EXPECT_EQ("1000", lastWrite("CameraSimulator_PixelFrequency_RepeatPat_Divisor"));
  EXPECT_DOUBLE_EQ(2.5, getDouble(kSimPixelFrequency));
  EXPECT_EQ(2u, get32(30101));
  EXPECT_EQ(1998u, get32(30100));
}

TEST_F(SimulatorOnBoard, PixelFrequenciesWithoutARepeatDivisorAreRefused) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kPixelFrequencyMode));
  // Each of these is refused before any operator is written, zero and negative included; 0.625 and
  // 2500, just inside 0.5 and 2500.625, pass.
  for (const double megahertz : {0.5, 0.0, 2500.625, 4000.0, 4000.5, -1.0}) {
    GrabcoreSimClearLog();
    EXPECT_EQ(kRefused, setDouble(kSimPixelFrequency, megahertz)) << megahertz;
    EXPECT_TRUE(OperatorWrites().empty()) << megahertz;
  }
  EXPECT_EQ(0, setDouble(kSimPixelFrequency, 0.625));
  EXPECT_EQ(0, setDouble(kSimPixelFrequency, 2500.0));
  EXPECT_DOUBLE_EQ(2500.0, getDouble(kSimPixelFrequency));
}

TEST_F(SimulatorOnBoard, SelectModeSetsTheAccessOfTheRatesAndGaps) {
  open();
  const std::int32_t ids[] = {kSimPixelFrequency, kSimLineRate, kSimFrameRate, kSimLineGap,
                              kSimFrameGap};
  // Rows are indexed by the mode value (0 pixel frequency, 1 line rate, 2 frame rate) and columns
  // follow ids. Each mode's own rate carries 7 and the two other rates carry 1.
  const std::uint32_t flags[3][5] = {{7, 1, 1, 7, 7}, {1, 7, 1, 1, 7}, {1, 1, 7, 1, 1}};
  for (const std::uint32_t mode : {kLineRateMode, kPixelFrequencyMode, kFrameRateMode}) {
    ASSERT_EQ(0, set32(kSimSelectMode, mode));
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(flags[mode][i], node(ids[i])->access) << "mode " << mode << ", id " << ids[i];
    }
  }
}

// One row: the writes applied in order after open, the parameter whose range is read, and its
// expected maximum.
struct RangeCase {
  const char* name;
  std::vector<std::pair<std::int32_t, std::uint32_t>> writes;
  std::int32_t target;
  double maximum;
};

class RangeUpdates : public SimulatorOnBoard, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeUpdates, FollowTheSetters) {
  const RangeCase& c = GetParam();
  // Made before open so the design starts in that format; the two bit-shift rows expect different
  // maxima for what they write to 700.
  GrabcoreSimOverrideOperator("Device1_Process0_OutputFormat_FG_FORMAT_Input1", "FG_GRAY14");
  open();
  for (const auto& [id, value] : c.writes) ASSERT_EQ(0, set32(id, value)) << id;
  const ParameterInfoNode* target = node(c.target);
  ASSERT_NE(nullptr, target);
  // Int32 maxima are widened to double so one expected value serves both kinds of node.
  const double actual = target->kind == kParameterInfoDouble ? target->value.doubleRange.max
                                                             : target->value.int32Range.max;
  EXPECT_DOUBLE_EQ(c.maximum, actual);
  const std::string block = xmlBlock(target->name);
  // Each target's XML block must carry a Max. Only integer maxima are compared as text.
  EXPECT_NE(std::string::npos, block.find("<Max>")) << block;
  if (target->kind != kParameterInfoDouble) {
    EXPECT_NE(std::string::npos,
              block.find("<Max>" + std::to_string(target->value.int32Range.max) + "</Max>"))
        << block;
  }
}

// Traced rows: a height of 1000 leaves 65536 − 1000 = 64536 for the frame gap, an X offset of 104
// leaves 65536 − 104 = 65432 for the width, and a width of 1024 leaves 65536 − 1024 = 64512 for
// the X offset. The Y pair uses 65535: 65535 − 100 = 65435 and 65535 − 1000 = 64535.
INSTANTIATE_TEST_SUITE_P(
    Rows, RangeUpdates,
    ::testing::Values(
        RangeCase{"FrameGapBelowTheHeight",
                  {{kSimSelectMode, kPixelFrequencyMode}, {kSimHeight, 1000}},
                  kSimFrameGap,
                  64536},
        RangeCase{"LineRateAtTheWidth", {{kSimWidth, 1024}}, kSimLineRate, kRate / 1032},
        RangeCase{"FrameRateAtTheFrameSize", {{kSimWidth, 1024}}, kSimFrameRate, kRate / 1056768},
        RangeCase{"BitShiftOfGray", {{700, 3}}, 200396, 7},
        RangeCase{"BitShiftOfGray14", {{700, 23}}, 200396, 13},
        RangeCase{"WidthBesideAnXOffset", {{300, 104}}, 100, 65432},
        RangeCase{"HeightAboveAYOffset", {{400, 100}}, 200, 65435},
        RangeCase{"XOffsetBesideAWidth", {{100, 1024}}, 300, 64512},
        RangeCase{"YOffsetBelowAHeight", {{200, 1000}}, 400, 64535},
        RangeCase{"InjectEntryHasNoPixel", {{900001, 0}}, 900009, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(SimulatorOnBoard, LargestGeometryGivesItsSixtyFourBitLimits) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kPixelFrequencyMode));
  ASSERT_EQ(0, set32(kSimWidth, 131072));
  ASSERT_EQ(0, set32(kSimHeight, 65536));
  // The frame size 131080 × 65536 exceeds 2^32, so these bounds hold only with the size in 64
  // bits.
  EXPECT_DOUBLE_EQ(kRate / (131080.0 * 65536.0), doubleMaximum(kSimFrameRate));
  EXPECT_DOUBLE_EQ(kRate / 131080.0, doubleMaximum(kSimLineRate));
  // 65536 − 65536 leaves no frame gap.
  EXPECT_EQ(0u, maximum(kSimFrameGap));
  // The frame-rate setter checks the same 64-bit frame size.
  EXPECT_EQ(kRefused, setDouble(kSimFrameRate, 1.0));
}

TEST_F(SimulatorOnBoard, DebugPixelMaximumOfAMonitorEntryIsGrabcores) {
  open();
  ASSERT_EQ(0, set32(900001, 1));
  // The design's pixel value is a 16-bit operator: grabcore's tree gives it 65535 at most.
  EXPECT_EQ(65535u, maximum(900009));
  // Deselecting the entry brings the bound back to 0, as in the InjectEntryHasNoPixel row.
  ASSERT_EQ(0, set32(900001, 0));
  EXPECT_EQ(0u, maximum(900009));
}

// A monitor entry whose pixel operator grabcore does not know: the bound cannot be computed and
// stays as it was, while the selection itself succeeds.
TEST_F(SimulatorOnBoard, DebugPixelMaximumStaysWhenTheDesignCannotAnswer) {
  ASSERT_EQ(0, GrabcoreSimOverrideOperator("Device1_Process0_Debug_Path1", "Debug_Elsewhere"));
  open();
  // Read before the selection so the unchanged bound can be compared afterwards.
  const std::uint32_t before = maximum(900009);
  EXPECT_EQ(0, set32(900001, 1));
  EXPECT_EQ(1u, get32(900001));
  EXPECT_EQ(before, maximum(900009));
}

}  // namespace
}  // namespace applet_test

namespace applet_test {
namespace {

// Mode and the rate parameter set in it, with width and height written before the rate.
struct TimingCase {
  const char* name;
  std::uint32_t mode;
  std::int32_t rateId;
  double rate;
  std::uint32_t width;
  std::uint32_t height;
};

class SimulatorTiming : public SimulatorOnBoard,
                        public ::testing::WithParamInterface<TimingCase> {};

// The design computes its frame period from its operators alone; the applet's rate is its own
// arithmetic: both agree, and with the requested rate within the rounding of the sequence
// length.
TEST_P(SimulatorTiming, DesignPeriodIsTheAppletsRate) {
  const TimingCase& c = GetParam();
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, c.mode));
  ASSERT_EQ(0, set32(kSimWidth, c.width));
  ASSERT_EQ(0, set32(kSimHeight, c.height));
  ASSERT_EQ(0, setDouble(c.rateId, c.rate));
  const double frameRate = getDouble(kSimFrameRate);
  double linePeriod = 0;
  double framePeriod = 0;
  ASSERT_EQ(0, GrabcoreSimSimulatorTiming(GrabcoreSimInnerHandle(record_), &linePeriod,
                                          &framePeriod, nullptr));
  ASSERT_GT(framePeriod, 0);
  // Whichever rate was set, the design's frame period and the applet's frame rate are reciprocal
  // within 1e-9.
  EXPECT_NEAR(1.0, framePeriod * frameRate, 1e-9);
  if (c.rateId == kSimFrameRate) {
    // The tolerance is one tick of 3.2e-9 s (8 / kRate) in the line's length. A line of N ticks
    // that is off by one tick moves the rate by about rate / N.
    const double ticksPerLine = framePeriod / c.height / 3.2e-9;
    EXPECT_NEAR(c.rate, frameRate, c.rate / ticksPerLine);
  }
  if (c.rateId == kSimLineRate) {
    const double ticksPerLine = linePeriod / 3.2e-9;
    // Same tolerance for a line rate, with the line period taken directly.
    EXPECT_NEAR(c.rate, 1 / linePeriod, c.rate / ticksPerLine);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SimulatorTiming,
    ::testing::Values(
        TimingCase{"FrameRate25", kFrameRateMode, kSimFrameRate, 25.0, 1024, 1024},
        TimingCase{"FrameRate1000Small", kFrameRateMode, kSimFrameRate, 1000.0, 640, 480},
        TimingCase{"FrameRateLarge", kFrameRateMode, kSimFrameRate, 2.0, 8192, 8192},
        TimingCase{"LineRate", kLineRateMode, kSimLineRate, 100000.0, 1024, 1000},
        TimingCase{"PixelFrequency", kPixelFrequencyMode, kSimPixelFrequency, 40.0, 1024, 1024}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST_F(SimulatorOnBoard, PicturesArriveOnlyFromTheSimulator) {
  open();
  ASSERT_EQ(0, set32(kSimSelectMode, kFrameRateMode));
  ASSERT_EQ(0, setDouble(kSimFrameRate, 200.0));
  // From the camera port nothing arrives: the wait times out with grabcore's code.
  ASSERT_EQ(0, Fg_AcquireEx(record_, 0, 10, 0, nullptr));
  // Waiting for picture 1 with a timeout of 1 gives a negative result.
  EXPECT_GT(0, Fg_getLastPicNumberBlockingEx(record_, 1, 0, 1, nullptr));
  EXPECT_EQ(0, Fg_stopAcquireEx(record_, 0, nullptr, 0));

  // After 30099 is set to 1, a new acquisition delivers pictures: at least 3 arrive within the
  // wait's timeout of 5.
  ASSERT_EQ(0, set32(30099, 1));
  ASSERT_EQ(0, Fg_AcquireEx(record_, 0, 10, 0, nullptr));
  EXPECT_EQ(1, Fg_getStatusEx(record_, FG_SIM_STATUS_ACQUIRING, 0, 0, nullptr));
  EXPECT_GE(Fg_getLastPicNumberBlockingEx(record_, 3, 0, 5, nullptr), 3);
  EXPECT_GE(Fg_getLastPicNumberEx(record_, 0, nullptr), 3);
  EXPECT_EQ(0, Fg_stopAcquireEx(record_, 0, nullptr, 0));
  // The status tells the pictures delivered and that none come any more.
  EXPECT_EQ(Fg_getLastPicNumberEx(record_, 0, nullptr),
            Fg_getStatusEx(record_, FG_SIM_STATUS_PICTURES, 0, 0, nullptr));
  EXPECT_EQ(0, Fg_getStatusEx(record_, FG_SIM_STATUS_ACQUIRING, 0, 0, nullptr));
  // The last error is 0 at the end, despite the timed-out wait earlier on.
  EXPECT_EQ(0, Fg_getLastErrorNumber(record_));
}

}  // namespace
}  // namespace applet_test
