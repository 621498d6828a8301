// The applet object over the in-process fake grabcore: inner handle, operator-id resolver,
// accessors, routing by id, strings and the start-up discovery.
#include <cstdlib>
#include <cstring>

#include "AppletFixture.h"
#include "FormatTables.h"
#include "OperatorPaths.h"

namespace applet_test {
namespace {

using vexa::wrapper::FgFkWrapperImpl;
using vexa::wrapper::kOperatorPathCount;
using vexa::wrapper::kOperatorPathNames;

// Every accessor of the one list: name, path, slot, whether it sets, and the member.
struct Accessor {
  // Tests the Grabmono applet object against the fake grabcore of AppletFixture. kAccessors is
  // built by expanding GRABMONO_OPERATOR_PATHS into one row per getter and per setter, and Call
  // dispatches through each row's member pointer so all accessors are driven alike. Most tests
  // call fake_.addDesign() before create(flags) so that look-ups resolve. They then read
  // fake_.calls, the object's state, and records(level), the captured log texts of one level.
  // Parameterised suites cover inner-handle creation, the VEXA_ENABLE_DRA switch, and where the
  // start-up discovery stops.
  const char* name;
  const char* path;
  std::size_t slot;
  bool isSetter;
  void (FgFkWrapperImpl::*getter)(void*, std::uint32_t, std::int32_t, bool);
  void (FgFkWrapperImpl::*setter)(const void*, std::uint32_t, std::int32_t, bool);
};

// One initializer per getter: the name is "get" plus the short name, the slot is the OperatorSlot
// enumerator of the same name, and the setter pointer stays null.
#define ACCESSOR_GETTER(shortName, path)                \
  {"get" #shortName,                                    \
   path,                                                \
   std::size_t(vexa::wrapper::OperatorSlot::shortName), \
   false,                                               \
   &FgFkWrapperImpl::get##shortName,                    \
   nullptr},
// The NO_ forms expand to nothing, so a path without a getter or a setter adds no row for it,
// which is how the row count differs from the path count.
#define ACCESSOR_NO_GETTER(shortName, path)
#define ACCESSOR_SETTER(shortName, path)                \
  {"set" #shortName,                                    \
   path,                                                \
   std::size_t(vexa::wrapper::OperatorSlot::shortName), \
   true,                                                \
   nullptr,                                             \
   &FgFkWrapperImpl::set##shortName},
#define ACCESSOR_NO_SETTER(shortName, path)
// Pastes the list's getter and setter column words onto ACCESSOR_ to pick one of the four macros,
// so each path yields zero, one or two rows.
#define ACCESSOR_ROW(shortName, path, getter, setter) \
  ACCESSOR_##getter(shortName, path) ACCESSOR_##setter(shortName, path)
const Accessor kAccessors[] = {GRABMONO_OPERATOR_PATHS(ACCESSOR_ROW)};

// Only the pointer matching isSetter is non-null in a row. The setter's const void* parameter
// accepts the void* value unchanged.
void Call(FgFkWrapperImpl& object, const Accessor& accessor, void* value, std::uint32_t dma,
          std::int32_t type, bool throwOnError) {
  if (accessor.isSetter) {
    (object.*accessor.setter)(value, dma, type, throwOnError);
  } else {
    (object.*accessor.getter)(value, dma, type, throwOnError);
  }
}

const char* FunctionOf(const Accessor& accessor) {
  return accessor.isSetter ? "Fg_setParameterWithType" : "Fg_getParameterWithType";
}

using AppletObject = AppletFixture;

// Of the 122 rows, 49 are getters, so 122 - 49 = 73 are setters.
TEST_F(AppletObject, OneListMakes122AccessorsOver110Paths) {
  EXPECT_EQ(110u, kOperatorPathCount);
  EXPECT_EQ(122u, std::size(kAccessors));
  std::size_t getters = 0;
  for (const Accessor& accessor : kAccessors) getters += accessor.isSetter ? 0 : 1;
  EXPECT_EQ(49u, getters);
  EXPECT_STREQ("Device1_Process0_Buffer_0_PixelFormat", kOperatorPathNames[0]);
  EXPECT_STREQ("Device1_Process1_Trigger_Monitoring_ClearMissingFrame_Cam0_Mode",
               kOperatorPathNames[109]);
}

// Only the first kOperatorPathCount look-ups are checked, so further look-ups after the resolver's
// pass are allowed. Each slot must hold the id the fake gave that path.
TEST_F(AppletObject, ResolverAsksForEveryPathInListOrderOnTheInnerHandle) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  const std::vector<FakeCall> lookUps = callsOf("Fg_getParameterIdByName");
  ASSERT_GE(lookUps.size(), kOperatorPathCount);
  for (std::size_t slot = 0; slot < kOperatorPathCount; ++slot) {
    EXPECT_EQ(kOperatorPathNames[slot], lookUps[slot].path);
    EXPECT_EQ(fake_.innerHandle, lookUps[slot].handle);
    EXPECT_EQ(fake_.find(kOperatorPathNames[slot])->id, object_->operatorIds().ids[slot]);
  }
  // Every path resolved, so no level-4 record was written.
  EXPECT_TRUE(records(4).empty());
}

// Each accessor must make exactly one call with its slot's id, passing DMA 3 and type 5 through.
// With a null value it throws -2070 when asked to throw and otherwise returns quietly, in neither
// case reaching grabcore.
TEST_F(AppletObject, EveryAccessorCallsGrabcoreWithItsSlotsId) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  for (const Accessor& accessor : kAccessors) {
    SCOPED_TRACE(accessor.name);
    EXPECT_EQ(kOperatorPathNames[accessor.slot], std::string(accessor.path));
    // Cleared per accessor so calls[0] belongs to the accessor under test.
    fake_.calls.clear();
    std::uint64_t value = 7;
    Call(*object_, accessor, &value, 3, 5, true);
    ASSERT_EQ(1u, fake_.calls.size());
    const FakeCall& call = fake_.calls[0];
    EXPECT_EQ(FunctionOf(accessor), call.function);
    EXPECT_EQ(fake_.find(accessor.path)->id, call.id);
    EXPECT_EQ(fake_.innerHandle, call.handle);
    EXPECT_EQ(3u, call.dma);
    EXPECT_EQ(5, call.type);

    fake_.calls.clear();
    try {
      Call(*object_, accessor, nullptr, 0, 2, true);
      ADD_FAILURE() << "no code thrown";
    } catch (std::int32_t code) {
      EXPECT_EQ(-2070, code);
    }
    Call(*object_, accessor, nullptr, 0, 2, false);
    EXPECT_TRUE(fake_.calls.empty());
  }
  // Refusing a null value writes no level-5 record, unlike a failure answered by grabcore.
  EXPECT_TRUE(records(5).empty());
}

// The fake answers -2070 for this path. The record is written on both the throwing and the quiet
// call, so two identical texts are expected.
TEST_F(AppletObject, FailingAccessorWritesItsRecordAndThrowsWhenAsked) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  fake_.find("Device1_Process0_Buffer_0_PixelFormat")->result = -2070;
  const std::uint32_t value = 257;
  const std::int32_t id = fake_.find("Device1_Process0_Buffer_0_PixelFormat")->id;
  try {
    object_->setBuffer0PixelFormat(&value, 0, 2, true);
    ADD_FAILURE() << "no code thrown";
  } catch (std::int32_t code) {
    EXPECT_EQ(-2070, code);
  }
  object_->setBuffer0PixelFormat(&value, 0, 2, false);
  const std::string expected =
      threadPrefix() +
      "Setting FK parameter 'Device1_Process0_Buffer_0_PixelFormat' (ID: " + std::to_string(id) +
      ") failed: result = -2070";
  EXPECT_EQ((std::vector<std::string>{expected, expected}), records(5));
}

