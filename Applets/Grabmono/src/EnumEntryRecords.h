#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::wrapper {

// One entry of an enumeration parameter: display label, value and SDK constant name.
struct EnumEntryRecord {
  const char* label;
  std::int64_t value;
  const char* name;
};

// The entries of one enumeration parameter, in entry order.
struct EnumEntryArray {
  const EnumEntryRecord* records;
  std::size_t count;
};

// The entry lists of the applet's enumerations: the information tree takes a whole list per
// enumeration node, and Info's value-by-name query answers from all of them.
extern const EnumEntryArray kYesNoEntries;
extern const EnumEntryArray kPowerEntries;
extern const EnumEntryArray kPowerOverCXPStatesEntries;
extern const EnumEntryArray kApplyEntries;
extern const EnumEntryArray kPixelFormatsEntries;
extern const EnumEntryArray kTriggerPacketModesEntries;
extern const EnumEntryArray kOnOffEntries;
extern const EnumEntryArray kLineFrameEntries;
extern const EnumEntryArray kGrayFormatsEntries;
extern const EnumEntryArray kBitAlignmentsEntries;
extern const EnumEntryArray kImageSourcesEntries;
extern const EnumEntryArray kPatternsEntries;
extern const EnumEntryArray kSpeedModesEntries;
extern const EnumEntryArray kSimulatorTriggerModesEntries;
extern const EnumEntryArray kAreaTriggerModesEntries;
extern const EnumEntryArray kTriggerStatesEntries;
extern const EnumEntryArray kFrontGPISourcesEntries;
extern const EnumEntryArray kPolaritiesEntries;
extern const EnumEntryArray kBusyFlagsEntries;
extern const EnumEntryArray kOutputSourcesEntries;
extern const EnumEntryArray kPulseGeneratorsEntries;

// Every entry list above, once each.
extern const EnumEntryArray* const kAllEnumEntryArrays[];
extern const std::size_t kAllEnumEntryArrayCount;

}  // namespace vexa::wrapper
