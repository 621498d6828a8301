// Reads of the applet's own (SDK) parameters: one row per id with the value's source, the
// value handed over in the parameter's own width (or as text), the clock ticks of the design
// converted into microseconds and hertz.
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <variant>

#include "AppletCodes.h"
#include "AppletExportDeclarations.h"
#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "SdkParameters.h"
#include "TriggerSystem.h"
#include "outside/OperatorText.h"

namespace vexa::wrapper {
namespace {

// The one id answered before the DMA check: getSdkParameter asks Info with kNumberOfProcessesQuery
// and stores the count for any dma the caller passes.
constexpr std::int32_t kNumberOfProcessesId = 3070;
constexpr std::int32_t kNumberOfProcessesQuery = 4608;
// The function name that refusals and caller-mistake messages in this file begin with, whichever
// parameter they concern.
constexpr char kGetCall[] = "Fg_getParameterWithType";
// One tick is 3.2 ns, so 312,500,000 ticks make one second; Hertz divides by this and Microseconds
// uses the same 3.2 inline.
constexpr double kTick = 3.2e-9;  // seconds per clock of the trigger and simulator logic
// A debug file name of 256 or more characters fails the read, so the name and its terminator
// always fit 256 bytes.
constexpr std::size_t kDebugFileCapacity = 256;

// The record that a field-access read (type 4096) passes.
struct FieldAccessRecord {
  // Only readChannelMonitor reads this record; it copies it out of the caller's buffer and accepts
  // index 0, count 0 or 1 and a non-null destination, then stores the double through that
  // destination instead of the buffer.
  std::int32_t kind;
  std::uint32_t index;
  std::uint32_t count;
  std::uint32_t reserved;
  double* destination;
};

// A 32-bit parameter whose value the current mode leaves unstored: its type code is checked as
// the parameter's, and the caller's value stays as it was.
struct NotStored {};

// A value read: stored in the width the caller's type code names; monostate when the reader
// stored it itself.
using SdkValue =
    std::variant<std::monostate, std::uint32_t, std::uint64_t, double, std::string, NotStored>;

// The parameters whose value grabcore itself answers, in the caller's type.
bool IsAnsweredByGrabcore(std::int32_t id) {
  // These ids are checked before the reader table, so they need no row; getSdkParameter passes the
  // caller's own buffer, dma and type straight through and throws any nonzero result.
  static constexpr std::int32_t kIds[] = {601, 3050, 3060, 3080, 3090, 5210};
  for (const std::int32_t known : kIds) {
    if (known == id) return true;
  }
  return false;
}

// Ticks times 3.2 ns, divided by 1000, gives microseconds: 1250 ticks are 4000 ns, that is 4.0 µs.
double Microseconds(std::uint64_t ticks) {
  return static_cast<double>(ticks) * 3.2 / 1000;
}

// The reciprocal of the period in seconds: 3,125,000 ticks are 0.01 s, so the frequency is 100 Hz.
double Hertz(std::uint64_t ticks) {
  return 1 / (static_cast<double>(ticks) * kTick);
}

}  // namespace

// The caller's arguments, passed unchanged to a reader; for id 24114 the buffer also carries the
// name asked about, and for 200350 and 200351 it may hold a FieldAccessRecord.
struct FgFkWrapperImpl::SdkReadCall {
  void* value;
  std::uint32_t dma;
  std::int32_t type;
};

// One table row. The readers are captureless lambdas or template functions, so each converts to
// this plain function pointer.
struct FgFkWrapperImpl::SdkReader {
  std::int32_t id;
  SdkValue (*read)(FgFkWrapperImpl& self, const SdkReadCall& call);
};

namespace {

using Self = FgFkWrapperImpl;
using Call = FgFkWrapperImpl::SdkReadCall;
using Getter = void (Self::*)(void*, std::uint32_t, std::int32_t, bool);

// An operator read through its generated getter, with DMA 0 and the type code of its width.
template <typename T>
T ReadOperator(Self& self, Getter getter) {
  // Value-initialised, so a getter that writes nothing leaves 0; the type code is picked at
  // compile time from T and the read always uses DMA 0.
  T value{};
  constexpr std::int32_t type = std::is_same_v<T, double>          ? kDoubleType
                                : std::is_same_v<T, std::uint64_t> ? kUInt64Type
                                                                   : kUInt32Type;
  (self.*getter)(&value, 0, type, true);
  return value;
}

// Adapts ReadOperator to the row signature and ignores the call. T picks the variant alternative
// and so the type codes that storeSdkValue later accepts from the caller.
template <Getter getter, typename T>
SdkValue Operator(Self& self, const Call&) {
  return ReadOperator<T>(self, getter);
}

template <Getter getter>
SdkValue OperatorText(Self& self, const Call&) {
  // Zero-filled, so the text is terminated even if the getter writes fewer bytes than the buffer
  // holds.
  char text[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  (self.*getter)(text, 0, kTextType, true);
  // The last byte is forced to a terminator, so building the std::string stops inside the buffer
  // even when the getter fills all of it.
  text[sizeof text - 1] = '\0';
  return std::string(text);
}

// A status word of 64 bits read with type 2, as the trigger monitoring delivers it.
template <Getter getter>
std::uint64_t Status(Self& self) {
  // The getter is called with the 32-bit type code but writes into a zeroed 64-bit word; callers
  // mask single bits or convert the whole word through Hertz or Microseconds.
  std::uint64_t value = 0;
  (self.*getter)(&value, 0, kUInt32Type, true);
  return value;
}

// A fixed answer stored as a 32-bit value, so the caller's type code must be one that a uint32
// accepts.
template <std::uint32_t value>
SdkValue Constant(Self&, const Call&) {
  return value;
}

}  // namespace

// The rows in id order; the lambdas read the applet object's members.
const FgFkWrapperImpl::SdkReader* FgFkWrapperImpl::findSdkReader(std::int32_t id) {
  using G = Self;
  // Built once on first use. findSdkReader scans it linearly and returns the first row with a
  // matching id, so an id must appear only once for its later rows to ever be reached.
  static const SdkReader kReaders[] = {
      // The rate as it was set: a rate passed through its period and back may move by its last
      // bit at each pass, and so a value read and written back would not be the value read.
      {90, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerFramesPerSecond; }},
      {100, [](Self& s, const Call&) -> SdkValue { return s.cache_.width; }},
      {200, [](Self& s, const Call&) -> SdkValue { return s.cache_.height; }},
      {300, [](Self& s, const Call&) -> SdkValue { return s.cache_.xOffset; }},
      {400, [](Self& s, const Call&) -> SdkValue { return s.cache_.yOffset; }},
      {600, [](Self& s, const Call&) -> SdkValue { return s.cache_.timeout; }},
      {700, [](Self& s, const Call&) -> SdkValue { return s.cache_.format; }},
      {2000, [](Self& s, const Call&) -> SdkValue { return s.readCameraStatusExtended() & 1u; }},
      {2050, [](Self& s, const Call&) -> SdkValue { return s.readCameraStatusExtended(); }},
      {4000, Constant<16>},
      {4010, [](Self& s, const Call&) -> SdkValue { return s.cache_.bitAlignment; }},
      {8110, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInSource; }},
      {8116, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInPolarity; }},
      {8800, [](Self& s, const Call&) -> SdkValue { return s.cache_.sendSoftwareTrigger; }},
      {8802,
       [](Self& s, const Call&) -> SdkValue {
         // Zero outside software mode. Otherwise pulses per trigger times the queue fill level:
         // with 3 pulses and a fill level of 5 this reads 15.
         if (s.cache_.areaTriggerMode != kSoftwareMode) return 0u;
         return s.cache_.triggerMultiplyPulses * s.readTriggerQueueFillLevel();
       }},
      {24010, OperatorText<&G::getAppletPropertiesAppletUid>},
      {24011, OperatorText<&G::getAppletPropertiesBuildTime>},
      {24020, Constant<2>},
      {24030, Constant<1>},
      {24092,
       [](Self& s, const Call&) -> SdkValue {
         // A fixed 32-bit read forwarded to grabcore, unlike the ids in IsAnsweredByGrabcore. The
         // value then passes through storeSdkValue, so the caller's type code must suit a uint32.
         std::uint32_t status = 0;
         const std::int32_t result = s.forwardGetParameterWithType(24092, &status, 0, kUInt32Type);
         // A nonzero result from grabcore is thrown as the error code itself.
         if (result != 0) throw result;
         return status;
       }},
      {24108, [](Self&, const Call&) -> SdkValue { return std::string("Grabmono.kel"); }},
      {24114,
       [](Self& s, const Call& call) -> SdkValue {
         // The caller's buffer holds the name asked about: a text.
         s.requireTextType(24114, call.type);
         // requireTextType has already run, so a buffer with a non-text type code is refused
         // before it is read as a name. A name without a description reads as "-", written back
         // into the same buffer.
         const auto entry = s.parameterDescriptions_.find(static_cast<const char*>(call.value));
         return entry != s.parameterDescriptions_.end() ? entry->second : std::string("-");
       }},
      {30099, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorEnable; }},
      {30100,
       [](Self& s, const Call&) -> SdkValue {
         // Only select mode 0 has a value here; in any other mode NotStored checks the caller's
         // type code and leaves the buffer unchanged.
         if (s.cache_.simulatorSelectMode != 0) return NotStored{};
         // The active pixel count subtracted from 2000: an active count of 1500 reads as 500.
         return 2000 - ReadOperator<std::uint32_t>(
                           s, &G::getCameraSimulatorPixelFrequencyActivePixelNumber);
       }},
      {30101,
       [](Self& s, const Call&) -> SdkValue {
         // The same mode rule as 30100: outside select mode 0 the type code is checked and nothing
         // is stored.
         if (s.cache_.simulatorSelectMode != 0) return NotStored{};
         return ReadOperator<std::uint32_t>(s,
                                            &G::getCameraSimulatorPixelFrequencyActivePixelNumber);
       }},
      {30102, [](Self& s, const Call&) -> SdkValue { return s.simulatorWidth_; }},
      {30105,
       [](Self& s, const Call&) -> SdkValue {
         // The applied line gap is reported only in select mode 0; every other mode reads 0.
         return s.cache_.simulatorSelectMode == 0 ? s.simulatorLineGap_ : 0u;
       }},
      {30106,
       [](Self& s, const Call&) -> SdkValue {
         // The applied pixel frequency for the current select mode; the helper decides the value
         // from the mode it is given.
         return s.cameraSimulatorPixelFrequency(s.cache_.simulatorSelectMode);
       }},
      {110075, [](Self& s, const Call&) -> SdkValue { return s.readSoftwareTriggerBusy(); }},
      {110086,
       [](Self& s, const Call&) -> SdkValue {
         // An overflow reads as a full buffer of 100, the same rule readCameraStatusExtended uses
         // for its fill level.
         if (ReadOperator<std::uint32_t>(s, &G::getOverflowOverflowOccurred) == 1) return 100u;
         return ReadOperator<std::uint32_t>(s, &G::getBuffer0DRAMFillLevel);
       }},
      {110087, Operator<&G::getOverflowOverflowOccurred, std::uint32_t>},
      {140100, Operator<&G::getTriggerTriggerInputInputStatusStatus, std::uint32_t>},
      {200322, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorHeight; }},
      {200325,
       [](Self& s, const Call&) -> SdkValue {
         // Mode 2, the frame-rate mode according to the cache's default, reads a frame gap of 0;
         // the other modes report the applied gap.
         return s.cache_.simulatorSelectMode == 2 ? 0u : s.simulatorFrameGap_;
       }},
      {200326, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorPattern; }},
      {200327, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorRoll; }},
      {200328, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorSelectMode; }},
      {200329,
       [](Self& s, const Call&) -> SdkValue {
         // As with 30106, the helper derives the line rate from the select mode it is passed.
         return s.cameraSimulatorLineRate(s.cache_.simulatorSelectMode);
       }},
      {200338, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerCameraOutSelect; }},
      {200341, Operator<&G::getBoardStatusFpgaTemperature, double>},
      {200342, Operator<&G::getBoardStatusFpgaVccInt, double>},
      {200343, Operator<&G::getBoardStatusFpgaVccAux, double>},
      {200350,
       [](Self& s, const Call& call) -> SdkValue {
         // The reader stores the value itself, through the buffer or a field-access record, and
         // returns monostate so that storeSdkValue writes nothing more.
         s.readChannelMonitor("Device1_Process0_PortStatus_PoCXPCurrent", true, call.value,
                              call.type);
         return {};
       }},
      {200351,
       [](Self& s, const Call& call) -> SdkValue {
         s.readChannelMonitor("Device1_Process0_PortStatus_PoCXPVoltage", false, call.value,
                              call.type);
         return {};
       }},
      {200352,
       [](Self& s, const Call&) -> SdkValue {
         // The frame rate for the current select mode, derived by the helper.
         return s.cameraSimulatorFrameRate(s.cache_.simulatorSelectMode);
       }},
      {200355, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorTriggerMode; }},
      {200356, [](Self& s, const Call&) -> SdkValue { return s.cache_.simulatorPatternOffset; }},
      {200368, [](Self& s, const Call&) -> SdkValue { return s.cache_.pixelFormat; }},
      {200369, [](Self& s, const Call&) -> SdkValue { return s.cache_.cxpTriggerPacketMode; }},
      {200372, Operator<&G::getBoardStatusFpgaVccBram, double>},
      {200374, Operator<&G::getBoardStatusPcieNegotiatedLinkSpeed, double>},
      {200377, Operator<&G::getBoardStatusPcieTrainedPayloadSize, std::uint32_t>},
      {200382, Operator<&G::getTriggerTriggerInputInputStatusFrontGPIStatus, std::uint32_t>},
      {200392, [](Self& s, const Call&) -> SdkValue { return s.frontOutputEffective_[0]; }},
      {200393, [](Self& s, const Call&) -> SdkValue { return s.frontOutputEffective_[1]; }},
      {200396, [](Self& s, const Call&) -> SdkValue { return s.cache_.customBitShiftRight; }},
      {200398, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInStatsSource; }},
      {200399, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInStatsPolarity; }},
      {200450, Operator<&G::getCameraCameraStatus, std::uint32_t>},
      {200451, Operator<&G::getCameraTxTriggerTxTriggerEventCount, std::uint32_t>},
      {200452, Operator<&G::getCameraTxTriggerTxTriggerAcknowledgementCount, std::uint32_t>},
      {200453, Operator<&G::getCameraTxTriggerTxTriggerWaveformViolation, std::uint32_t>},
      {200454, Operator<&G::getBoardStatusFpgaDNALow, std::uint64_t>},
      // The high word of the DNA: a 32-bit value, as the parameter's tree node and description
      // say, of the operator read in its 64 bits.
      {200455,
       [](Self& s, const Call&) -> SdkValue {
         // Only the low 32 bits of the 64-bit read are kept.
         return static_cast<std::uint32_t>(
             ReadOperator<std::uint64_t>(s, &G::getBoardStatusFpgaDNAHigh));
       }},
      {200456, [](Self& s, const Call&) -> SdkValue { return s.cache_.cxpDebugPort; }},
      {200457, Operator<&G::getBoardStatusExternalPowerGood, std::uint32_t>},
      {200458, Operator<&G::getBoardStatusPcieTrainedRequestSize, std::uint32_t>},
      {200459, Operator<&G::getPortStatusPoCXPState, std::uint32_t>},
      {200460, Operator<&G::getPortStatusNotInTable8b10bError, std::uint32_t>},
      {200461, Operator<&G::getPortStatusDisparity8b10bError, std::uint32_t>},
      {200462, Operator<&G::getPortStatusByteAlignment8b10bLocked, std::uint32_t>},
      {200463, Operator<&G::getPortStatusCurrentPortBitRate, double>},
      {300200, [](Self& s, const Call&) -> SdkValue { return s.cache_.areaTriggerMode; }},
      {300201, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerState; }},
      {300202,
       [](Self& s, const Call&) -> SdkValue {
         // Area trigger mode 1, the generator mode according to the cache's default, reads 0;
         // other modes read bit 0 of the queue status word.
         if (s.cache_.areaTriggerMode == 1) return 0u;
         return static_cast<std::uint32_t>(
             Status<&G::getTriggerMonitoringReadQueueStatusStatus>(s) & 1u);
       }},
      {300203,
       [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerExceededPeriodLimitsClear; }},
      {300204,
       [](Self& s, const Call&) -> SdkValue {
         const auto ticks =
             ReadOperator<std::uint32_t>(s, &G::getTriggerTriggerInputDebounce8PrescalePeriod);
         // Prescale ticks × 3.2 ns × 3, divided by 1000, in microseconds: 100 ticks read as 0.96
         // µs. The product is a double, so this row stores a double.
         return ticks * 3.2 * 3 / 1000;
       }},
      {300205, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInDownscale; }},
      {300206, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInDownscalePhase; }},
      {300207,
       Operator<&G::getTriggerTriggerCam0InputStatisticsReadPulsesStatus, std::uint32_t>},
      {300208,
       [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerInStatsPulseCountClear; }},
      {300209,
       [](Self& s, const Call&) -> SdkValue {
         // The statistics period in ticks is turned into a frequency in hertz.
         return Hertz(Status<&G::getTriggerTriggerCam0InputStatisticsReadPeriodStatus>(s));
       }},
      {300210,
       [](Self& s, const Call&) -> SdkValue {
         // The max statistic in ticks, converted through Hertz to a frequency in hertz.
         return Hertz(Status<&G::getTriggerTriggerCam0InputStatisticsReadMaxStatus>(s));
       }},
      {300211,
       [](Self& s, const Call&) -> SdkValue {
         // The min statistic in ticks, converted through Hertz to a frequency in hertz.
         return Hertz(Status<&G::getTriggerTriggerCam0InputStatisticsReadMinStatus>(s));
       }},
      {300212,
       [](Self& s, const Call&) -> SdkValue {
         return s.cache_.triggerInStatsMinMaxFrequencyClear;
       }},
      {300213, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerMultiplyPulses; }},
      {300214, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerQueueMode; }},
      {300215, [](Self& s, const Call&) -> SdkValue { return s.readTriggerQueueFillLevel(); }},