// Every look-up fails, so each slot keeps -2070 as its id, and one level-4 record per path appears
// in list order.
TEST_F(AppletObject, UnknownPathsAreRecordedInListOrderAndTheObjectStillWorks) {
  fake_.unknownPathAnswer = -2070;
  ASSERT_EQ(0, create(1));
  const std::vector<std::string> texts = records(4);
  ASSERT_EQ(kOperatorPathCount, texts.size());
  for (std::size_t slot = 0; slot < kOperatorPathCount; ++slot) {
    EXPECT_EQ(threadPrefix() + "cannot retrieve FK id for FK parameter: '" +
                  kOperatorPathNames[slot] + "'",
              texts[slot]);
    EXPECT_EQ(-2070, object_->operatorIds().ids[slot]);
  }
  // The accessor still calls grabcore with what the look-up answered.
  std::uint32_t value = 0;
  // Grabcore is still called, with -2070 as the id, and the fake's failure makes the getter throw.
  EXPECT_THROW(object_->getGenTLVersion(&value, 0, 2, true), std::int32_t);
  EXPECT_EQ(-2070, callsOf("Fg_getParameterWithType").back().id);
}

// Raising the logger to level 5 during creation suppresses the level-4 records. It is lowered
// again only after creation, so the empty result is not due to the level in force while reading.
TEST_F(AppletObject, WithLevel4OffUnknownPathsLeaveNoRecord) {
  capture_.SetLevel("vexa.wrapper.Grabmono", 5);
  fake_.unknownPathAnswer = 0;
  ASSERT_EQ(0, create(1));
  capture_.SetLevel("vexa.wrapper.Grabmono", 1);
  EXPECT_TRUE(records(4).empty());
  // A look-up answer of 0 is stored as the id just like any other answer.
  EXPECT_EQ(0, object_->operatorIds().ids[0]);
}

