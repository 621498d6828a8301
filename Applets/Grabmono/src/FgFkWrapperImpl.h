#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ChangeJournal.h"
#include "ConfigurationKeys.h"
#include "FgFkWrapper.h"
#include "ModuleSettings.h"
#include "OperatorAccessors.h"
#include "OperatorIdTable.h"
#include "ParameterTypes.h"
#include "RangeUpdate.h"
#include "SdkParameterCache.h"
#include "vexa/templates/platform/CriticalSection.h"

namespace vexa::wrapper {

// One debug source of the hardware design, as the start-up discovery reads it.
struct DebugSourceEntry {
  static constexpr std::size_t kTextCapacity = 128;  // characters with the terminating NUL
  std::int32_t type = 0;                             // 0 "Inject", 1 "InjectMonitor"
  char name[kTextCapacity] = {};
  char path[kTextCapacity] = {};
};

// One output format of the design: an input (group 0) or a twin of an RGBX input (group 1
// colour, group 2 gray).
struct OutputFormatRecord {
  std::int32_t code = 0;
  std::int32_t bits = 0;
  std::int32_t group = 0;
  bool enabled = false;
  std::int32_t trashEnableId = 0;  // operator id of the input's trash enable, 0 when disabled
};

// The applet object of Grabmono: routes every parameter get and set by id (operator ids to
// grabcore, design registers through the hardware shim, the applet's own parameters to the
// SDK dispatchers) under one critical section, hands out and takes back strings, keeps the
// inspect.conf settings beside the applet module, and learns at start-up which debug sources
// and output formats the design offers.
class FgFkWrapperImpl : public FgFkWrapper {
 public:
  static constexpr std::size_t kMaxDebugEntries = 16;
  static constexpr std::size_t kMaxInputs = 5;
  static constexpr std::size_t kOutputFormatRecords = 3 * kMaxInputs;

  explicit FgFkWrapperImpl(std::int32_t portCount);
  ~FgFkWrapperImpl() override;

  tools::logging::Logger* getLogger() override;
  // Writes the 65 keys of the configuration under "[Port A]"; reads them back in two passes.
  bool readConfiguration(grabmono::Fg_ConfigFileParser& parser) override;
  void writeConfiguration(grabmono::Fg_ConfigFileParser& parser) override;
  std::int32_t processChannelToDma(std::int32_t process, std::int32_t channel) override;
  std::int32_t mapDmaToFormat(std::uint32_t dma) override;
  std::int32_t setDmaAlignment(std::uint32_t dma, std::int32_t alignment) override;
  std::int32_t getDmaAlignment(std::uint32_t dma) override;
  void buildParameterInfo() override;
  std::int32_t setParameterWithType(std::int32_t id, const void* value, std::uint32_t dma,
                                    std::int32_t type) override;
  std::int32_t getParameterWithType(std::int32_t id, void* value, std::uint32_t dma,
                                    std::int32_t type) override;
  std::int32_t freeParameterStringWithType(std::int32_t id, void* value, std::uint32_t dma,
                                           std::int32_t type) override;
  std::int32_t getParameterIdByName(const char* name) override;
  const char* getParameterName(std::int32_t index) override;
  std::int32_t getParameterId(std::int32_t index) override;
  std::int32_t getNrOfParameter() override;
  // The description XML, built under the parameter lock: parameter sets rewrite the ranges
  // and access flags of the tree's nodes.
  std::int32_t getParameterInfoXML(AppletGrabberHandle handle, std::int32_t port, char* buffer,
                                   std::size_t* size) override;
  std::uint64_t getEventMask(const char* name) override;
  const char* getEventName(std::uint64_t mask) override;
  const char* getVendorName() override;
  const char* getAppletName() override;
  const char* getAppletVersionText() override;
  std::int32_t getLoadAppletId() override;

  // Start-up steps that Std_entry runs in this order after the inner handle exists.
  void buildParameterRegistry();
  void resolveOperatorIds();
  void discoverDesignFeatures();
  // The default value of every parameter, each through its setter; refused ones are skipped.
  void writeStartupDefaults();

  // A read of one SDK parameter, the row of its reader and the row of its setter.
  struct SdkReadCall;
  struct SdkReader;
  struct SdkWriter;

