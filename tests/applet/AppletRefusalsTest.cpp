// Refusals of the applet's parameter calls through the board record, as an application meets
// them: each answers its code, leaves exactly one error record (of the applet or of grabcore)
// that names what and why, makes the code the last error and changes nothing: no register or
// operator written, nothing stored at the caller's value.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SdkParameterTestSupport.h"

namespace applet_test {
namespace {

constexpr std::int32_t kInvalidArgument = -2070;
// Written to the scratch register in SetUp; expectUnchanged reads it back after every refusal to
// show the register was not written.
constexpr std::int32_t kScratchValue = 0x1234;
// Written to the pixel-format operator in SetUp. The refusals below offer it 70000, -8 and -1, and
// each must leave this value in place.
constexpr std::uint32_t kPixelFormat = 8;
// Operator names, both turned into ids by walking the info tree, because a DFKA_ name given to
// Fg_getParameterIdByName is refused.
constexpr char kPixelFormatName[] = "DFKA_Device1_Process0_Buffer_0_PixelFormat";
constexpr char kRamAddressWidthName[] = "DFKA_Device1_Process0_Buffer_0_DRAM_RamAddressWidth";

// The board opened with direct register and operator access on.
class Refusals : public BoardWithApplet {
 protected:
  // The register and operator switches are read by open() only. The ids follow the ranges the
  // refusals below rely on: DRA_ ids start above 1000000 and DFKA_ ids above 2000000.
  void SetUp() override {
    BoardWithApplet::SetUp();
    setenv("VEXA_ENABLE_DRA", "1", 1);
    setenv("VEXA_ENABLE_DFKA", "1", 1);
    open();
    // Unset right after open() so the switches do not reach other fixtures that open a board in
    // the same process.
    unsetenv("VEXA_ENABLE_DRA");
    unsetenv("VEXA_ENABLE_DFKA");
    // A DRA_ name is looked up by name, unlike a DFKA_ name (see "a DFKA_ name looked up by
    // name").
    scratch_ = Fg_getParameterIdByName(record_, "DRA_GrabmonoScratch");
    ASSERT_GT(scratch_, 1000000);
    pixelFormat_ = operatorId(kPixelFormatName);
    ASSERT_GT(pixelFormat_, 2000000);
    const std::uint64_t start = kScratchValue;
    // The scratch register is set as a 64-bit value (type code 4), the operator as a 32-bit one
    // (type code 2). These are the same type codes the reads in expectUnchanged use.
    ASSERT_EQ(0, Fg_setParameterWithType(record_, scratch_, &start, 0, 4));
    ASSERT_EQ(0, Fg_setParameterWithType(record_, pixelFormat_, &kPixelFormat, 0, 2));
  }

  // The id of a DFKA_ parameter: its node's (the names are not looked up by name).
  std::int32_t operatorId(const std::string& name) {
    // Walks the nodes of port 0's parameter tree, skipping nodes without a name. It returns 0 when
    // no node has the name, which the callers' ASSERT_GT then reports.
    for (const ParameterInfoNode* node :
         Features(reinterpret_cast<ParameterInfoNode*>(Fg_getParameterInfo(record_, 0)))) {
      if (node->name != nullptr && name == node->name) return node->id;
    }
    return 0;
  }

  // Error records of any logger since the last call, as "<logger>: <text>".
  std::vector<std::string> takeErrors() { return capture_.TakeErrors(); }

  // The register and the operator as a read with DMA index 0 gives them.
  void expectUnchanged() {
    // Both reads use DMA index 0, the only index the design's registers and operators answer on.
    std::uint64_t scratch = 0;
    EXPECT_EQ(0, Fg_getParameterWithType(record_, scratch_, &scratch, 0, 4));
    EXPECT_EQ(static_cast<std::uint64_t>(kScratchValue), scratch);
    std::uint32_t format = 0;
    EXPECT_EQ(0, Fg_getParameterWithType(record_, pixelFormat_, &format, 0, 2));
    EXPECT_EQ(kPixelFormat, format);
  }