// With all four entries missing, no call reaches the fake. Look-ups leave -12 in every slot with
// one level-4 record per path, the accessor throws -12 with one level-5 record, and the routed
// calls return -12 and leave it as the last error.
TEST_F(AppletObject, MissingEntriesAreNeverCalled) {
  fake_.addDesign();
  fake_.missing = {"Fg_getParameterIdByName", "Fg_getParameterWithType", "Fg_setParameterWithType",
                   "Fg_freeParameterStringWithType"};
  ASSERT_EQ(0, create(1));
  EXPECT_EQ(kOperatorPathCount, records(4).size());
  EXPECT_EQ(-12, object_->operatorIds().ids[5]);
  // The registry gives the design's DMA index 0 its process.
  object_->buildParameterRegistry();
  // Cleared so that only the accessor's own failure record is counted.
  capture_.Clear();
  std::uint32_t value = 1;
  try {
    object_->setBuffer0XLength(&value, 0, 2, true);
    ADD_FAILURE() << "no code thrown";
  } catch (std::int32_t code) {
    EXPECT_EQ(-12, code);
  }
  EXPECT_EQ(1u, records(5).size());
  EXPECT_EQ(-12, object_->setParameterWithType(2000001, &value, 0, 2));
  EXPECT_EQ(-12, object_->getParameterWithType(2000001, &value, 0, 2));
  EXPECT_EQ(-12, object_->freeParameterStringWithType(2000001, &value, 0, 22));
  EXPECT_EQ(-12, object_->getLastError());
  EXPECT_TRUE(fake_.calls.empty());
}

// An init failure with last error 0 still lets creation return 0. The object then has no inner
// handle: look-ups leave records, and routed calls answer -12 without calling grabcore.
TEST_F(AppletObject, InitFailingWithoutLastErrorGoesOnWithoutInnerHandle) {
  fake_.addDesign();
  fake_.initFails = true;
  fake_.initLastError = 0;
  ASSERT_EQ(0, create(1));
  EXPECT_EQ(nullptr, object_->getInnerHandle());
  // The registry gives the design's DMA index 0 its process.
  object_->buildParameterRegistry();
  std::uint32_t value = 1;
  EXPECT_EQ(-12, object_->getParameterWithType(2000001, &value, 0, 2));
  EXPECT_EQ(kOperatorPathCount, records(4).size());
  EXPECT_TRUE(fake_.calls.empty()) << "no call reaches grabcore with a null handle";
}

struct InitCase {
  const char* name;
  std::vector<std::string> missing;
  bool fails;
  std::int32_t lastError;
  std::int32_t status;
  const char* function;  // the init function called, "" for none
  const char* record;    // level of the failure record: "" none, else its text
};

class InnerHandle : public AppletFixture, public ::testing::WithParamInterface<InitCase> {};

