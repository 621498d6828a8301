// Writes of the applet's own (SDK) parameters: the read-only ones refused, each writable one
// handed to its setter with the parameter's own width; the setters of the image geometry, the
// output format, the debug entries and the plain parameters; the start-up defaults.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "FormatTables.h"
#include "ParameterTypes.h"
#include "SetterPattern.h"
#include "outside/OperatorText.h"

namespace vexa::wrapper {
namespace {

// Call name passed to processOfCallersDma and refuseTypeCode, so refusals from setSdkParameter
// name the SDK entry point.
constexpr char kSetCall[] = "Fg_setParameterWithType";
// Design register written by setTimeout. It carries the same number as the writable SDK timeout
// parameter in findSdkWriter.
constexpr std::int32_t kTimeoutId = 600;
// The SDK id whose access flags applyDebugOutputAccess changes. It is the id setDebugOutEnable is
// registered under.
constexpr std::int32_t kDebugOutEnableId = 900004;
// Horizontal bound for GeometryFits: an x offset plus a width may reach this value but not pass
// it.
constexpr std::uint32_t kColumns = 65536;
constexpr std::uint32_t kLines = 65535;
// setDebugWritePixel refuses any value above this constant.
constexpr std::uint64_t kLargestDebugPixel = 0x1FFFFFFFFFFFFFFull;

// One id that setSdkParameter refuses with kReadOnlyParameter, and the name its log message shows.
struct ReadOnlyParameter {
  std::int32_t id;
  const char* name;
};

// The table is ordered by name, not id, so ReadOnlyName scans all of it. An id listed here is
// refused even when findSdkWriter also knows it, because setSdkParameter checks this table first.
constexpr ReadOnlyParameter kReadOnlyParameters[] = {
    {601, "FG_APC_STOP_TIMEOUT"},
    {24011, "FG_APPLET_BUILD_TIME"},
    {24010, "FG_APPLET_ID"},
    {24030, "FG_APPLET_REVISION"},
    {24020, "FG_APPLET_VERSION"},
    {30101, "FG_CAMERASIMULATOR_ACTIVE"},
    {30100, "FG_CAMERASIMULATOR_PASSIVE"},
    {2000, "FG_CAMSTATUS"},
    {2050, "FG_CAMSTATUS_EXTENDED"},
    {3090, "FG_CAM_PORT"},
    {200450, "FG_CXP_STATUS"},
    {900009, "FG_DEBUGOUTPIXEL"},
    {900007, "FG_DEBUGOUTXPOS"},
    {900008, "FG_DEBUGOUTYPOS"},
    {900012, "FG_DEBUGREADY"},
    {900006, "FG_DEBUGSOURCENAME"},
    {24092, "FG_DMASTATUS"},
    {3080, "FG_DMA_PORT"},
    {110086, "FG_FILLLEVEL"},
    {200382, "FG_FRONT_GPI"},
    {910001, "FG_GENTL_INFO_IGNOREFGFORMAT"},
    {910000, "FG_GENTL_INFO_VERSION"},
    {140100, "FG_GPI"},
    {24108, "FG_KEL_FILE"},
    {300248, "FG_MISSING_CAMERA_FRAME_RESPONSE"},
    {3060, "FG_NR_OF_CAMS"},
    {3050, "FG_NR_OF_DMAS"},
    {3070, "FG_NR_OF_PROCESSES"},
    {110087, "FG_OVERFLOW"},
    {24114, "FG_PARAM_DESCR"},
    {4000, "FG_PIXELDEPTH"},
    {110075, "FG_SOFTWARETRIGGER_IS_BUSY"},
    {8802, "FG_SOFTWARETRIGGER_QUEUE_FILLLEVEL"},
    {200462, "FG_SYSTEMMONITOR_BYTE_ALIGNMENT_8B_10B_LOCKED"},
    {200350, "FG_SYSTEMMONITOR_CHANNEL_CURRENT"},
    {200351, "FG_SYSTEMMONITOR_CHANNEL_VOLTAGE"},
    {200374, "FG_SYSTEMMONITOR_CURRENT_LINK_SPEED"},
    {200461, "FG_SYSTEMMONITOR_DISPARITY_8B_10B_ERROR"},
    {200457, "FG_SYSTEMMONITOR_EXTERNAL_POWER"},
    {200455, "FG_SYSTEMMONITOR_FPGA_DNA_HIGH"},
    {200454, "FG_SYSTEMMONITOR_FPGA_DNA_LOW"},
    {200341, "FG_SYSTEMMONITOR_FPGA_TEMPERATURE"},
    {200343, "FG_SYSTEMMONITOR_FPGA_VCC_AUX"},
    {200372, "FG_SYSTEMMONITOR_FPGA_VCC_BRAM"},
    {200342, "FG_SYSTEMMONITOR_FPGA_VCC_INT"},
    {200460, "FG_SYSTEMMONITOR_NOT_IN_TABLE_8B10B_ERROR"},
    {200377, "FG_SYSTEMMONITOR_PCIE_TRAINED_PAYLOAD_SIZE"},
    {200458, "FG_SYSTEMMONITOR_PCIE_TRAINED_REQUEST_SIZE"},
    {200463, "FG_SYSTEMMONITOR_PORT_BIT_RATE"},
    {200459, "FG_SYSTEMMONITOR_POWER_OVER_CXP_STATE"},
    {5210, "FG_TRANSFER_LEN"},
    {300209, "FG_TRIGGERIN_STATS_FREQUENCY"},
    {300211, "FG_TRIGGERIN_STATS_MAXFREQUENCY"},
    {300210, "FG_TRIGGERIN_STATS_MINFREQUENCY"},
    {300207, "FG_TRIGGERIN_STATS_PULSECOUNT"},
    {300237, "FG_TRIGGEROUT_STATS_PULSECOUNT"},
    {300215, "FG_TRIGGERQUEUE_FILLLEVEL"},
    {200452, "FG_TRIGGER_ACKNOWLEDGEMENT_COUNT"},
    {200451, "FG_TRIGGER_EVENT_COUNT"},
    {300202, "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS"},
    {200453, "FG_TRIGGER_WAVE_VIOLATION"},
};

// Linear search by id. It returns the name used in the refusal message, or nullptr for a parameter
// that is not read-only.
const char* ReadOnlyName(std::int32_t id) {
  for (const ReadOnlyParameter& parameter : kReadOnlyParameters) {
    if (parameter.id == id) return parameter.name;
  }
  return nullptr;
}

// Bits per component of an output format; 0 for a code that is none.
std::int32_t FormatBits(std::uint32_t format) {
  // Only these five codes are output formats. Any other code gives 0, which setFormat refuses.
  // setCustomBitShiftRight also uses the result to bound its shift, for example 12 bits for code
  // 22 allows shifts 0 to 11.
  switch (format) {
    case 3:
      return 8;
    case 21:
      return 10;
    case 22:
      return 12;
    case 23:
      return 14;
    case 1:
      return 16;
    default:
      return 0;
  }
}

// Sizes and offsets are summed in 64 bits: a cached offset beyond the sensor (a value a load
// stored before its own setter refused it) must not wrap into an accepted geometry.
bool GeometryFits(std::uint64_t offset, std::uint64_t size, std::uint64_t sensor) {
  // Example: an offset of 65528 with a width of 16 sums to 65544, which is above kColumns, so the
  // geometry is refused. In 32 bits, a huge cached offset could wrap to a small sum.
  return offset + size <= sensor;
}

}  // namespace

using Self = FgFkWrapperImpl;
using U32Setter = void (Self::*)(std::uint32_t, bool);
using U64Setter = void (Self::*)(std::uint64_t, bool);
using DoubleSetter = void (Self::*)(double, bool);
using TextSetter = void (Self::*)(const char*, bool);

// Pairs an SDK id with the setter that owns it. The variant alternative records the setter's value
// type, which fixes how many bytes setSdkParameter reads from the caller's pointer.
struct FgFkWrapperImpl::SdkWriter {
  std::int32_t id;
  std::variant<U32Setter, U64Setter, DoubleSetter, TextSetter> setter;
};

namespace {

// The value a setter takes.
template <typename Setter>
struct SetterValueOf;
// Partial specialisation that extracts T from a member pointer of the form void (Self::*)(T,
// bool). It matches each signature named in the SdkWriter variant.
template <typename T>
struct SetterValueOf<void (Self::*)(T, bool)> {
  using Type = T;
};
// The value type of a setter, for example std::uint32_t for setWidth.
template <typename Setter>
using SetterValue = typename SetterValueOf<Setter>::Type;

}  // namespace

// The writable parameters.
const FgFkWrapperImpl::SdkWriter* FgFkWrapperImpl::findSdkWriter(std::int32_t id) {
  // Function-local static table, built once. The returned pointer into it stays valid for the
  // program's lifetime. Ids missing here make setSdkParameter refuse with kInvalidArgument and
  // make callSdkSetter return false.
  static const SdkWriter kWriters[] = {
      {90, &Self::setTriggerFramesPerSecond},
      {100, &Self::setWidth},
      {200, &Self::setHeight},
      {300, &Self::setXOffset},
      {400, &Self::setYOffset},
      {600, &Self::setTimeout},
      {700, &Self::setFormat},
      {4010, &Self::setBitAlignment},
      {8110, &Self::setTriggerInSource},
      {8116, &Self::setTriggerInPolarity},
      {8800, &Self::setSendSoftwareTrigger},
      {30099, &Self::setSimulatorEnable},
      {30102, &Self::setSimulatorWidth},
      {30105, &Self::setSimulatorLineGap},
      {30106, &Self::setSimulatorPixelFrequency},
      {200322, &Self::setSimulatorHeight},
      {200325, &Self::setSimulatorFrameGap},
      {200326, &Self::setSimulatorPattern},
      {200327, &Self::setSimulatorRoll},
      {200328, &Self::setSimulatorSelectMode},
      {200329, &Self::setSimulatorLineRate},
      {200338, &Self::setTriggerCameraOutSelect},
      {200352, &Self::setSimulatorFrameRate},
      {200355, &Self::setSimulatorTriggerMode},
      {200356, &Self::setSimulatorPatternOffset},
      {200368, &Self::setPixelFormat},
      {200369, &Self::setCxpTriggerPacketMode},
      {200392, &Self::setFrontOutputSelectOf<0>},
      {200393, &Self::setFrontOutputSelectOf<1>},
      {200396, &Self::setCustomBitShiftRight},
      {200398, &Self::setTriggerInStatsSource},
      {200399, &Self::setTriggerInStatsPolarity},
      {200456, &Self::setCxpDebugPort},
      {300200, &Self::setAreaTriggerMode},
      {300201, &Self::setTriggerState},
      {300203, &Self::setTriggerExceededPeriodLimitsClear},
      {300204, &Self::setTriggerInDebounce},
      {300205, &Self::setTriggerInDownscale},
      {300206, &Self::setTriggerInDownscalePhase},
      {300208, &Self::setTriggerInStatsPulseCountClear},
      {300212, &Self::setTriggerInStatsMinMaxFrequencyClear},
      {300213, &Self::setTriggerMultiplyPulses},
      {300214, &Self::setTriggerQueueMode},
      {300216, &Self::setPulseFormDownscaleOf<0>},
      {300217, &Self::setPulseFormDownscalePhaseOf<0>},
      {300218, &Self::setPulseFormDelayOf<0>},
      {300219, &Self::setPulseFormWidthOf<0>},
      {300220, &Self::setPulseFormDownscaleOf<1>},
      {300221, &Self::setPulseFormDownscalePhaseOf<1>},
      {300222, &Self::setPulseFormDelayOf<1>},
      {300223, &Self::setPulseFormWidthOf<1>},
      {300224, &Self::setPulseFormDownscaleOf<2>},
      {300225, &Self::setPulseFormDownscalePhaseOf<2>},
      {300226, &Self::setPulseFormDelayOf<2>},
      {300227, &Self::setPulseFormWidthOf<2>},
      {300228, &Self::setPulseFormDownscaleOf<3>},
      {300229, &Self::setPulseFormDownscalePhaseOf<3>},
      {300230, &Self::setPulseFormDelayOf<3>},
      {300231, &Self::setPulseFormWidthOf<3>},
      {300236, &Self::setTriggerOutStatsSource},
      {300238, &Self::setTriggerOutStatsPulseCountClear},
      {300249, &Self::setMissingCameraFrameResponseClear},
      {900000, &Self::setDebugFile},
      {900001, &Self::setDebugSource},
      {900002, &Self::setDebugInEnable},
      {900003, &Self::setDebugInsert},
      {900004, &Self::setDebugOutEnable},
      {900010, &Self::setDebugWritePixel},
      {900011, &Self::setDebugWriteFlag},
      {900013, &Self::setDebugSaveConfig},
  };
  // Linear scan: the first entry with a matching id wins.
  for (const SdkWriter& writer : kWriters) {
    if (writer.id == id) return &writer;
  }
  return nullptr;
}

// Checks run in a fixed order: process, read-only, known writer, type code, 32-bit range, then the
// setter itself. Each failure logs or reports and then throws, so a refused call never reaches a
// setter.
void FgFkWrapperImpl::setSdkParameter(std::int32_t id, const void* value, std::uint32_t dma,
                                      std::int32_t type) {
  // Only process 0 exists. Any other process the DMA index resolves to is refused before the id is
  // looked at.
  const std::int32_t process = processOfCallersDma(kSetCall, id, dma);
  if (process != 0) {
    logRefusedAccess("trying to set SDK parameter '" + std::to_string(id) +
                     "' on unknown process " + std::to_string(process) + "!");
    throw kInvalidArgument;
  }
  // The read-only check comes before the writer lookup. A read-only id is therefore reported as
  // read-only, not as unknown.
  if (const char* name = ReadOnlyName(id)) {
    logRefusedAccess(std::string("trying to set read-only SDK parameter '") + name +
                     "' on process 0!");
    throw kReadOnlyParameter;
  }
  const SdkWriter* writer = findSdkWriter(id);
  if (writer == nullptr) {
    logRefusedAccess("trying to set unknown SDK parameter '" + std::to_string(id) +
                     "' on process 0!");
    throw kInvalidArgument;
  }
  // The value is read in the parameter's own form, which the caller's type code must name: a
  // pointer to 4 bytes read as a double would take bytes beyond the caller's value.
  std::visit(
      [&](auto setter) {
        using T = SetterValue<decltype(setter)>;
        // The caller's type code must be one the setter's value type accepts before any byte is
        // read through value.
        if (!TakesTypeCode<T>(type)) refuseTypeCode(kSetCall, id, type, TypeCodesOf<T>());
        T typed;
        // A text setter receives the caller's pointer itself; nothing is copied here.
        if constexpr (std::is_same_v<T, const char*>) {
          typed = static_cast<const char*>(value);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          // TakeInteger reads the integer in the width and signedness that the type code names.
          typed = TakeInteger(value, type);
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
          // A 64-bit integer is taken where its value fits the parameter's 32 bits.
          const std::uint64_t given = TakeInteger(value, type);
          // Example: 4294967295 passes and becomes the 32-bit value. 4294967296 is reported and
          // refused with kValueRefused, and the setter is never called.
          if (given > UINT32_MAX) {
            reportRefusedValue(
                id, [value, type] { return IntegerText(value, type); }, kValueRefused);
            throw kValueRefused;
          }
          typed = static_cast<std::uint32_t>(given);
        } else {
          // Doubles are copied byte-wise with memcpy, which reads the value whatever the alignment
          // of the caller's pointer.
          std::memcpy(&typed, value, sizeof typed);
        }
        // setSdkParameter always passes throwOnError as true, so any refusal or failed write from
        // the setter arrives here as an int32 code.
        try {
          (this->*setter)(typed, true);
        } catch (std::int32_t code) {
          // The record shows the value as the caller gave it: a signed type code's as signed.
          reportRefusedValue(
              id,
              [&] {
                if constexpr (std::is_integral_v<T>) {
                  return IntegerText(value, type);
                } else {
                  return ValueText(typed);
                }
              },
              code);
          // After the refused value is reported, the same code is rethrown to the caller.
          throw;
        }
      },
      writer->setter);
}

namespace {

// One start-up default: the parameter and its value.
struct StartupDefault {
  std::int32_t id;
  std::variant<std::uint32_t, double, const char*> value;  // as SdkSetterValue
};

// The defaults in the order they are written. The debounce's 1.0 lies beyond its range: it is
// refused and the design keeps its own debounce.
constexpr StartupDefault kStartupDefaults[] = {
    {600, 1000000u}, {200456, 0u},  {200368, 257u}, {200369, 0u},  {900000, ""},  {100, 1024u},
    {200, 1024u},    {300, 0u},     {400, 0u},      {700, 3u},     {4010, 1u},    {200396, 0u},
    {30099, 0u},     {200326, 3u},  {200356, 0u},   {200327, 1u},  {200328, 2u},  {200355, 0u},
    {300200, 1u},    {300201, 2u},  {90, 8.0},      {300204, 1.0}, {8110, 16u},   {8116, 0u},
    {300205, 1u},    {300206, 0u},  {200398, 16u},  {200399, 0u},  {300208, 1u},  {300213, 1u},
    {300214, 0u},    {300216, 1u},  {300217, 0u},   {300218, 0.0}, {300219, 4.0}, {300220, 1u},
    {300221, 0u},    {300222, 0.0}, {300223, 4.0},  {300224, 1u},  {300225, 0u},  {300226, 0.0},
    {300227, 4.0},   {300228, 1u},  {300229, 0u},   {300230, 0.0}, {300231, 4.0}, {200338, 0u},
    {200392, 60u},   {200393, 61u}, {300236, 0u},
};

}  // namespace

// Defaults are written with throwOnError false. A refused or failing default is dropped and the
// next row is written, and the bool from callSdkSetter is ignored. Order matters: the output
// format comes before bit alignment and the custom shift, because both of those setters rewrite or
// bound by the cached format.
void FgFkWrapperImpl::writeStartupDefaults() {
  for (const StartupDefault& row : kStartupDefaults) callSdkSetter(row.id, row.value, false);
}

// Unlike setSdkParameter, there is no process, read-only or type-code check. It returns false for
// an unknown id or a text/number mismatch, and true once the setter has been called.
bool FgFkWrapperImpl::callSdkSetter(std::int32_t id, const SdkSetterValue& value,
                                    bool throwOnError) {
  const SdkWriter* writer = findSdkWriter(id);
  if (writer == nullptr) return false;
  return std::visit(
      [&](auto setter, auto given) {
        using T = SetterValue<decltype(setter)>;
        // Text may only go to a text setter, and a number only to a numeric one.
        constexpr bool textSetter = std::is_same_v<T, const char*>;
        constexpr bool textGiven = std::is_same_v<decltype(given), const char*>;
        if constexpr (textSetter != textGiven) {
          return false;
        } else {
          (this->*setter)(static_cast<T>(given), throwOnError);
          return true;
        }
      },
      writer->setter, value);
}

// Bits per pixel of the cached pixel format, as reported by pixelFormatBits.
std::uint32_t FgFkWrapperImpl::cachedPixelFormatBits() const {
  std::int32_t bits = 8;
  std::int32_t colour = 0;
  // If pixelFormatBits leaves bits untouched, the result stays 8. The colour output is not used.
  pixelFormatBits(static_cast<std::int32_t>(cache_.pixelFormat), &bits, &colour);
  return static_cast<std::uint32_t>(bits);
}

// Both axes are checked before the first write, so a refused geometry writes none of the five
// buffer values.
void FgFkWrapperImpl::writeBufferGeometry(std::uint32_t bits, std::uint32_t xOffset,
                                          std::uint32_t width, std::uint32_t yOffset,
                                          std::uint32_t height) {
  if (!GeometryFits(xOffset, width, kColumns) || !GeometryFits(yOffset, height, kLines)) {
    throw kValueRefused;
  }
  setBuffer0PixelFormat(&bits, 0, kUInt32Type, true);
  setBuffer0XLength(&width, 0, kUInt32Type, true);
  setBuffer0XOffset(&xOffset, 0, kUInt32Type, true);
  setBuffer0YLength(&height, 0, kUInt32Type, true);
  setBuffer0YOffset(&yOffset, 0, kUInt32Type, true);
}

void FgFkWrapperImpl::writeCachedGeometry() {
  writeBufferGeometry(cachedPixelFormatBits(), cache_.xOffset, cache_.width, cache_.yOffset,
                      cache_.height);
}

// Width must be at least 8, fit beside the cached x offset, and be a multiple of 8.
void FgFkWrapperImpl::setWidth(std::uint32_t value, bool throwOnError) {
  std::int32_t refusal = RefusedUnless(value >= 8 && GeometryFits(cache_.xOffset, value, kColumns));
  // The multiple-of-8 test runs only after the range test passes, so its distinct code appears
  // only for an otherwise valid width. Example: 1020 is in range, but 1020 % 8 == 4, so it is
  // refused with kNotMultipleOfEight.
  if (refusal == 0) refusal = RefusedUnless(value % 8 == 0, kNotMultipleOfEight);
  // applySetter stores value into cache_.width before calling the write. That is why
  // writeCachedGeometry already sees the new width, and why a failed write has the old width put
  // back.
  applySetter(
      throwOnError, refusal, cache_.width, value, [&] { writeCachedGeometry(); },
      [&] {
        updateInfoRanges({RangeUpdate::Height, RangeUpdate::XOffset, RangeUpdate::YOffset});
      });
}

void FgFkWrapperImpl::setXOffset(std::uint32_t value, bool throwOnError) {
  // Example: with a cached width of 1024, an x offset of 64512 just fits (sum 65536), but 64520 is
  // refused.
  std::int32_t refusal = RefusedUnless(GeometryFits(value, cache_.width, kColumns));
  if (refusal == 0) refusal = RefusedUnless(value % 8 == 0, kNotMultipleOfEight);
  applySetter(
      throwOnError, refusal, cache_.xOffset, value, [&] { writeCachedGeometry(); },
      [&] { updateInfoRanges({RangeUpdate::Width}); });
}

// Height must be nonzero and fit below kLines together with the cached y offset. There is no
// multiple-of-8 rule, unlike the width.
void FgFkWrapperImpl::setHeight(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value != 0 && GeometryFits(cache_.yOffset, value, kLines)),
      cache_.height, value, [&] { writeCachedGeometry(); },
      [&] {
        updateInfoRanges({RangeUpdate::Width, RangeUpdate::XOffset, RangeUpdate::YOffset});
      });
}