  // One row of a refusal table: a label for the trace, the call (returning its code), the code it
  // must answer, and the words that must all appear in its single error record.
  struct Refusal {
    std::string what;
    std::function<std::int32_t()> call;
    std::int32_t code;
    std::vector<std::string> words;  // in the one record
  };

  void expectEach(const std::vector<Refusal>& table) {
    for (const Refusal& refusal : table) {
      SCOPED_TRACE(refusal.what);
      // Drops the records and grabcore's call log left by earlier rows and setup, so the count and
      // the write check below see this call alone.
      takeErrors();
      GrabcoreSimClearLog();
      EXPECT_EQ(refusal.code, refusal.call());
      // The refusal must also be the record's last error, not only the call's answer.
      EXPECT_EQ(refusal.code, Fg_getLastErrorNumber(record_));
      const std::vector<std::string> errors = takeErrors();
      ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
      for (const std::string& word : refusal.words) {
        EXPECT_NE(std::string::npos, errors[0].find(word))
            << "no \"" << word << "\" in " << errors[0];
      }
      // A Fg_setParameterWithType in grabcore's log that answered 0 means a refusal still wrote
      // something through to the design.
      for (const GrabcoreSimCall& call : GrabcoreCalls()) {
        EXPECT_FALSE(std::string(call.function) == "Fg_setParameterWithType" && call.result == 0)
            << "wrote " << call.path;
      }
      expectUnchanged();
    }
  }