  // One change of the applet's parameters: a setter, or a configuration load. It copies the
  // values the object keeps when it starts; unless kept, its end puts them back and, newest
  // first, every operator the change wrote and every information node it changed. Changes nest:
  // an inner one that is kept is still put back by an outer one that is not.
  class ParameterChange {
   public:
    explicit ParameterChange(FgFkWrapperImpl& owner);
    ~ParameterChange();
    ParameterChange(const ParameterChange&) = delete;
    ParameterChange& operator=(const ParameterChange&) = delete;

    void keep();
    void undo();

   private:
    struct KeptValues;
    FgFkWrapperImpl& owner_;
    std::unique_ptr<KeptValues> values_;
    std::size_t mark_;
    bool open_ = true;
  };

  // Runs one setter: a refusal (non-zero) changes nothing; else the value is stored in `cached`
  // (one of the cached values) and `write` writes the design. When `write` throws an int code,
  // the cached values, the design's operators and the information nodes are put back as they
  // were before the setter; after success `refresh` updates the dependent ranges. With
  // throwOnError false no code leaves the setter.
  template <typename T, typename U, typename Write, typename Refresh>
  void applySetter(bool throwOnError, std::int32_t refusal, T& cached, U&& value, Write write,
                   Refresh refresh);

  // The process of a DMA index; throws the int -2070 for a DMA index without one.
  std::int32_t lookupProcessOfDma(std::uint32_t dma) const;

  // The operator accessors, get<shortName> and set<shortName> of every operator path: a null
  // value throws -2070 (when asked) without a call; a failing grabcore call is logged at
  // level 5 and its code thrown (when asked).
  GRABMONO_OPERATOR_ACCESSOR_DECLARATIONS

  // What the construction and the discovery found.
  const std::string& appletModuleName() const { return appletName_; }
  InspectSettings& inspectSettings() { return inspectSettings_; }
  const OperatorIdTable& operatorIds() const { return operatorIds_; }
  std::int32_t debugEntryCount() const { return debugEntryCount_; }
  const DebugSourceEntry& debugEntry(std::size_t index) const { return debugEntries_[index]; }
  std::int32_t maxBitDepth() const { return maxBitDepth_; }
  const OutputFormatRecord& outputFormat(std::size_t index) const { return outputFormats_[index]; }

 private:
  // The SDK get and set dispatchers of the applet's own parameters; they throw the int code of
  // a failure.
  void getSdkParameter(std::int32_t id, void* value, std::uint32_t dma, std::int32_t type);
  void setSdkParameter(std::int32_t id, const void* value, std::uint32_t dma, std::int32_t type);
  // SDK reads: the value of one parameter (kept, constant, computed or read from the design)
  // and its hand-over to the caller in the parameter's width or as text.
  static const SdkReader* findSdkReader(std::int32_t id);
  // Stores a value read in the width the caller's type code names, which must be one of the
  // parameter's (refuseTypeCode otherwise).
  template <typename T>
  void storeSdkValue(std::int32_t id, const T& read, void* value, std::int32_t type);
  void storeSdkText(const std::string& text, void* value, std::int32_t type);
  // A text read takes the type code 6 or 22; another is refused (refuseTypeCode).
  void requireTextType(std::int32_t id, std::int32_t type);
  std::uint32_t readCameraStatusExtended();
  std::uint32_t readTriggerQueueFillLevel();
  void readChannelMonitor(const char* path, bool isCurrent, void* value, std::int32_t type);
  std::string readDebugFile();
  // The full operator path of the selected debug entry with a suffix.
  std::string debugEntryPath(const char* suffix) const;
  // Reads and writes of an operator addressed by name; a failure throws -2031.
  void readNamedOperator(const std::string& path, void* value, std::int32_t type);
  void writeNamedOperator(const std::string& path, const void* value, std::int32_t type);
  std::uint32_t readDebugEntryWord(const char* suffix);
  bool selectedDebugEntryMonitors() const;