void FgFkWrapperImpl::setYOffset(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(GeometryFits(value, cache_.height, kLines)), cache_.yOffset,
      value, [&] { writeCachedGeometry(); }, [&] { updateInfoRanges({RangeUpdate::Height}); });
}

// Only the five listed codes are accepted.
void FgFkWrapperImpl::setPixelFormat(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(OneOf(value, {257, 258, 259, 260, 261})), cache_.pixelFormat,
      value,
      [&] {
        // Example: 257 & 0xF is 1, so 6 + 2 gives 8 bits; 261 & 0xF is 5, giving 16 bits.
        const std::uint32_t bits = 6 + 2 * (value & 0xF);
        setBuffer0PixelFormat(&bits, 0, kUInt32Type, true);
        // The whole geometry is written again with the new format. A refusal there makes
        // applySetter restore the old pixel format.
        writeCachedGeometry();
      },
      [&] {
        updateInfoRanges(
            {RangeUpdate::Width, RangeUpdate::Height, RangeUpdate::XOffset, RangeUpdate::YOffset});
      });
}

// The record of the new format is found before anything is written: without one the design's
// outputs stay as they are.
void FgFkWrapperImpl::setFormat(std::uint32_t value, bool throwOnError) {
  // The check accepts only codes that FormatBits knows. The design may still lack a record for the
  // code, which the write itself then refuses.
  applySetter(
      throwOnError, RefusedUnless(FormatBits(value) != 0), cache_.format, value,
      [&] {
        // The scan never goes beyond kMaxInputs records, even when formatInputCount_ is larger.
        const std::size_t count = formatInputCount_ < kMaxInputs ? formatInputCount_ : kMaxInputs;
        std::size_t chosen = count;
        // Every matching record overwrites chosen, so the last match is kept. If none matches,
        // chosen stays at count.
        for (std::size_t i = 0; i < count; ++i) {
          if (outputFormats_[i].code == static_cast<std::int32_t>(value)) chosen = i;
        }
        // The throw happens before any trash register is written. The int32 code is caught by
        // applySetter, which restores the cached format.
        if (chosen == count) throw kValueRefused;
        for (std::size_t i = 0; i < count; ++i) {
          const OutputFormatRecord& record = outputFormats_[i];
          if (!record.enabled) continue;
          // Every enabled record is written: 0 for the record whose code is the new format, 1 for
          // all others.
          const std::uint32_t trash = record.code == static_cast<std::int32_t>(value) ? 0 : 1;
          // Any nonzero result from writeDesign ends the write with kGrabcoreNotLoaded.
          if (writeDesign(record.trashEnableId, &trash, 0, kUInt32Type) != 0) {
            throw kGrabcoreNotLoaded;
          }
        }
        // The custom shift only counts under alignment 2. Otherwise 0 is passed, and
        // applyOutputShift does not read it for alignments 0 and 1.
        applyOutputShift(cache_.bitAlignment == 2 ? cache_.customBitShiftRight : 0,
                         cache_.bitAlignment, outputFormats_[chosen].bits);
        const auto select = static_cast<std::uint32_t>(chosen);
        setOutputFormatFGFORMATSelectSource(&select, 0, kUInt32Type, true);
      },
      [&] { updateInfoRanges({RangeUpdate::BitShift}); });
}