#define GRABMONO_PULSE_FORM_READERS(n, first)                                                         \
  {first,                                                                                             \
   [](Self& s, const Call&) -> SdkValue { return s.cache_.pulseFormGenerators[n].downscale; }},       \
      {first + 1,                                                                                     \
       [](Self& s, const Call&) -> SdkValue {                                                         \
         return s.cache_.pulseFormGenerators[n].downscalePhase;                                       \
       }},                                                                                            \
      {first + 2,                                                                                     \
       [](Self& s, const Call&) -> SdkValue {                                                         \
         return Microseconds(                                                                         \
             Status<                                                                                  \
                 &G::getTriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator##n##DelayDelayWidth>( \
                 s));                                                                                 \
       }},                                                                                            \
      {first + 3, [](Self& s, const Call&) -> SdkValue {                                              \
         return Microseconds(                                                                         \
             Status<                                                                                  \
                 &G::getTriggerTriggerCam0PulseFormGeneratorsPulseFormGenerator##n##WidthWidth>(      \
                 s));                                                                                 \
       }},
      GRABMONO_PULSE_FORM_READERS(0, 300216) GRABMONO_PULSE_FORM_READERS(1, 300220)
          GRABMONO_PULSE_FORM_READERS(2, 300224) GRABMONO_PULSE_FORM_READERS(3, 300228)