  // SDK writes: the setters by id and the read-only names.
  static const SdkWriter* findSdkWriter(std::int32_t id);
  void logRefusedAccess(const std::string& message);
  // A caller's mistake on one of the applet's parameters, as one error record that names the
  // parameter and why (CallerMistakes.cpp). The parameter by name and id (an SDK, DRA_ or DFKA_
  // name), else by what its id addresses.
  std::string parameterText(std::int32_t id) const;
  void logCallerMistake(const std::string& message);
  // Why Fg_getParameterIdByName gives no id for the name (a DFKA_ or DRA_ name: what makes it a
  // parameter and where its id is).
  std::string unknownNameText(const char* name) const;
  // Why an index names no parameter (the indices there are).
  std::string unknownIndexText(std::int32_t index) const;
  // A type code the parameter does not take (`takes`: the ones it does): the record, then -2070
  // thrown; `call` names the export.
  [[noreturn]] void refuseTypeCode(const char* call, std::int32_t id, std::int32_t given,
                                   const TypeCodes& takes);
  // A null value pointer: the record, then -2070 as the last error and the result.
  std::int32_t refuseNullValue(const char* call, std::int32_t id);
  // The process of the caller's DMA index (lookupProcessOfDma); for one without a process the
  // record, then -2070 thrown.
  std::int32_t processOfCallersDma(const char* call, std::int32_t id, std::uint32_t dma);
  // A design register's read or write (DRA_) that the board refused with `code`: the record.
  void reportRegisterFailure(const char* call, std::int32_t id, std::int32_t code) noexcept;
  // A value the parameter's setter refused with `code` (`value` gives its text): the record, for
  // the codes that refuse a value (a failed write of the design has its own record).
  void reportRefusedValue(std::int32_t id, const std::function<std::string()>& value,
                          std::int32_t code) noexcept;
  // "; its range is ..." or "; its values are ..." from the parameter's information node.
  std::string acceptedValues(std::int32_t id) const;
  void writeBufferGeometry(std::uint32_t bits, std::uint32_t xOffset, std::uint32_t width,
                           std::uint32_t yOffset, std::uint32_t height);
  void applyOutputShift(std::uint32_t custom, std::uint32_t alignment, std::int32_t bits);
  std::uint32_t cachedPixelFormatBits() const;
  // The buffer geometry of the cached pixel format, offsets and sizes; -6000 when it does not
  // fit the sensor.
  void writeCachedGeometry();
  void setWidth(std::uint32_t value, bool throwOnError);
  void setHeight(std::uint32_t value, bool throwOnError);
  void setXOffset(std::uint32_t value, bool throwOnError);
  void setYOffset(std::uint32_t value, bool throwOnError);
  void setPixelFormat(std::uint32_t value, bool throwOnError);
  void setFormat(std::uint32_t value, bool throwOnError);
  void setBitAlignment(std::uint32_t value, bool throwOnError);
  void setCustomBitShiftRight(std::uint32_t value, bool throwOnError);
  void setTimeout(std::uint32_t value, bool throwOnError);
  void setCxpDebugPort(std::uint32_t value, bool throwOnError);
  void setCxpTriggerPacketMode(std::uint32_t value, bool throwOnError);
  void setDebugSource(std::uint32_t value, bool throwOnError);
  void setDebugFile(const char* value, bool throwOnError);
  void setDebugInEnable(std::uint32_t value, bool throwOnError);
  void setDebugOutEnable(std::uint32_t value, bool throwOnError);
  void setDebugInsert(std::uint32_t value, bool throwOnError);
  void setDebugWritePixel(std::uint64_t value, bool throwOnError);
  void setDebugWriteFlag(std::uint32_t value, bool throwOnError);
  void setDebugSaveConfig(const char* value, bool throwOnError);
  // The save of a debug save (FG_DEBUGSAVECONFIG) whose value passed its checks, run without the
  // parameter lock: the configuration saved to `path` through grabcore; its answer.
  std::int32_t saveConfigForDebug(const char* path);