// Computes the output shift from maxBitDepth_, the alignment and the format's bits, then writes it
// to the design.
void FgFkWrapperImpl::applyOutputShift(std::uint32_t custom, std::uint32_t alignment,
                                       std::int32_t bits) {
  const std::int32_t maximum = maxBitDepth_;
  std::int32_t shift = 0;
  switch (alignment) {
    case 0:
      // For formats of 16 bits or fewer, alignments 0 and 1 give the same shift. Example with a
      // maximum of 16: 12 bits gives 4 under both.
      shift = bits <= 16 ? maximum - bits : maximum - 16;
      break;
    case 1:
      shift = maximum - bits;
      break;
    case 2:
      // Example with a maximum of 16: custom 3 on a 12-bit format gives 7, which is accepted. Any
      // result below 0 or above 15 is refused.
      shift = static_cast<std::int32_t>(custom) + maximum - bits;
      if (shift < 0 || shift > maximum - 1) throw kValueRefused;
      break;
    default:
      throw kGrabcoreNotLoaded;
  }
  setOutputFormatDynamicShiftShiftValue(&shift, 0, kUInt32Type, true);
}

void FgFkWrapperImpl::setBitAlignment(std::uint32_t value, bool throwOnError) {
  // Accepts 0 to 2. The write re-runs setFormat with the cached format, so the new alignment
  // reaches the output shift.
  applySetter(
      throwOnError, RefusedUnless(value <= 2), cache_.bitAlignment, value,
      [&] { setFormat(cache_.format, true); }, [] {});
}