#undef GRABMONO_PULSE_FORM_READERS
      {300236, [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerOutStatsSource; }},
      {300237,
       Operator<&G::getTriggerTriggerCam0OutputStatisticsReadPulsesStatus, std::uint32_t>},
      {300238,
       [](Self& s, const Call&) -> SdkValue { return s.cache_.triggerOutStatsPulseCountClear; }},
      {300248,
       [](Self& s, const Call&) -> SdkValue {
         // Bit 2 of the same queue status word that 300202 reads bit 0 of and
         // readTriggerQueueFillLevel reads bit 1 of.
         return static_cast<std::uint32_t>(
             (Status<&G::getTriggerMonitoringReadQueueStatusStatus>(s) >> 2) & 1u);
       }},
      {300249,
       [](Self& s, const Call&) -> SdkValue { return s.cache_.missingCameraFrameResponseClear; }},
      {900000, [](Self& s, const Call&) -> SdkValue { return s.readDebugFile(); }},
      {900001, [](Self& s, const Call&) -> SdkValue { return s.cache_.debugSource; }},
      {900002,
       [](Self& s, const Call&) -> SdkValue {
         // Bit 0 of the selected debug entry's operation mode word, read for every entry type.
         return s.readDebugEntryWord("_OperationMode") & 1u;
       }},
      {900003, [](Self& s, const Call&) -> SdkValue { return s.cache_.debugInsert; }},
      {900004,
       [](Self& s, const Call&) -> SdkValue {
         // Entries whose type is not 1 read 0 without any operator access; for the others this is
         // bit 1 of the operation mode word.
         if (!s.selectedDebugEntryMonitors()) return 0u;
         return (s.readDebugEntryWord("_OperationMode") >> 1) & 1u;
       }},
      {900006,
       [](Self& s, const Call&) -> SdkValue {
         // The name of the entry that cache_.debugSource indexes, copied into a text value.
         return std::string(s.debugEntries_[s.cache_.debugSource].name);
       }},
      {900007,
       [](Self& s, const Call&) -> SdkValue {
         // Like 900008 and 900009, this reads the selected entry only when its type is 1 and reads
         // 0 otherwise.
         return s.selectedDebugEntryMonitors() ? s.readDebugEntryWord("_XPosition") : 0u;
       }},
      {900008,
       [](Self& s, const Call&) -> SdkValue {
         return s.selectedDebugEntryMonitors() ? s.readDebugEntryWord("_YPosition") : 0u;
       }},
      {900009,
       [](Self& s, const Call&) -> SdkValue {
         return s.selectedDebugEntryMonitors() ? s.readDebugEntryWord("_PixelValue") : 0u;
       }},
      {900010, [](Self& s, const Call&) -> SdkValue { return s.cache_.debugWritePixel; }},
      {900011, [](Self& s, const Call&) -> SdkValue { return s.cache_.debugWriteFlag; }},
      {900012,
       [](Self& s, const Call&) -> SdkValue {
         // Read from the selected entry whatever its type, unlike the position and pixel reads.
         return s.readDebugEntryWord("_Inject_ReadyForInjection");
       }},
      {900013, [](Self& s, const Call&) -> SdkValue { return s.cache_.debugSaveConfigFile; }},
      {910000, OperatorText<&G::getGenTLVersion>},
      {910001, OperatorText<&G::getGenTLIgnoreFGFormat>},
  };
  // A linear scan; an id without a row gives null, which getSdkParameter logs and refuses.
  for (const SdkReader& reader : kReaders) {
    if (reader.id == id) return &reader;
  }
  return nullptr;
}