// Missing entries are added to the fake per case, and flags 5 are passed to create. Only
// Fg_InitHandleSlaveAware receives them, so the fake's initFlags stays -1 for the others. Records
// at levels 5 and 6 are merged, so each case names at most one failure text whatever its level.
TEST_P(InnerHandle, IsCreatedAsGrabcoreAllows) {
  const InitCase& c = GetParam();
  fake_.addDesign();
  fake_.missing.insert(c.missing.begin(), c.missing.end());
  fake_.initFails = c.fails;
  fake_.initLastError = c.lastError;
  EXPECT_EQ(c.status, create(5));
  EXPECT_EQ(c.status, object_->getLastError());
  EXPECT_EQ(c.function, fake_.initFunction);
  if (fake_.initFunction == "Fg_InitHandleSlaveAware") {
    EXPECT_EQ(5, fake_.initFlags);
  } else {
    EXPECT_EQ(-1, fake_.initFlags) << "no flags without Fg_InitHandleSlaveAware";
  }
  std::vector<std::string> failures = records(5);
  const std::vector<std::string> fatal = records(6);
  failures.insert(failures.end(), fatal.begin(), fatal.end());
  if (std::strlen(c.record) == 0) {
    EXPECT_TRUE(failures.empty());
  } else {
    EXPECT_EQ(std::vector<std::string>{threadPrefix() + c.record}, failures);
  }
}

// InitFailsWithoutLastErrorEntry traces as follows: without the slave-aware entry, Fg_InitHandle
// is used. It fails, and with no Fg_getLastErrorNumber the status is -100 rather than the fake's
// -77.
INSTANTIATE_TEST_SUITE_P(
    Cases, InnerHandle,
    ::testing::Values(
        InitCase{"SlaveAwareWithFlags", {}, false, 0, 0, "Fg_InitHandleSlaveAware", ""},
        InitCase{"OnlyInitHandle", {"Fg_InitHandleSlaveAware"}, false, 0, 0, "Fg_InitHandle", ""},
        InitCase{"NeitherInit",
                 {"Fg_InitHandleSlaveAware", "Fg_InitHandle"},
                 false,
                 0,
                 -2031,
                 "",
                 "cannot resolve function 'Fg_InitHandle' and/or 'Fg_InitHandleSlaveAware'"},
        InitCase{"InitFailsWithLastError",
                 {},
                 true,
                 -77,
                 -77,
                 "Fg_InitHandleSlaveAware",
                 "error calling 'Fg_InitHandleSlaveAware' (kelName = 'Grabmono.kel')"},
        InitCase{"InitFailsWithoutLastErrorEntry",
                 {"Fg_InitHandleSlaveAware", "Fg_getLastErrorNumber"},
                 true,
                 -77,
                 -100,
                 "Fg_InitHandle",
                 "error calling 'Fg_InitHandle' (kelName = 'Grabmono.kel')"}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

// Id 2000001 reaches grabcore as id 1 with DMA 0, type 5 and the value 42 unchanged. A result of
// -6001 set on the first path comes back as the return value and the last error, and 2000002
// reaches the free call as id 2.
TEST_F(AppletObject, OperatorIdsRouteToGrabcoreUnchanged) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  // The registry gives the design's DMA index 0 its process.
  object_->buildParameterRegistry();
  fake_.calls.clear();
  std::uint32_t value = 42;
  // A DMA index other than the design's 0 is refused before grabcore.
  EXPECT_EQ(-2070, object_->setParameterWithType(2000001, &value, 3, 5));
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(0, object_->setParameterWithType(2000001, &value, 0, 5));
  ASSERT_EQ(1u, fake_.calls.size());
  EXPECT_EQ(1, fake_.calls[0].id);
  EXPECT_EQ(0u, fake_.calls[0].dma);
  EXPECT_EQ(5, fake_.calls[0].type);
  EXPECT_EQ(42u, fake_.calls[0].value);
  fake_.find(kOperatorPathNames[0])->result = -6001;
  EXPECT_EQ(-6001, object_->getParameterWithType(2000001, &value, 0, 2));
  EXPECT_EQ(-6001, object_->getLastError());
  EXPECT_EQ(0, object_->freeParameterStringWithType(2000002, &value, 0, 22));
  EXPECT_EQ(2, callsOf("Fg_freeParameterStringWithType").back().id);
}

// setLastError(0) between the two calls proves that the refused get also sets the last error
// itself.
TEST_F(AppletObject, NullValueIsRefusedWithoutACall) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  fake_.calls.clear();
  EXPECT_EQ(-2070, object_->setParameterWithType(2000001, nullptr, 0, 2));
  EXPECT_EQ(-2070, object_->getLastError());
  object_->setLastError(0);
  EXPECT_EQ(-2070, object_->getParameterWithType(1000001, nullptr, 0, 2));
  EXPECT_EQ(-2070, object_->getLastError());
  EXPECT_TRUE(fake_.calls.empty());
}