void FgFkWrapperImpl::setCustomBitShiftRight(std::uint32_t value, bool throwOnError) {
  // Taken from the cached format, so this bound follows whatever setFormat last stored.
  const auto largest = static_cast<std::uint32_t>(FormatBits(cache_.format) - 1);
  // The write goes through setBitAlignment and then setFormat, so the new shift is applied by
  // applyOutputShift.
  applySetter(
      throwOnError, RefusedUnless(value <= largest), cache_.customBitShiftRight, value,
      [&] { setBitAlignment(cache_.bitAlignment, true); }, [] {});
}

void FgFkWrapperImpl::setTimeout(std::uint32_t value, bool throwOnError) {
  // Accepts 2 to 2147483646. A nonzero result from the design write is thrown, so the cached
  // timeout is put back.
  applySetter(
      throwOnError, RefusedUnless(value >= 2 && value <= 2147483646u), cache_.timeout, value,
      [&] {
        const std::int32_t result = writeDesign(kTimeoutId, &value, 0, kUInt32Type);
        if (result != 0) throw result;
      },
      [] {});
}

void FgFkWrapperImpl::setCxpDebugPort(std::uint32_t value, bool throwOnError) {
  // Accepts 0 or 1, which is forwarded to the design's debug port select.
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.cxpDebugPort, value,
      [&] { setCXPDebugPortSelectDebugPortSelectSource(&value, 0, kUInt32Type, true); }, [] {});
}