void FgFkWrapperImpl::getSdkParameter(std::int32_t id, void* value, std::uint32_t dma,
                                      std::int32_t type) {
  // A null buffer is refused first, before even the process-count case.
  if (value == nullptr) throw kInvalidArgument;
  if (id == kNumberOfProcessesId) {
    // The Info result is cast to 32 bits and stored through storeSdkValue, so the caller's type
    // code must suit a uint32.
    const auto processes =
        static_cast<std::uint32_t>(Info(kNumberOfProcessesQuery, 0, 0, nullptr, nullptr));
    storeSdkValue(id, processes, value, type);
    return;
  }
  // Only process 0 is served; any dma that maps to another process is logged with that process
  // number and refused.
  const std::int32_t process = processOfCallersDma(kGetCall, id, dma);
  if (process != 0) {
    logRefusedAccess("trying to get SDK parameter '" + std::to_string(id) +
                     "' on unknown process " + std::to_string(process) + "!");
    throw kInvalidArgument;
  }
  // Forwarded ids skip the local type check; grabcore gets the caller's type code and a nonzero
  // result is thrown as it is.
  if (IsAnsweredByGrabcore(id)) {
    const std::int32_t result = forwardGetParameterWithType(id, value, dma, type);
    if (result != 0) throw result;
    return;
  }
  const SdkReader* reader = findSdkReader(id);
  if (reader == nullptr) {
    logRefusedAccess("trying to get unknown SDK parameter '" + std::to_string(id) +
                     "' on process 0!");
    throw kInvalidArgument;
  }
  // The reader gets the caller's own buffer, dma and type. std::visit then instantiates
  // storeSdkValue for the alternative the reader returned.
  const SdkValue read = reader->read(*this, SdkReadCall{value, dma, type});
  std::visit([&](const auto& v) { storeSdkValue(id, v, value, type); }, read);
}