// The object answers an empty parameter and event table: no names, no ids, a count of 0 and an
// event mask of 0. Each refusal answers -2070, which also becomes the last error.
TEST_F(AppletObject, ApplicationParametersAndUnknownNamesAnswerInvalidArgument) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  std::uint32_t value = 0;
  EXPECT_EQ(-2070, object_->getParameterWithType(200368, &value, 0, 2));
  EXPECT_EQ(-2070, object_->getParameterIdByName("FG_WIDTH"));
  EXPECT_EQ(-2070, object_->getParameterIdByName(nullptr));
  EXPECT_EQ(nullptr, object_->getParameterName(0));
  EXPECT_EQ(-2070, object_->getParameterId(0));
  EXPECT_EQ(0, object_->getNrOfParameter());
  EXPECT_EQ(0u, object_->getEventMask("CameraFrameLost"));
  EXPECT_EQ(nullptr, object_->getEventName(1));
  EXPECT_EQ(-2070, object_->getLastError());
  // A DMA index without a process, also as last error.
  object_->setLastError(0);
  EXPECT_EQ(-2070, object_->freeParameterStringWithType(601, &value, 0, 22));
  EXPECT_EQ(-2070, object_->getLastError());
}

// Fixed descriptive strings and id 0 are returned. Mapping DMA 0 to a format throws runtime_error,
// and both parameter-info roots are null.
TEST_F(AppletObject, DescribesItself) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  EXPECT_STREQ("Quellmark", object_->getVendorName());
  EXPECT_STREQ("Grabmono", object_->getAppletName());
  EXPECT_STREQ("1.0", object_->getAppletVersionText());
  EXPECT_EQ(0, object_->getLoadAppletId());
  EXPECT_THROW(object_->mapDmaToFormat(0), std::runtime_error);
  EXPECT_EQ(nullptr, object_->getParameterInfoRoot(0));
  EXPECT_EQ(nullptr, object_->getParameterInfoRoot(1));
}

struct DraCase {
  const char* value;  // null: not set
  bool on;
};

class DirectRegisterAccessSwitch : public AppletFixture,
                                   public ::testing::WithParamInterface<DraCase> {
 protected:
  // Unset after each case so that later tests run with the switch off.
  void TearDown() override { unsetenv("VEXA_ENABLE_DRA"); }
};

// Only the id families 1000016 and 2000000 follow the switch, while 1000000 is refused either way.
TEST_P(DirectRegisterAccessSwitch, DecidesWhereRegisterIdsGo) {
  if (GetParam().value != nullptr) setenv("VEXA_ENABLE_DRA", GetParam().value, 1);
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  // The registry gives the design's DMA index 0 its process.
  object_->buildParameterRegistry();
  std::uint32_t value = 0;
  // On, the id reaches the hardware shim, which answers -2130 for this context without a
  // register service; off, it is an application parameter the applet does not know.
  EXPECT_EQ(GetParam().on ? -2130 : -2070, object_->getParameterWithType(1000016, &value, 0, 2));
  EXPECT_EQ(GetParam().on ? -2130 : -2070, object_->getParameterWithType(2000000, &value, 0, 2));
  EXPECT_EQ(-2070, object_->getParameterWithType(1000000, &value, 0, 2));
}

// "YES", "On", "TRUE" and "1" switch it on. A leading space, "2", an empty value and no variable
// all leave it off.
INSTANTIATE_TEST_SUITE_P(Values, DirectRegisterAccessSwitch,
                         ::testing::Values(DraCase{"YES", true}, DraCase{"On", true},
                                           DraCase{"TRUE", true}, DraCase{"1", true},
                                           DraCase{" yes", false}, DraCase{"2", false},
                                           DraCase{"", false}, DraCase{nullptr, false}));

using Discovery = AppletFixture;