  // The camera simulator: its rates for a select mode (-2075 for another mode), the writers of
  // its geometry and its setters.
  double cameraSimulatorPixelFrequency(std::uint32_t mode);
  double cameraSimulatorLineRate(std::uint32_t mode);
  double cameraSimulatorFrameRate(std::uint32_t mode);
  // Whether a write of `value` to the rate that `governingMode` governs (`rate` reads it) is a
  // write-back of what it reads in another mode, which changes nothing.
  bool simulatorRateStands(std::uint32_t governingMode, double value,
                           double (FgFkWrapperImpl::*rate)(std::uint32_t));
  void applyCameraSimulatorHorizontal(std::uint32_t width, std::uint32_t gap);
  void applyCameraSimulatorVertical(std::uint32_t height, std::uint32_t gap);
  std::uint32_t simulatorSequenceLength();
  void setSimulatorEnable(std::uint32_t value, bool throwOnError);
  void setSimulatorPattern(std::uint32_t value, bool throwOnError);
  void setSimulatorPatternOffset(std::uint32_t value, bool throwOnError);
  void setSimulatorRoll(std::uint32_t value, bool throwOnError);
  void setSimulatorTriggerMode(std::uint32_t value, bool throwOnError);
  void setSimulatorPixelFrequency(double value, bool throwOnError);
  void setSimulatorLineRate(double value, bool throwOnError);
  void setSimulatorFrameRate(double value, bool throwOnError);
  void setSimulatorWidth(std::uint32_t value, bool throwOnError);
  void setSimulatorLineGap(std::uint32_t value, bool throwOnError);
  void setSimulatorHeight(std::uint32_t value, bool throwOnError);
  void setSimulatorFrameGap(std::uint32_t value, bool throwOnError);
  void setSimulatorSelectMode(std::uint32_t value, bool throwOnError);
  // The line rate that the select mode applies again for an applied width: the requested one,
  // at most the fastest the width allows.
  double reappliedLineRate(std::uint32_t width) const;
  // Whether every limit that selecting the mode meets holds for the requested geometry and rates.
  bool simulatorModeFits(std::uint32_t mode) const;
  // The access flags of a parameter's node of process 0 (7 read and write, 1 read only).
  void setAccessFlags(std::int32_t id, std::uint32_t flags);

  // The trigger system. Its mode and state are realised by operator writes that move the design
  // from the old combination to the new one; every other parameter maps onto its operators.
  void setAreaTriggerMode(std::uint32_t value, bool throwOnError);
  void setTriggerState(std::uint32_t value, bool throwOnError);
  void setTriggerFramesPerSecond(double value, bool throwOnError);
  void setTriggerQueueMode(std::uint32_t value, bool throwOnError);
  void setTriggerMultiplyPulses(std::uint32_t value, bool throwOnError);
  void setSendSoftwareTrigger(std::uint32_t value, bool throwOnError);
  void setTriggerInSource(std::uint32_t value, bool throwOnError);
  void setTriggerInPolarity(std::uint32_t value, bool throwOnError);
  void setTriggerInDebounce(double value, bool throwOnError);
  void setTriggerInDownscale(std::uint32_t value, bool throwOnError);
  void setTriggerInDownscalePhase(std::uint32_t value, bool throwOnError);
  void setTriggerInStatsSource(std::uint32_t value, bool throwOnError);
  void setTriggerInStatsPolarity(std::uint32_t value, bool throwOnError);
  void setTriggerInStatsPulseCountClear(std::uint32_t value, bool throwOnError);
  void setTriggerInStatsMinMaxFrequencyClear(std::uint32_t value, bool throwOnError);
  void setTriggerOutStatsSource(std::uint32_t value, bool throwOnError);
  void setTriggerOutStatsPulseCountClear(std::uint32_t value, bool throwOnError);
  void setTriggerExceededPeriodLimitsClear(std::uint32_t value, bool throwOnError);
  void setMissingCameraFrameResponseClear(std::uint32_t value, bool throwOnError);
  void setTriggerCameraOutSelect(std::uint32_t value, bool throwOnError);
  void setFrontOutputSelect(std::size_t output, std::uint32_t value, bool throwOnError);
  template <std::size_t Output>
  void setFrontOutputSelectOf(std::uint32_t value, bool throwOnError) {
    setFrontOutputSelect(Output, value, throwOnError);
  }
  // Pulse-form generators 0 to 3: one setter per kind, and the per-generator entries of the
  // writer table.
  void setPulseFormDownscale(std::size_t generator, std::uint32_t value, bool throwOnError);
  void setPulseFormDownscalePhase(std::size_t generator, std::uint32_t value, bool throwOnError);
  void setPulseFormDelay(std::size_t generator, double value, bool throwOnError);
  void setPulseFormWidth(std::size_t generator, double value, bool throwOnError);
  template <std::size_t N>
  void setPulseFormDownscaleOf(std::uint32_t value, bool throwOnError) {
    setPulseFormDownscale(N, value, throwOnError);
  }
  template <std::size_t N>
  void setPulseFormDownscalePhaseOf(std::uint32_t value, bool throwOnError) {
    setPulseFormDownscalePhase(N, value, throwOnError);
  }
  template <std::size_t N>
  void setPulseFormDelayOf(double value, bool throwOnError) {
    setPulseFormDelay(N, value, throwOnError);
  }
  template <std::size_t N>
  void setPulseFormWidthOf(double value, bool throwOnError) {
    setPulseFormWidth(N, value, throwOnError);
  }
  // A generator's delay and width as the design holds them, in ticks.
  std::uint64_t readPulseFormDelayTicks(std::size_t generator);
  std::uint64_t readPulseFormWidthTicks(std::size_t generator);
  // A generator's delay and width in ticks as the timing checks take them: as the design holds
  // them, or while a load applies a file (pulseTimingFromCache_) the file's values, which the
  // load stored as cached values before its first setter and writes to the design only later.
  std::uint64_t checkedPulseDelayTicks(std::size_t generator);
  std::uint64_t checkedPulseWidthTicks(std::size_t generator);
  // Whether a new delay, width or downscale of a generator, or a new frame rate, keeps every
  // pulse inside the trigger period, with the delays and widths above.
  bool checkDelayAgainstPeriod(std::size_t generator, double delay);
  bool checkWidthAgainstPeriod(std::size_t generator, double width);
  bool checkDownscaleAgainstPeriod(std::size_t generator, std::uint32_t downscale);
  bool checkPeriodAgainstGenerators(double framesPerSecond);
  // The software trigger's busy flag: 1 while the generator cannot take a pulse at once.
  std::uint32_t readSoftwareTriggerBusy();
  // Moves the trigger operators from the old mode and state to the new ones, then resets the
  // access flags of the trigger parameters; throws the code of the first write that fails.
  void sequenceTriggerChange(std::int32_t oldMode, std::int32_t oldState, std::int32_t newMode,
                             std::int32_t newState);
  // Writes the cached frame rate again, passed through its period in ticks and back.
  void reapplyTriggerFramesPerSecond();
  // Whether the frame rate limits the generator now: in the generator mode, and with the queue
  // on.
  bool frameRateLimitsTheGenerator() const;
  // Writes what the generator runs for the cached mode, queue mode and frame rate: its minimum
  // period and, in the external and software modes, the queue's full value and enable.
  void applyTriggerTiming();
  // Access flags 7 for the thirty trigger parameters that a mode may lock.
  void unlockTriggerParameters();