  std::int32_t scratch_ = 0;
  std::int32_t pixelFormat_ = 0;
};

// Each design parameter is tried on DMA index 1 and on 0xFFFFFFFF, for set, read and free. All six
// calls per index must be refused with the same words.
TEST_F(Refusals, DesignRegistersAndOperatorsHaveDmaIndexZeroOnly) {
  std::vector<Refusal> table;
  for (const std::uint32_t dma : {1u, 0xFFFFFFFFu}) {
    const std::string index = "DMA index " + std::to_string(dma);
    for (const auto& [name, id, type] :
         {std::tuple<std::string, std::int32_t*, std::int32_t>{"DRA_GrabmonoScratch", &scratch_, 4},
          {kPixelFormatName, &pixelFormat_, 2}}) {
      const std::vector<std::string> words = {"vexa.wrapper.Grabmono", name, index,
                                              "DMA index 0 only", "nothing done"};
      // Copied into locals that the lambdas capture by value. The lambdas run only later, in
      // expectEach, after this loop's bindings and initializer list are gone; parameter points at
      // a fixture member, which outlives them.
      const std::int32_t* parameter = id;
      const std::int32_t typeCode = type;
      table.push_back({name + " set on " + index,
                       [this, parameter, dma, typeCode] {
                         const std::uint64_t value = 0x5A5A;
                         return Fg_setParameterWithType(record_, *parameter, &value, dma, typeCode);
                       },
                       kInvalidArgument, words});
      table.push_back({name + " read on " + index,
                       [this, parameter, dma, typeCode] {
                         // The destination has exactly the type code's bytes. A 64-bit destination
                         // may be cleared to 0 before the refusal, so type code 4 is checked for
                         // zero rather than untouched.
                         ExactValue value(typeCode);
                         const std::int32_t result = Fg_getParameterWithType(
                             record_, *parameter, value.get(), dma, typeCode);
                         EXPECT_TRUE(value.untouched() || typeCode == 4) << "stored";
                         EXPECT_TRUE(typeCode != 4 || value.number() == 0) << "stored";
                         return result;
                       },
                       kInvalidArgument, words});
      table.push_back({name + " text given back on " + index,
                       [this, parameter, dma] {
                         char text[8] = {};
                         // The text was never handed out, but the DMA index is refused first: the
                         // row's words name the index, not the text.
                         return Fg_freeParameterStringWithType(record_, *parameter, text, dma, 22);
                       },
                       kInvalidArgument, words});
    }
  }
  expectEach(table);

  // The number of processes answers on any DMA index.
  for (const std::uint32_t dma : {1u, 0xFFFFFFFFu}) {
    // Unlike the design's parameters, the process count (3070) answers on any DMA index, with 1.
    std::uint32_t processes = 0;
    EXPECT_EQ(0, Fg_getParameterWithType(record_, 3070, &processes, dma, 2));
    EXPECT_EQ(1u, processes);
  }
}

TEST_F(Refusals, EachRefusalLeavesOneRecordAndItsCodeAsTheLastError) {
  const std::int32_t readOnly = operatorId(kRamAddressWidthName);
  ASSERT_GT(readOnly, 2000000);
  // handedOut is fetched and given back here, so giving it back again below is "given back
  // already". kept stays handed out for the type code 6 row and is given back only at the end.
  char* handedOut = nullptr;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, 24108, &handedOut, 0, 22));
  ASSERT_EQ(0, Fg_freeParameterStringWithType(record_, 24108, handedOut, 0, 22));
  char* kept = nullptr;
  ASSERT_EQ(0, Fg_getParameterWithType(record_, 24108, &kept, 0, 22));
  // A field-access record: kind, index, count, reserved, destination.
  struct FieldAccess {
    std::int32_t kind;
    std::uint32_t index;
    std::uint32_t count;
    std::uint32_t reserved;
    double* destination;
  };
  // Starts at -1 so a refused read that stored anyway would show.
  double destination = -1;
  // Ids in the two ranges that the design lacks. The records name them by their offsets: operator
  // 99999, and register 0x7FF0, which is 32752.
  const std::int32_t unknownOperator = 2000000 + 99999;
  const std::int32_t unknownRegister = 1000000 + 0x7FF0;
  expectEach({
      {"a DFKA_ write to a read-only operator",
       [&] {
         const std::uint32_t value = 16;
         return Fg_setParameterWithType(record_, readOnly, &value, 0, 2);
       },
       FG_SIM_READ_ONLY,
       {"grabcore: ", "Device1_Process0_Buffer_0_DRAM_RamAddressWidth", "read only"}},
      {"a DFKA_ write beyond the operator's width",
       [&] {
         const std::uint32_t value = 70000;
         return Fg_setParameterWithType(record_, pixelFormat_, &value, 0, 2);
       },
       FG_SIM_VALUE_OUT_OF_RANGE,
       {"grabcore: ", "Device1_Process0_Buffer_0_PixelFormat", "70000", "width"}},
      {"a DFKA_ id the design lacks",
       [&] {
         std::uint32_t value = 0;
         return Fg_getParameterWithType(record_, unknownOperator, &value, 0, 2);
       },
       FG_SIM_UNKNOWN_PARAMETER,
       {"grabcore: ", "99999", "no parameter of that id"}},
      {"a DRA_ id the design lacks",
       [&] {
         const std::uint32_t value = 1;
         return Fg_setParameterWithType(record_, unknownRegister, &value, 0, 2);
       },
       FG_SIM_UNKNOWN_REGISTER,
       {"vexa.wrapper.Grabmono", "register 32752 of the design", "no register at that index"}},
      {"a field-access record of two elements",
       [&] {
         // Only a count of one element at index 0 is taken, so a count of 2 is refused before
         // anything reaches the destination.
         FieldAccess record{0, 0, 2, 0, &destination};
         const std::int32_t result = Fg_getParameterWithType(record_, 200350, &record, 0, 4096);
         EXPECT_EQ(-1, destination);
         return result;
       },
       kInvalidArgument,
       {"FG_SYSTEMMONITOR_CHANNEL_CURRENT (200350)", "count 2", "element 0 alone"}},
      {"a field-access record without a destination",
       [&] {
         FieldAccess record{0, 0, 1, 0, nullptr};
         return Fg_getParameterWithType(record_, 200351, &record, 0, 4096);
       },
       kInvalidArgument,
       {"FG_SYSTEMMONITOR_CHANNEL_VOLTAGE (200351)", "destination null"}},
      {"a text given back that the applet did not hand out",
       [&] {
         char text[8] = {};
         return Fg_freeParameterStringWithType(record_, 24108, text, 0, 22);
       },
       kInvalidArgument,
       {"FG_KEL_FILE (24108)", "did not hand out", "nothing freed"}},
      {"a text given back twice",
       [&] { return Fg_freeParameterStringWithType(record_, 24108, handedOut, 0, 22); },
       kInvalidArgument,
       {"FG_KEL_FILE (24108)", "given back already"}},
      {"a text given back with type code 6",
       [&] { return Fg_freeParameterStringWithType(record_, 24108, kept, 0, 6); },
       -2078,
       {"FG_KEL_FILE (24108)", "type code 6 (text)", "type code 22", "nothing freed"}},
      {"a signed 64-bit value a parameter refuses",
       [&] {
         // FG_WIDTH refuses -8 both as a 64-bit value (type code 3) and as a 32-bit one (type code
         // 1), and both records print it as a signed -8.
         const std::int64_t value = -8;
         return Fg_setParameterWithType(record_, 100, &value, 0, 3);
       },
       -6000,
       {"FG_WIDTH (100) refuses the value -8 "}},
      {"a signed 32-bit value a parameter refuses",
       [&] {
         const std::int32_t value = -8;
         return Fg_setParameterWithType(record_, 100, &value, 0, 1);
       },
       -6000,
       {"FG_WIDTH (100) refuses the value -8 "}},
      {"a type code that a parameter of grabcore does not take",
       [&] {
         double value = 0;
         return Fg_getParameterWithType(record_, 5210, &value, 0, 5);
       },
       FG_SIM_TYPE_NOT_ACCEPTED,
       {"grabcore: ", "FG_TRANSFER_LEN (5210)", "takes the type code", "not 5"}},
      {"a text of grabcore given back twice",
       [&] {
         char* text = nullptr;
         EXPECT_EQ(0, Fg_getParameterWithType(record_, 5210, &text, 0, 22));
         EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, 5210, text, 0, 22));
         // Clears the records of the successful get and free, so the one record counted is that of
         // the second free.
         takeErrors();
         return Fg_freeParameterStringWithType(record_, 5210, text, 0, 22);
       },
       FG_SIM_NOT_HANDED_OUT,
       {"grabcore: ", "FG_TRANSFER_LEN (5210)", "given back already"}},
      {"an index without a parameter",
       [&] { return Fg_getParameterName(record_, 100000) == nullptr ? kInvalidArgument : 0; },
       kInvalidArgument,
       {"Fg_getParameterName", "no parameter at index 100000", "indices 0 to"}},
      {"the id of an index without a parameter",
       [&] { return Fg_getParameterId(record_, -1); },
       kInvalidArgument,
       {"Fg_getParameterId", "no parameter at index -1"}},
      {"a description without a size",
       [&] { return Fg_getParameterInfoXML(record_, 0, nullptr, nullptr); },
       kInvalidArgument,
       {"Fg_getParameterInfoXML", "no size given"}},
      {"a description into a buffer too small",
       [&] {
         // 16 bytes cannot hold port 0's description, so the call answers -500 and its record
         // names the size given.
         char buffer[16];
         std::size_t size = sizeof buffer;
         return Fg_getParameterInfoXML(record_, 0, buffer, &size);
       },
       -500,
       {"Fg_getParameterInfoXML", "a buffer of 16 bytes does not hold"}},
      {"a description of a port without a tree",
       [&] {
         std::size_t size = 0;
         return Fg_getParameterInfoXML(record_, 3, nullptr, &size);
       },
       -2075,
       {"Fg_getParameterInfoXML", "no parameter tree for port 3"}},
      {"a DFKA_ name looked up by name",
       [&] { return Fg_getParameterIdByName(record_, kPixelFormatName); },
       kInvalidArgument,
       {kPixelFormatName, "operator of the design", "Fg_getParameterInfo"}},
      // grabcore's record shows a signed value as the caller gave it.
      {"a DFKA_ write of a signed 64-bit value beyond the operator",
       [&] {
         const std::int64_t value = -8;
         return Fg_setParameterWithType(record_, pixelFormat_, &value, 0, 3);
       },
       FG_SIM_VALUE_OUT_OF_RANGE,
       {"grabcore: ", "Device1_Process0_Buffer_0_PixelFormat", "refuses the value -8:"}},
      {"a DFKA_ write of a signed 32-bit value beyond the operator",
       [&] {
         const std::int32_t value = -1;
         return Fg_setParameterWithType(record_, pixelFormat_, &value, 0, 1);
       },
       FG_SIM_VALUE_OUT_OF_RANGE,
       {"grabcore: ", "Device1_Process0_Buffer_0_PixelFormat", "refuses the value -1:"}},
      {"the tree of a port the applet does not have",
       [&] {
         // Port 7 has no tree, so the null pointer is mapped to -2075 for the table.
         return Fg_getParameterInfo(record_, 7) == nullptr ? -2075 : 0;
       },
       -2075,
       {"Fg_getParameterInfo", "no parameter tree for port 7"}},
      {"a status of the acquisition on a DMA channel the design lacks",
       [&] { return static_cast<std::int32_t>(Fg_getStatusEx(record_, 1, 0, 1, nullptr)); },
       FG_SIM_UNKNOWN_DMA,
       {"grabcore: ", "Fg_getStatusEx", "DMA channel 1", "DMA channel 0 only"}},
      {"a status of the acquisition that names nothing",
       [&] { return static_cast<std::int32_t>(Fg_getStatusEx(record_, 99, 0, 0, nullptr)); },
       FG_SIM_UNKNOWN_PARAMETER,
       {"grabcore: ", "Fg_getStatusEx", "status 99 names nothing"}},
  });
  // The kept text is still handed out: the refused free with type code 6 left it alone.
  EXPECT_STREQ("Grabmono.kel", kept);
  // Giving back with type code 22 still succeeds, which shows the earlier type code 6 refusal
  // freed nothing.
  EXPECT_EQ(0, Fg_freeParameterStringWithType(record_, 24108, kept, 0, 22));
}