// The fake design has two debug sources, of types 0 and 1, and a maximum bit depth of 16. Output
// format 0 has code 3 with 8 bits, is enabled, and uses the trash-enable id of its path. Discovery
// then clears the trigger with three sets, of which the first goes to slot 14 and the second to
// slot 18.
TEST_F(Discovery, ReadsTheDesignsDebugSourcesAndOutputFormats) {
  fake_.addDesign();
  ASSERT_EQ(0, create(1));
  ASSERT_EQ(2, object_->debugEntryCount());
  EXPECT_STREQ("CameraInject", object_->debugEntry(0).name);
  EXPECT_STREQ("Debug_CameraInject", object_->debugEntry(0).path);
  EXPECT_EQ(0, object_->debugEntry(0).type);
  EXPECT_EQ(1, object_->debugEntry(1).type);
  EXPECT_EQ(16, object_->maxBitDepth());
  EXPECT_EQ(3, object_->outputFormat(0).code);
  EXPECT_EQ(8, object_->outputFormat(0).bits);
  EXPECT_TRUE(object_->outputFormat(0).enabled);
  EXPECT_EQ(fake_.find("Device1_Process0_OutputFormat_Convert0_VirtualTrash_EnableTrash_Value")->id,
            object_->outputFormat(0).trashEnableId);
  EXPECT_EQ(1, object_->outputFormat(1).code);
  EXPECT_EQ(16, object_->outputFormat(1).bits);
  // The trigger pulse generators are cleared: 1, the clear-queue value 1, then 0.
  const std::vector<FakeCall> sets = callsOf("Fg_setParameterWithType");
  ASSERT_EQ(3u, sets.size());
  EXPECT_EQ(1u, sets[0].value);
  EXPECT_EQ(1u, sets[1].value);
  EXPECT_EQ(0u, sets[2].value);
  EXPECT_EQ(fake_.find(kOperatorPathNames[14])->id, sets[0].id);
  EXPECT_EQ(fake_.find(kOperatorPathNames[18])->id, sets[1].id);
  EXPECT_EQ(2, sets[0].type);
}

// Input 0 overridden to FG_RGBX40 becomes code 410 in group 0, with twins at entries 5 and 10
// carrying codes 5 and 21 in groups 1 and 2. Input 1, flagged off, stays disabled with
// trash-enable id 0.
TEST_F(Discovery, RgbxInputsGetTwinsAndDisabledInputsNoTrashEnable) {
  fake_.addDesign();
  fake_.add("Device1_Process0_OutputFormat_FG_FORMAT_NoOfInputs", 0, "3");
  fake_.add("Device1_Process0_OutputFormat_FG_FORMAT_Input0", 0, "FG_RGBX40");
  fake_.add("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag1", 0, "0");
  fake_.add("Device1_Process0_OutputFormat_FG_FORMAT_Input2", 0, "FG_COL48");
  fake_.add("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag2", 0, "1");
  ASSERT_EQ(0, create(1));
  const auto& input = object_->outputFormat(0);
  EXPECT_EQ(410, input.code);
  EXPECT_EQ(0, input.group);
  EXPECT_EQ(5, object_->outputFormat(5).code);
  EXPECT_EQ(10, object_->outputFormat(5).bits);
  EXPECT_EQ(1, object_->outputFormat(5).group);
  EXPECT_EQ(21, object_->outputFormat(10).code);
  EXPECT_EQ(2, object_->outputFormat(10).group);
  EXPECT_FALSE(object_->outputFormat(1).enabled);
  EXPECT_EQ(0, object_->outputFormat(1).trashEnableId);
  // Input 2's trash enable is not in the design: it keeps what the look-up answered.
  EXPECT_EQ(6, object_->outputFormat(2).code);
  EXPECT_EQ(-1, object_->outputFormat(2).trashEnableId);
}

struct StopCase {
  const char* name;
  const char* path;
  std::string text;
  std::int32_t debugEntries;  // entries filled
  bool outputFormatsRead;
  bool triggerCleared;
};

class DiscoveryStops : public AppletFixture, public ::testing::WithParamInterface<StopCase> {};

// Each case overrides one design value. Discovery stops there, keeping the debug entries filled
// before it, and skips the later stages: output format 0 keeps code 0, or the trigger gets no
// sets.
TEST_P(DiscoveryStops, KeepsWhatWasFound) {
  const StopCase& c = GetParam();
  fake_.addDesign();
  fake_.add(c.path, 0, c.text);
  ASSERT_EQ(0, create(1));
  EXPECT_EQ(c.debugEntries, object_->debugEntryCount());
  EXPECT_EQ(c.outputFormatsRead ? 3 : 0, object_->outputFormat(0).code);
  EXPECT_EQ(c.triggerCleared ? 3u : 0u, callsOf("Fg_setParameterWithType").size());
}