// The value goes out in the width the caller's type code names, which must be one of the
// parameter's: a double stored through a pointer to 4 bytes would overwrite the caller's memory
// beyond them.
template <typename T>
void FgFkWrapperImpl::storeSdkValue(std::int32_t id, const T& read, void* value,
                                    std::int32_t type) {
  // A text is stored only under one of the two text type codes.
  if constexpr (std::is_same_v<T, std::string>) {
    requireTextType(id, type);
    storeSdkText(read, value, type);
  } else if constexpr (std::is_same_v<T, NotStored>) {
    // Nothing is written: a caller's buffer with a type code a uint32 would take stays exactly as
    // it was.
    if (!TakesTypeCode<std::uint32_t>(type)) {
      refuseTypeCode(kGetCall, id, type, TypeCodesOf<std::uint32_t>());
    }
  } else if constexpr (!std::is_same_v<T, std::monostate>) {
    // Type codes are checked against the codes of the C++ type the reader returned.
    if (!TakesTypeCode<T>(type)) refuseTypeCode(kGetCall, id, type, TypeCodesOf<T>());
    if constexpr (std::is_same_v<T, double>) {
      // A double is copied as its 8 raw bytes; memcpy also works when the caller's buffer is not
      // aligned for a double.
      std::memcpy(value, &read, sizeof read);
    } else {
      // Integers go out in the width that the caller's type code names.
      StoreInteger(read, value, type);
    }
  }
}