void FgFkWrapperImpl::setCxpTriggerPacketMode(std::uint32_t value, bool throwOnError) {
  // Accepts 0 or 1, which is forwarded to the camera trigger packet mode.
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.cxpTriggerPacketMode, value,
      [&] { setCameraTxTriggerTxTriggerPacketMode(&value, 0, kUInt32Type, true); }, [] {});
}

// The count of debug entries is the first character of the design's text; an index beyond
// the entries the applet keeps is refused like one beyond the count.
void FgFkWrapperImpl::setDebugSource(std::uint32_t value, bool throwOnError) {
  char text[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  const std::int32_t count =
      readDesignText("Device1_Process0_Debug_Entries", text) ? text[0] - '0' : 0;
  // The cast to 64 bits keeps the comparison signed. Example: a text starting with '3' gives count
  // 3, so 0 to 2 are accepted if also below kMaxDebugEntries. A failed read gives count 0, which
  // refuses every index.
  const bool accepted = static_cast<std::int64_t>(value) < count && value < kMaxDebugEntries;
  applySetter(
      throwOnError, RefusedUnless(accepted), cache_.debugSource, value,
      [&] {
        // An entry type other than 0 or 1 fails the write, so the cached source is restored.
        if (!applyDebugOutputAccess(debugEntries_[value].type)) throw kGrabcoreNotLoaded;
      },
      [&] { updateInfoRanges({RangeUpdate::DebugPixel}); });
}

bool FgFkWrapperImpl::applyDebugOutputAccess(std::int32_t entryType) {
  if (entryType != 0 && entryType != 1) return false;
  // Type 1 sets flags 7 on the debug-out enable parameter; type 0 sets 1.
  setAccessFlags(kDebugOutEnableId, entryType == 1 ? 7 : 1);
  return true;
}

void FgFkWrapperImpl::setDebugFile(const char* value, bool throwOnError) {
  // A null text is refused here because building std::string from nullptr is undefined. When
  // throwOnError is false, it is silently dropped.
  if (value == nullptr) {
    if (throwOnError) throw kValueRefused;
    return;
  }
  // Refusal 0 means every non-null text is accepted. The cache keeps its own std::string copy.
  applySetter(
      throwOnError, 0, cache_.debugFile, std::string(value),
      [&] { writeNamedOperator(debugEntryPath("_DebugFile"), value, kTextType); }, [] {});
}

void FgFkWrapperImpl::setDebugInEnable(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.debugInEnable, value,
      [&] {
        // Bit 1 of the operation mode word is the out enable. It is kept from the current word
        // only when the selected entry monitors; otherwise 0 is written there.
        const std::uint32_t outEnable =
            selectedDebugEntryMonitors() ? (readDebugEntryWord("_OperationMode") >> 1) & 1u : 0;
        // Example: a current word of 2 and value 1 give outEnable 1 and mode 3.
        const std::uint32_t mode = value | (outEnable << 1);
        writeNamedOperator(debugEntryPath("_OperationMode"), &mode, kUInt32Type);
      },
      [] {});
}

