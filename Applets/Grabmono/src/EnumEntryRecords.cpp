/*
 * Defines the entry lists of every enumeration parameter. Each record pairs a display label, a
 * value and an SDK constant name. The raw record arrays stay file-local. Only EnumEntryArray views
 * (pointer plus count) are exported, together with kAllEnumEntryArrays, which holds each view once
 * for queries that search every list. Within a list, records keep entry order, not value order,
 * e.g. Yes (1) before No (0), and values need not be contiguous.
 */
#include "EnumEntryRecords.h"

namespace vexa::wrapper {
namespace {

// Yes/No
const EnumEntryRecord kYesNoRecords[] = {
    {"Yes", 1, "FG_YES"},
    {"No", 0, "FG_NO"},
};
// Power
const EnumEntryRecord kPowerRecords[] = {
    {"Good", 1, "FG_GOOD"},
    {"No Power", 0, "FG_NO_POWER"},
};
// Power over CXP states
const EnumEntryRecord kPowerOverCXPStatesRecords[] = {
    {"Booting, not initalized", 1, "FG_POCXP_STATE_BOOTING"},
    {"no cable connected", 2, "FG_POCXP_STATE_NOCABLE"},
    {"no Power over CXP", 4, "FG_POCXP_STATE_NOPOCXP"},
    {"Power over CXP OK", 8, "FG_POCXP_STATE_POCXPOK"},
    {"minimum current", 16, "FG_POCXP_STATE_MIN_CURR"},
    {"maximum current", 32, "FG_POCXP_STATE_MAX_CURR"},
    {"low voltage", 64, "FG_POCXP_STATE_LOW_VOLT"},
    {"over voltage", 128, "FG_POCXP_STATE_OVER_VOLT"},
    {"ADC Chip Error", 256, "FG_POCXP_STATE_ADC_CHIP_ERROR"},
};
// Apply
const EnumEntryRecord kApplyRecords[] = {
    {"Apply", 1, "FG_APPLY"},
};
// Pixel formats
const EnumEntryRecord kPixelFormatsRecords[] = {
    {"Mono8", 257, "Mono8"},   {"Mono10", 258, "Mono10"}, {"Mono12", 259, "Mono12"},
    {"Mono14", 260, "Mono14"}, {"Mono16", 261, "Mono16"},
};
// Trigger packet modes
const EnumEntryRecord kTriggerPacketModesRecords[] = {
    {"Standard", 0, "FG_STANDARD"},
    {"Rising Edge Only", 1, "FG_RISING_EDGE_ONLY"},
};
// On/Off
const EnumEntryRecord kOnOffRecords[] = {
    {"On", 1, "FG_ON"},
    {"Off", 0, "FG_OFF"},
};
// Line/Frame
const EnumEntryRecord kLineFrameRecords[] = {
    {"EndOfLine", 0, "FG_ENDOFLINE"},
    {"EndOfFrame", 1, "FG_ENDOFFRAME"},
};
// Gray formats
const EnumEntryRecord kGrayFormatsRecords[] = {
    {"Gray 8bit", 3, "FG_GRAY"},     {"Gray 10bit", 21, "FG_GRAY10"},
    {"Gray 12bit", 22, "FG_GRAY12"}, {"Gray 14bit", 23, "FG_GRAY14"},
    {"Gray 16bit", 1, "FG_GRAY16"},
};
// Bit alignments
const EnumEntryRecord kBitAlignmentsRecords[] = {
    {"Left Aligned", 1, "FG_LEFT_ALIGNED"},
    {"Right Aligned", 0, "FG_RIGHT_ALIGNED"},
    {"Custom Bit Shift", 2, "FG_CUSTOM_BIT_SHIFT_MODE"},
};
// Image sources
const EnumEntryRecord kImageSourcesRecords[] = {
    {"Camera", 0, "FG_CAMPORT"},
    {"Simulator", 1, "FG_CAMERASIMULATOR"},
};
// Patterns
const EnumEntryRecord kPatternsRecords[] = {
    {"Horizontal", 1, "FG_HORIZONTAL"},
    {"Vertical", 2, "FG_VERTICAL"},
    {"Diagonal", 3, "FG_DIAGONAL"},
};
// Speed modes
const EnumEntryRecord kSpeedModesRecords[] = {
    {"Pixel Frequency", 0, "FG_PIXEL_FREQUENCY"},
    {"Line Rate", 1, "FG_LINERATE"},
    {"Frame Rate", 2, "FG_FRAMERATE"},
};
// Simulator trigger modes
const EnumEntryRecord kSimulatorTriggerModesRecords[] = {
    {"Free Run", 0, "SIMULATION_FREE_RUN"},
    {"Rising Edge Triggers Line", 8, "RISING_EDGE_TRIGGERS_LINE"},
    {"Rising Edge Triggers Frame", 9, "RISING_EDGE_TRIGGERS_FRAME"},
};
// Area trigger modes
const EnumEntryRecord kAreaTriggerModesRecords[] = {
    {"Generator", 1, "ATM_GENERATOR"},
    {"External", 2, "ATM_EXTERNAL"},
    {"Software", 4, "ATM_SOFTWARE"},
};
// Trigger states
const EnumEntryRecord kTriggerStatesRecords[] = {
    {"Active", 0, "TS_ACTIVE"},
    {"Async Stop", 1, "TS_ASYNC_STOP"},
    {"Sync Stop", 2, "TS_SYNC_STOP"},
};
// Front GPI sources
const EnumEntryRecord kFrontGPISourcesRecords[] = {
    {"Front GPI Trigger Source 0", 16, "TRGINSRC_FRONT_GPI_0"},
    {"Front GPI Trigger Source 1", 17, "TRGINSRC_FRONT_GPI_1"},
    {"Front GPI Trigger Source 2", 18, "TRGINSRC_FRONT_GPI_2"},
    {"Front GPI Trigger Source 3", 19, "TRGINSRC_FRONT_GPI_3"},
};
// Polarities
const EnumEntryRecord kPolaritiesRecords[] = {
    {"Low Active", 1, "LOW_ACTIVE"},
    {"High Active", 0, "HIGH_ACTIVE"},
};
// Busy flags
const EnumEntryRecord kBusyFlagsRecords[] = {
    {"Busy Flag is set", 1, "IS_BUSY"},
    {"Busy Flag is not set", 0, "IS_NOT_BUSY"},
};
// Output sources
const EnumEntryRecord kOutputSourcesRecords[] = {
    {"Vcc", 5, "VCC"},
    {"Gnd", 4, "GND"},
    {"Cam A Pulse Generator 0", 50, "CAM_A_PULSEGEN0"},
    {"Cam A Pulse Generator 1", 51, "CAM_A_PULSEGEN1"},
    {"Cam A Pulse Generator 2", 52, "CAM_A_PULSEGEN2"},
    {"Cam A Pulse Generator 3", 53, "CAM_A_PULSEGEN3"},
    {"Not Cam A Pulse Generator 0", 60, "CAM_A_NOT_PULSEGEN0"},
    {"Not Cam A Pulse Generator 1", 61, "CAM_A_NOT_PULSEGEN1"},
    {"Not Cam A Pulse Generator 2", 62, "CAM_A_NOT_PULSEGEN2"},
    {"Not Cam A Pulse Generator 3", 63, "CAM_A_NOT_PULSEGEN3"},
    {"Bypass Front-GPI 0", 30, "BYPASS_FRONT_GPI_0"},
    {"Not Bypass Front-GPI 0", 40, "NOT_BYPASS_FRONT_GPI_0"},
    {"Bypass Front-GPI 1", 31, "BYPASS_FRONT_GPI_1"},
    {"Not Bypass Front-GPI 1", 41, "NOT_BYPASS_FRONT_GPI_1"},
    {"Bypass Front-GPI 2", 32, "BYPASS_FRONT_GPI_2"},
    {"Not Bypass Front-GPI 2", 42, "NOT_BYPASS_FRONT_GPI_2"},
    {"Bypass Front-GPI 3", 33, "BYPASS_FRONT_GPI_3"},
    {"Not Bypass Front-GPI 3", 43, "NOT_BYPASS_FRONT_GPI_3"},
    {"Pulse Generator 0", 0, "PULSEGEN0"},
    {"Pulse Generator 1", 1, "PULSEGEN1"},
    {"Pulse Generator 2", 2, "PULSEGEN2"},
    {"Pulse Generator 3", 3, "PULSEGEN3"},
    {"Not Pulse Generator 0", 6, "NOT_PULSEGEN0"},
    {"Not Pulse Generator 1", 7, "NOT_PULSEGEN1"},
    {"Not Pulse Generator 2", 8, "NOT_PULSEGEN2"},
    {"Not Pulse Generator 3", 9, "NOT_PULSEGEN3"},
};
// Pulse generators
const EnumEntryRecord kPulseGeneratorsRecords[] = {
    {"Pulse Generator 0", 0, "PULSEGEN0"},
    {"Pulse Generator 1", 1, "PULSEGEN1"},
    {"Pulse Generator 2", 2, "PULSEGEN2"},
    {"Pulse Generator 3", 3, "PULSEGEN3"},
};

}  // namespace

// Counts a list's entries with sizeof on the array itself, e.g. kPowerOverCXPStatesRecords gives
// 9. It must be handed the array, not a pointer to it, or the count becomes pointer size over
// record size.
#define GRABMONO_ENTRIES(records) \
  { records, sizeof records / sizeof records[0] }
const EnumEntryArray kYesNoEntries = GRABMONO_ENTRIES(kYesNoRecords);
const EnumEntryArray kPowerEntries = GRABMONO_ENTRIES(kPowerRecords);
// Nine states whose values are single bits from 1 to 256, so each entry occupies its own bit.
const EnumEntryArray kPowerOverCXPStatesEntries = GRABMONO_ENTRIES(kPowerOverCXPStatesRecords);
// A single entry: the only value offered is Apply (1).
const EnumEntryArray kApplyEntries = GRABMONO_ENTRIES(kApplyRecords);
// Five formats with values 257 to 261 in entry order.
const EnumEntryArray kPixelFormatsEntries = GRABMONO_ENTRIES(kPixelFormatsRecords);
const EnumEntryArray kTriggerPacketModesEntries = GRABMONO_ENTRIES(kTriggerPacketModesRecords);
const EnumEntryArray kOnOffEntries = GRABMONO_ENTRIES(kOnOffRecords);
const EnumEntryArray kLineFrameEntries = GRABMONO_ENTRIES(kLineFrameRecords);
// Values 3, 21, 22, 23 and 1 are not in bit-depth order; they are the same codes that
// DesignDiscovery's input format table gives FG_GRAY to FG_GRAY16.
const EnumEntryArray kGrayFormatsEntries = GRABMONO_ENTRIES(kGrayFormatsRecords);
// Entry order is left (1), right (0), custom shift (2), so the first entry is not value 0.
const EnumEntryArray kBitAlignmentsEntries = GRABMONO_ENTRIES(kBitAlignmentsRecords);
const EnumEntryArray kImageSourcesEntries = GRABMONO_ENTRIES(kImageSourcesRecords);
const EnumEntryArray kPatternsEntries = GRABMONO_ENTRIES(kPatternsRecords);
const EnumEntryArray kSpeedModesEntries = GRABMONO_ENTRIES(kSpeedModesRecords);
// Values 0, 8 and 9; the gap between 0 and 8 means a value cannot be taken as an entry index.
const EnumEntryArray kSimulatorTriggerModesEntries =
    GRABMONO_ENTRIES(kSimulatorTriggerModesRecords);
// Values 1, 2 and 4, each one bit.
const EnumEntryArray kAreaTriggerModesEntries = GRABMONO_ENTRIES(kAreaTriggerModesRecords);
const EnumEntryArray kTriggerStatesEntries = GRABMONO_ENTRIES(kTriggerStatesRecords);
// The four front inputs use values 16 to 19, not 0 to 3.
const EnumEntryArray kFrontGPISourcesEntries = GRABMONO_ENTRIES(kFrontGPISourcesRecords);
// Low Active is 1 and High Active 0, the reverse of entry order.
const EnumEntryArray kPolaritiesEntries = GRABMONO_ENTRIES(kPolaritiesRecords);
const EnumEntryArray kBusyFlagsEntries = GRABMONO_ENTRIES(kBusyFlagsRecords);
// Twenty-six sources in non-ascending value order, e.g. Vcc (5) first and Pulse Generator 0 (0)
// near the end. Its four Pulse Generator entries share label, value and name with
// kPulseGeneratorsEntries, so a search by name across all lists finds the same value in either.
const EnumEntryArray kOutputSourcesEntries = GRABMONO_ENTRIES(kOutputSourcesRecords);
// Four entries, values 0 to 3, each identical to the matching entry of kOutputSourcesEntries.
const EnumEntryArray kPulseGeneratorsEntries = GRABMONO_ENTRIES(kPulseGeneratorsRecords);
#undef GRABMONO_ENTRIES

// Holds the 21 lists declared above, each once, in declaration order. A new enumeration list must
// be added here too, or searches across all lists will miss it.
const EnumEntryArray* const kAllEnumEntryArrays[] = {
    &kYesNoEntries,
    &kPowerEntries,
    &kPowerOverCXPStatesEntries,
    &kApplyEntries,
    &kPixelFormatsEntries,
    &kTriggerPacketModesEntries,
    &kOnOffEntries,
    &kLineFrameEntries,
    &kGrayFormatsEntries,
    &kBitAlignmentsEntries,
    &kImageSourcesEntries,
    &kPatternsEntries,
    &kSpeedModesEntries,
    &kSimulatorTriggerModesEntries,
    &kAreaTriggerModesEntries,
    &kTriggerStatesEntries,
    &kFrontGPISourcesEntries,
    &kPolaritiesEntries,
    &kBusyFlagsEntries,
    &kOutputSourcesEntries,
    &kPulseGeneratorsEntries,
};
// Exported as a variable because the header declares the array without a bound, so other files
// cannot apply sizeof to it; here it yields 21.
const std::size_t kAllEnumEntryArrayCount =
    sizeof kAllEnumEntryArrays / sizeof kAllEnumEntryArrays[0];

}  // namespace vexa::wrapper