void FgFkWrapperImpl::requireTextType(std::int32_t id, std::int32_t type) {
  // Only these two codes name a text: a plain copy into the buffer, or a handed-out pointer.
  if (type != kTextType && type != kHandedOutTextType) {
    refuseTypeCode(kGetCall, id, type, TypeCodes{{kTextType, kHandedOutTextType}, 2});
  }
}

void FgFkWrapperImpl::storeSdkText(const std::string& text, void* value, std::int32_t type) {
  // The whole text and its terminator are copied into the caller's buffer, which must hold size()
  // + 1 bytes; "Grabmono.kel" needs 13.
  if (type != kHandedOutTextType) {
    std::memcpy(value, text.c_str(), text.size() + 1);
    return;
  }
  // For the handed-out type, a heap copy is recorded in handedOutStrings_ and its pointer, not the
  // text, is written into the caller's buffer.
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  handedOutStrings_.insert(copy);
  std::memcpy(value, &copy, sizeof copy);
}

void FgFkWrapperImpl::logRefusedAccess(const std::string& message) {
  logCallerMistake(message);
}

// Overflow makes the fill level 100; otherwise the DRAM fill level is read.
std::uint32_t FgFkWrapperImpl::readCameraStatusExtended() {
  std::uint32_t fillLevel = 100;
  if (ReadOperator<std::uint32_t>(*this, &Self::getOverflowOverflowOccurred) != 1) {
    fillLevel = ReadOperator<std::uint32_t>(*this, &Self::getBuffer0DRAMFillLevel);
  }
  const std::uint32_t overflow =
      ReadOperator<std::uint32_t>(*this, &Self::getOverflowOverflowOccurred);
  // Bands of 25: a level of 60 gives 0x81. Bit 0 is set in every band, so id 2000, which keeps
  // only that bit, always reads 1.
  const std::uint32_t level = fillLevel < 25   ? 0x01
                              : fillLevel < 50 ? 0x41
                              : fillLevel < 75 ? 0x81
                                               : 0xC1;
  // The overflow flag goes into bit 5: a full buffer with overflow 1 gives 0xC1 | 0x20 = 0xE1.
  return level | (overflow << 5);
}