  // Configuration files
  // A value that a setter takes: a 32-bit integer, a double or a text.
  using SdkSetterValue = std::variant<std::uint32_t, double, const char*>;
  // Hands the value to the setter of the id in the setter's own width. False when the id has no
  // setter or a text meets a setter of numbers (or the reverse); a failure of the setter is
  // thrown as its int code when throwOnError is true.
  bool callSdkSetter(std::int32_t id, const SdkSetterValue& value, bool throwOnError);
  // What a load puts back after a failure.
  struct ConfigurationSnapshot;
  // The value a save writes for the key; none when it cannot be worked out.
  std::optional<ConfigurationValue> configurationValueToSave(const ConfigurationKey& key);
  // Hands a loaded value to the key's setter: 0, or the code of its refusal (kInvalidArgument
  // where the key has no setter for the value).
  std::int32_t applyConfigurationValue(const ConfigurationKey& key,
                                       const ConfigurationValue& value);
  // Puts back the cached values that a failed setter of the key leaves changed.
  void restoreConfigurationValues(const ConfigurationKey& key, ConfigurationSnapshot& saved);
  // The camera simulator's requested width, line gap and height as its select-mode setter can
  // apply them (the limits their own setters check first).
  bool simulatorRequestsFit() const;

  // Range updates: each recomputes one bound; none fails toward its caller.
  void updateInfoRanges(std::initializer_list<RangeUpdate> updates);
  void updateInfoRange(RangeUpdate update);
  std::uint32_t debugPixelMaximum();

  // Direct register access: the register of index id - 1000000, its value in the width the
  // caller's type code names: a 64-bit register through a 64-bit integer, a 32-bit one also
  // through a 32-bit integer (a 64-bit value is written where it fits 32 bits, else -6000);
  // another type code answers -2070 with its record.
  std::int32_t readRegister(std::int32_t id, void* value, std::int32_t type);
  std::int32_t writeRegister(std::int32_t id, const void* value, std::int32_t type);