void FgFkWrapperImpl::setDebugOutEnable(std::uint32_t value, bool throwOnError) {
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.debugOutEnable, value,
      [&] {
        // When the selected entry does not monitor, nothing is written, yet the cached value is
        // still kept.
        if (!selectedDebugEntryMonitors()) return;
        const std::uint32_t inEnable = readDebugEntryWord("_OperationMode") & 1u;
        // Example: a current word of 1 and value 1 give mode 3. Bit 0, the in enable, is
        // preserved.
        const std::uint32_t mode = (value << 1) | inEnable;
        writeNamedOperator(debugEntryPath("_OperationMode"), &mode, kUInt32Type);
      },
      [] {});
}

void FgFkWrapperImpl::setDebugInsert(std::uint32_t value, bool throwOnError) {
  // Only 1 is accepted. It always writes 1 to the entry's insert operator.
  applySetter(
      throwOnError, RefusedUnless(value == 1), cache_.debugInsert, value,
      [&] {
        readDebugEntryWord("_OperationMode");
        const std::uint32_t insert = 1;
        writeNamedOperator(debugEntryPath("_Insert"), &insert, kUInt32Type);
      },
      [] {});
}

void FgFkWrapperImpl::setDebugWritePixel(std::uint64_t value, bool throwOnError) {
  // The 64-bit value is written to the entry's pixel injection operator as a 64-bit unsigned.
  applySetter(
      throwOnError, RefusedUnless(value <= kLargestDebugPixel), cache_.debugWritePixel, value,
      [&] { writeNamedOperator(debugEntryPath("_Inject_WritePixel"), &value, kUInt64Type); },
      [] {});
}

void FgFkWrapperImpl::setDebugWriteFlag(std::uint32_t value, bool throwOnError) {
  // Accepts 0 or 1, written to the entry's flag injection operator.
  applySetter(
      throwOnError, RefusedUnless(value <= 1), cache_.debugWriteFlag, value,
      [&] { writeNamedOperator(debugEntryPath("_Inject_WriteFlag"), &value, kUInt32Type); }, [] {});
}

// The value is checked here, under the parameter lock, once its type code told that it is a
// text; the save itself runs once the lock is let go (saveConfigForDebug).
void FgFkWrapperImpl::setDebugSaveConfig(const char* value, bool throwOnError) {
  // Nothing is cached or written here. A null text with throwOnError false is simply ignored.
  if (value == nullptr && throwOnError) throw kValueRefused;
}

void FgFkWrapperImpl::setAccessFlags(std::int32_t id, std::uint32_t flags) {
  ParameterInfoNode* node = findParameterInfo(0, id);
  // An id without a parameter info node is ignored, with no error.
  if (node == nullptr) return;
  recordNodeChange(node);
  node->access = flags;
}

}  // namespace vexa::wrapper