std::uint32_t FgFkWrapperImpl::readSoftwareTriggerBusy() {
  // Only software mode can be busy; every other mode reads 0.
  if (cache_.areaTriggerMode != kSoftwareMode) return 0;
  const std::uint64_t reached =
      Status<&Self::getTriggerTriggerCam0GeneratorsGeneratorMaximumReachedStatus>(*this);
  const std::uint64_t queue = Status<&Self::getTriggerTriggerCam0GeneratorsQueueValueStatus>(*this);
  // Idle only when the generator has reached its maximum and the queue is empty; any other
  // combination reads 1.
  return (reached == 0 || queue != 0) ? 1 : 0;
}

std::uint32_t FgFkWrapperImpl::readTriggerQueueFillLevel() {
  // Area trigger mode 1 and trigger state 1 both read an empty queue without touching the
  // hardware.
  if (cache_.areaTriggerMode == 1 || cache_.triggerState == 1) return 0;
  // Bit 1 of the queue status word reports a full queue as 2040.
  if ((Status<&Self::getTriggerMonitoringReadQueueStatusStatus>(*this) & 2u) != 0) return 2040;
  const std::uint64_t queue = Status<&Self::getTriggerTriggerCam0GeneratorsQueueValueStatus>(*this);
  // A nonzero queue value is returned as is, cut to 32 bits.
  if (queue != 0) return static_cast<std::uint32_t>(queue);
  // With an empty queue, a generator that has not reached its maximum still counts as 1 pending
  // trigger: 0 if reached, 1 if not.
  return ReadOperator<std::uint32_t>(
             *this, &Self::getTriggerTriggerCam0GeneratorsGeneratorMaximumReachedStatus) == 0
             ? 1
             : 0;
}