// A name of 127 characters passes while 128 stops at entry 1, so names must be shorter than 128.
// Entry count "~" keeps both entries but reads no output formats, and an input count of "9" reads
// the formats but leaves the trigger uncleared.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryStops,
    ::testing::Values(
        StopCase{"UnknownType", "Device1_Process0_Debug_Type0", "Monitor", 0, false, false},
        StopCase{"SecondTypeUnknown", "Device1_Process0_Debug_Type1", "inject", 1, false, false},
        StopCase{"LongName", "Device1_Process0_Debug_Name0", std::string(300, 'n'), 0, false,
                 false},
        StopCase{"NameOf128", "Device1_Process0_Debug_Name1", std::string(128, 'n'), 1, false,
                 false},
        StopCase{"NameOf127", "Device1_Process0_Debug_Name1", std::string(127, 'n'), 2, true, true},
        StopCase{"LongPath", "Device1_Process0_Debug_Path0", std::string(300, 'p'), 0, false,
                 false},
        StopCase{"EntryCountBeyondDigits", "Device1_Process0_Debug_Entries", "~", 2, false, false},
        StopCase{"NoDebugEntries", "Device1_Process0_Debug_Entries", "0", 0, true, true},
        StopCase{"UnknownInput", "Device1_Process0_OutputFormat_FG_FORMAT_Input0", "FG_RGB", 2,
                 false, false},
        StopCase{"InputCountCut", "Device1_Process0_OutputFormat_FG_FORMAT_NoOfInputs", "9", 2,
                 true, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The count 78 is cut to the 16 records. Keys are single characters '0' + j, so for example entry
// 15 reads "Device1_Process0_Debug_Name?" and gets "Name15".
TEST_F(Discovery, CountsAreCutToTheRecords) {
  fake_.addDesign();
  fake_.add("Device1_Process0_Debug_Entries", 0, "~");  // '~' - '0' = 78 entries
  for (int j = 0; j < 20; ++j) {
    const std::string n(1, static_cast<char>('0' + j));
    fake_.add("Device1_Process0_Debug_Name" + n, 0, "Name" + std::to_string(j));
    fake_.add("Device1_Process0_Debug_Type" + n, 0, "Inject");
    fake_.add("Device1_Process0_Debug_Path" + n, 0, "Path" + std::to_string(j));
  }
  ASSERT_EQ(0, create(1));
  EXPECT_EQ(16, object_->debugEntryCount());
  EXPECT_STREQ("Name15", object_->debugEntry(15).name);
}

// pixelFormatBits writes the bit depth and colour flag through its pointers. The other two tables
// are checked as code-to-value pairs and code lists.
TEST(FormatTables, AnswerAsTheirTables) {
  std::int32_t bits = -1;
  std::int32_t colour = -1;
  vexa::wrapper::pixelFormatBits(0x333, &bits, &colour);
  EXPECT_EQ(12, bits);
  EXPECT_EQ(0, colour);
  vexa::wrapper::pixelFormatBits(0x505, &bits, &colour);
  EXPECT_EQ(16, bits);
  EXPECT_EQ(1, colour);
  vexa::wrapper::pixelFormatBits(0x106, &bits, &colour);
  EXPECT_EQ(16, bits);
  const std::pair<std::int32_t, std::int32_t> selects[] = {
      {0, 0}, {1, 1}, {5, 20}, {6, 0}, {27, 15}, {43, 19}, {50, 0}, {67, 7}, {75, 28}, {83, 28}};
  for (const auto& [code, value] : selects) {
    EXPECT_EQ(value, vexa::wrapper::triggerOutputSelectValue(code)) << code;
  }
  for (const std::int32_t code : {5, 9, 20, 27, 40, 43, 60, 67}) {
    EXPECT_EQ(1, vexa::wrapper::triggerOutputInverted(code)) << code;
  }
  for (const std::int32_t code : {4, 10, 28, 44, 59, 68, 83}) {
    EXPECT_EQ(0, vexa::wrapper::triggerOutputInverted(code)) << code;
  }
}

}  // namespace
}  // namespace applet_test