  // Every write of a setter to the design goes through here: while a change runs, the
  // operator's value is read first and kept for putting back (a failed read answers its code and
  // writes nothing). Answers grabcore's result.
  std::int32_t writeDesign(std::int32_t id, const void* value, std::uint32_t dma,
                           std::int32_t type);
  // Keeps a node's access flags and range before a change alters them.
  void recordNodeChange(ParameterInfoNode* node);

  // The common step of every accessor.
  void readOperator(OperatorSlot slot, const char* path, void* value, std::uint32_t dma,
                    std::int32_t type, bool throwOnError);
  void writeOperator(OperatorSlot slot, const char* path, const void* value, std::uint32_t dma,
                     std::int32_t type, bool throwOnError);
  void reportOperatorFailure(bool isSetter, const char* path, std::int32_t id, std::int32_t result,
                             bool throwOnError);

  // Discovery steps; false stops the discovery.
  bool readDesignText(const std::string& operatorName, char* text);
  bool discoverDebugEntries();
  // The access of FG_DEBUGOUTENABLE follows the type of the selected debug entry: writable for
  // an "InjectMonitor" entry (type 1), read only for an "Inject" entry (0); false for another
  // type, which changes nothing.
  bool applyDebugOutputAccess(std::int32_t entryType);
  bool discoverOutputFormats();
  void applySimulatorStartValues();
  void clearTriggerPulseGenerators();

  // Registry steps: every operator parameter of grabcore's tree selected in the inspect
  // settings; DRA_ and DFKA_ names with their ids and indices from *index on; the events.
  void selectAllOperatorParameters();
  void registerDesignRegisters(std::int32_t* index);
  void registerSelectedOperators(std::int32_t* index);
  void registerEvents();
  // Parameter-information steps: the fixed tree, the design registers, the operator copies.
  void addFixedParameterInfo();
  void addRegisterParameterInfo();
  void addOperatorParameterInfo();

  // Finds the applet module's own file: its name becomes the applet name and the inspect.conf
  // beside it is loaded.
  void loadInspectSettings();

  std::atomic<tools::logging::Logger*> logger_{nullptr};
  templates::platform::CriticalSection parameterLock_;
  InspectSettings inspectSettings_{true, false};
  std::string appletName_;
  std::set<char*> handedOutStrings_;
  // The trigger generators' clear value: the second one is written to the clear-queue-pulse
  // operator at start-up.
  std::uint32_t triggerClearValues_[2] = {0, 1};
  OperatorIdTable operatorIds_;

  std::map<std::int32_t, std::int32_t> dmaToProcess_;
  std::map<std::string, std::int32_t> parameterIds_;       // SDK and DRA_ names
  std::map<std::string, std::int32_t> directOperatorIds_;  // DFKA_ names
  std::map<std::int32_t, std::string> parameterNames_;     // by index
  std::map<std::string, std::string> parameterDescriptions_;
  std::map<std::string, std::uint64_t> eventMasks_;
  std::map<std::uint64_t, std::string> eventNames_;

  std::int32_t debugEntryCount_ = 0;
  DebugSourceEntry debugEntries_[kMaxDebugEntries];
  std::int32_t maxBitDepth_ = 0;
  OutputFormatRecord outputFormats_[kOutputFormatRecords];

  // The camera simulator's applied geometry.
  std::uint32_t simulatorWidth_ = 1024;
  std::uint32_t simulatorLineGap_ = 0;
  std::uint32_t simulatorHeight_ = 1024;
  std::uint32_t simulatorFrameGap_ = 0;
  // The simulator's maximum pixel rate (pixels per second) and its current frame rate.
  double simulatorMaxPixelRate_ = 2.5e9;
  double simulatorCurrentFrameRate_ = 10.0;
  // The sources the front outputs 0 and 1 carry.
  std::uint32_t frontOutputEffective_[2] = {60, 61};
  // The number of the design's output-format inputs that the discovery read.
  std::size_t formatInputCount_ = 0;

  // The last written value of every writable SDK parameter.
  SdkParameterCache cache_;
  // What the running parameter change did, for putting it back.
  ChangeJournal changes_;
  // Set while a load applies a file: the timing checks take delays and widths from the cache.
  bool pulseTimingFromCache_ = false;
};

}  // namespace vexa::wrapper