void FgFkWrapperImpl::readChannelMonitor(const char* path, bool isCurrent, void* value,
                                         std::int32_t type) {
  // Both monitors take only a double or a field-access record; the id in the refusal comes from
  // isCurrent.
  if (type != kDoubleType && type != kFieldAccessType) {
    refuseTypeCode(kGetCall, isCurrent ? 200350 : 200351, type,
                   TypeCodes{{kDoubleType, kFieldAccessType}, 2});
  }
  // Without a record, the caller's buffer itself is the double's destination.
  double* destination = static_cast<double*>(value);
  if (type == kFieldAccessType) {
    FieldAccessRecord record;
    // The record is copied out byte by byte, so the caller's buffer need not be aligned for it.
    std::memcpy(&record, value, sizeof record);
    // Only element 0 exists: the index must be 0, the count 0 or 1, and the destination present.
    if (record.index != 0 || record.count > 1 || record.destination == nullptr) {
      // The message is passed as a lambda, so it is built only when reportCallerMistake asks for
      // it; the call then throws kInvalidArgument without storing.
      reportCallerMistake([&] {
        return std::string(kGetCall) + ": " + parameterText(isCurrent ? 200350 : 200351) +
               ": the field-access record (index " + std::to_string(record.index) + ", count " +
               std::to_string(record.count) + ", destination " +
               (record.destination == nullptr ? "null" : "given") +
               ") must name element 0 alone (index 0, count 0 or 1) and a destination; nothing "
               "stored";
      });
      throw kInvalidArgument;
    }
    destination = record.destination;
  }
  double read = 0;
  readNamedOperator(path, &read, kDoubleType);
  // The current is divided by 1000 and the voltage is not: a current read of 1500 stores 1.5.
  const double result = isCurrent ? read / 1000 : read;
  std::memcpy(destination, &result, sizeof result);
}

void FgFkWrapperImpl::readNamedOperator(const std::string& path, void* value, std::int32_t type) {
  // The path is resolved to an id on every call, and any nonzero result from grabcore becomes
  // kGrabcoreNotLoaded, whatever its code.
  const std::int32_t id = resolveOperatorId(path.c_str());
  if (forwardGetParameterWithType(id, value, 0, type) != 0) throw kGrabcoreNotLoaded;
}

void FgFkWrapperImpl::writeNamedOperator(const std::string& path, const void* value,
                                         std::int32_t type) {
  const std::int32_t id = resolveOperatorId(path.c_str());
  // Writes follow the same rule as reads: path to id, then any nonzero result becomes
  // kGrabcoreNotLoaded.
  if (writeDesign(id, value, 0, type) != 0) throw kGrabcoreNotLoaded;
}

std::string FgFkWrapperImpl::debugEntryPath(const char* suffix) const {
  // The path is "Device1_Process0_", then the selected entry's path, then the suffix; snprintf
  // cuts anything beyond 2047 characters.
  char path[2048];
  std::snprintf(path, sizeof path, "%s%s%s", "Device1_Process0_",
                debugEntries_[cache_.debugSource].path, suffix);
  return path;
}

std::uint32_t FgFkWrapperImpl::readDebugEntryWord(const char* suffix) {
  // Zeroed before the read, so bits the operator does not write read as 0.
  std::uint32_t word = 0;
  readNamedOperator(debugEntryPath(suffix), &word, kUInt32Type);
  return word;
}

bool FgFkWrapperImpl::selectedDebugEntryMonitors() const {
  // Type 1 entries are the ones whose position and pixel words are read; the other debug reads
  // return 0 for other entries.
  return debugEntries_[cache_.debugSource].type == 1;
}

// The design's text goes through the design-text buffer; one that does not fit the 256
// characters of a debug file name is a failed read.
std::string FgFkWrapperImpl::readDebugFile() {
  char text[VEXA_OPERATOR_TEXT_CAPACITY];
  // strlen runs only after a successful read, so a failed read never measures an unfilled buffer.
  if (!readDesignText(debugEntryPath("_DebugFile"), text) ||
      std::strlen(text) >= kDebugFileCapacity) {
    throw kGrabcoreNotLoaded;
  }
  return text;
}

}  // namespace vexa::wrapper