// Without the switches a DFKA_ or DRA_ name is no parameter: the record says what makes one.
TEST_F(BoardWithApplet, ANameOfTheDesignSaysHowItBecomesAParameter) {
  // Opened without VEXA_ENABLE_DRA or VEXA_ENABLE_DFKA, so neither name is a parameter.
  open();
  const struct {
    const char* name;
    const char* words;
  } cases[] = {{kPixelFormatName, "VEXA_ENABLE_DFKA"}, {"DRA_GrabmonoScratch", "VEXA_ENABLE_DRA"}};
  for (const auto& check : cases) {
    SCOPED_TRACE(check.name);
    // Clears earlier records so exactly one record, the lookup's, is counted.
    capture_.Clear();
    EXPECT_EQ(kInvalidArgument, Fg_getParameterIdByName(record_, check.name));
    EXPECT_EQ(kInvalidArgument, Fg_getLastErrorNumber(record_));
    const std::vector<std::string> errors = records(5);
    ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
    EXPECT_NE(std::string::npos, errors[0].find(check.words)) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find("is no parameter")) << errors[0];
  }
}

// A refused line rate names the bound that its setter checks: R / (width + 8).
TEST_F(BoardWithApplet, ARefusedLineRateNamesTheBoundItsSetterChecks) {
  open();
  std::uint32_t lineRateMode = 1;
  // Line-rate mode (1) makes 200329 the rate that its setter checks.
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 200328, &lineRateMode, 0, 2));
  capture_.Clear();
  // With the default width of 1024, the bound is 2.5e9 / (1024 + 8) = 2.5e9 / 1032, about
  // 2422480.6. One hertz above it must be refused with -6000.
  const double beyond = 2.5e9 / 1032 + 1;
  EXPECT_EQ(-6000, Fg_setParameterWithType(record_, 200329, &beyond, 0, 5));
  const std::vector<std::string> errors = records(5);
  ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
  // The record prints the upper bound to six significant digits, so 2422480.6 appears as
  // 2.42248e+06.
  EXPECT_NE(std::string::npos, errors[0].find("its range is 0.1 to 2.42248e+06")) << errors[0];
}

}  // namespace
}  // namespace applet_test
