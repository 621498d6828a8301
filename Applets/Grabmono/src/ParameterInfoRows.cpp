/*
 * Defines the fixed table of category and parameter rows that addFixedParameterInfo walks, first
 * to last, to build port 0's tree. The rows only describe nodes and create nothing themselves.
 * Small constexpr builders each set the fields that one kind of row uses and leave the rest at the
 * struct's defaults, so a row's kind decides which of its fields mean anything. The tree's shape
 * comes only from row order and depth: each row hangs below the latest category one level up. A
 * parameter's SDK id is not stored here; it is looked up later from the row's name.
 */
#include "ParameterInfoRows.h"

namespace vexa::wrapper {
namespace {

// The unit microseconds as grabcore displays it: the byte 0xB5 and "s".
constexpr const char* kMicroseconds = "\xB5s";

// Base builder behind every other builder. It value-initializes a row so that the range fields,
// count, entries and text start at zero or null, then sets only the fields every kind shares. The
// kind-specific builders start from its result and add their own fields. Any field a builder does
// not touch keeps that default; for example, a kDouble row keeps intMin, intMax and intStep at 0
// and entries at null.
constexpr ParameterInfoRow Row(std::int32_t depth, InfoRowKind kind, const char* name,
                               const char* label, std::uint32_t access, std::uint32_t attribute,
                               const char* unit) {
  // Empty braces keep every default member initializer of ParameterInfoRow, including kind
  // kCategory, until the assignments below overwrite them.
  ParameterInfoRow row{};
  row.depth = depth;
  row.kind = kind;
  // Category passes nullptr here. That is harmless because addFixedParameterInfo branches on kind
  // before it ever looks a row's name up.
  row.name = name;
  row.label = label;
  row.access = access;
  row.attribute = attribute;
  // The unit pointer is stored, not copied. Every parameter row in the table passes a string
  // literal or kMicroseconds, and category rows pass null, so the pointer stays valid as long as
  // the table does.
  row.unit = unit;
  return row;
}
// A category row carries only its depth and label; access, attribute and unit are zero or null.
// addFixedParameterInfo hands only the label to addCategory. The depth picks the open category
// that becomes its parent, and it also closes every deeper open category.
constexpr ParameterInfoRow Category(std::int32_t depth, const char* label) {
  return Row(depth, InfoRowKind::kCategory, nullptr, label, 0, 0, nullptr);
}
// Shared by UInt32 and UInt64, so both keep their bounds in the 64-bit intMin, intMax and intStep.
// No check is made that min is at most max or that step is non-zero. Rows such as
// FG_APPLET_VERSION pass 0, 0, 0, and those values reach the list as given.
constexpr ParameterInfoRow Integer(InfoRowKind kind, std::int32_t depth, const char* name,
                                   const char* label, std::uint64_t min, std::uint64_t max,
                                   std::uint64_t step, std::uint32_t access,
                                   std::uint32_t attribute, const char* unit) {
  // The range is added after the common fields, and Row never writes the range fields, so only the
  // values given here end up in them.
  ParameterInfoRow row = Row(depth, kind, name, label, access, attribute, unit);
  row.intMin = min;
  row.intMax = max;
  row.intStep = step;
  return row;
}
// Takes 32-bit limits, so widening them into the 64-bit fields is lossless. AddRowParameter's cast
// back to uint32 then returns the same values; for example, 0xFFFFFFFEu for
// FG_TRIGGERIN_DOWNSCALE_PHASE survives the round trip unchanged.
constexpr ParameterInfoRow UInt32(std::int32_t depth, const char* name, const char* label,
                                  std::uint32_t min, std::uint32_t max, std::uint32_t step,
                                  std::uint32_t access, std::uint32_t attribute, const char* unit) {
  // The kind is fixed here, so a row's kind always matches the width its limits were given in.
  return Integer(InfoRowKind::kUInt32, depth, name, label, min, max, step, access, attribute, unit);
}
// Limits go into the 64-bit fields unchanged, and AddRowParameter passes them to addUInt64 without
// a cast. Values above 32 bits, such as 0x1FFFFFFFFFFFFFF for FG_DEBUGWRITEPIXEL, therefore keep
// their full width.
constexpr ParameterInfoRow UInt64(std::int32_t depth, const char* name, const char* label,
                                  std::uint64_t min, std::uint64_t max, std::uint64_t step,
                                  std::uint32_t access, std::uint32_t attribute, const char* unit) {
  return Integer(InfoRowKind::kUInt64, depth, name, label, min, max, step, access, attribute, unit);
}
// Fills min, max and step, the floating-point fields a kDouble row uses, while the integer range
// fields stay 0. A step of 0.0, as the system-monitor rows give, is stored and passed on as it is.
constexpr ParameterInfoRow Double(std::int32_t depth, const char* name, const char* label,
                                  double min, double max, double step, std::uint32_t access,
                                  std::uint32_t attribute, const char* unit) {
  ParameterInfoRow row = Row(depth, InfoRowKind::kDouble, name, label, access, attribute, unit);
  row.min = min;
  row.max = max;
  row.step = step;
  return row;
}
// An array row reuses min and max as the bounds of each element and adds count, its number of
// elements. The step is never set and stays 0, and AddRowParameter never reads it for this kind.
constexpr ParameterInfoRow DoubleArray(std::int32_t depth, const char* name, const char* label,
                                       std::uint32_t count, double min, double max,
                                       std::uint32_t access, std::uint32_t attribute,
                                       const char* unit) {
  ParameterInfoRow row =
      Row(depth, InfoRowKind::kDoubleArray, name, label, access, attribute, unit);
  // Every DoubleArray row in the table passes a count of 1.
  row.count = count;
  row.min = min;
  row.max = max;
  return row;
}
// Stores a pointer to the entry array instead of copying its records, so that array must outlive
// every use of the row. The entry count is read from the array later, when AddRowParameter creates
// the node and SetEntries fills it.
constexpr ParameterInfoRow Enumeration(std::int32_t depth, const char* name, const char* label,
                                       const EnumEntryArray& entries, std::uint32_t access,
                                       std::uint32_t attribute, const char* unit) {
  ParameterInfoRow row =
      Row(depth, InfoRowKind::kEnumeration, name, label, access, attribute, unit);
  // Taking the address of a reference parameter yields the caller's array itself. Rows that pass
  // the same array, such as every kApplyEntries row, therefore share one set of records.
  row.entries = &entries;
  return row;
}
// text is kept as a pointer and handed unchanged to addString. Some rows give an empty text and
// others a pattern such as "*.mcf" or "*.kel".
constexpr ParameterInfoRow String(std::int32_t depth, const char* name, const char* label,
                                  const char* text, std::uint32_t access, std::uint32_t attribute,
                                  const char* unit) {
  // Only text is added on top of the common fields; the range fields, count and entries stay at
  // their defaults.
  ParameterInfoRow row = Row(depth, InfoRowKind::kString, name, label, access, attribute, unit);
  row.text = text;
  return row;
}

}  // namespace

// The float ranges are the stored doubles in their shortest decimal forms.
const ParameterInfoRow kParameterInfoRows[] = {
    Category(0, "CoaXPress"),
    Enumeration(1, "FG_PIXELFORMAT", "Pixel Format", kPixelFormatsEntries, 7, 1, ""),
    Enumeration(1, "FG_CXP_TRIGGER_PACKET_MODE", "CXP Trigger Packet Mode",
                kTriggerPacketModesEntries, 7, 1, ""),
    UInt32(1, "FG_CXP_STATUS", "CXP Status", 0, 255, 1, 1, 1, ""),
    UInt32(1, "FG_TRIGGER_EVENT_COUNT", "Trigger Event Count", 0, 1048575, 1, 1, 1, ""),
    UInt32(1, "FG_TRIGGER_ACKNOWLEDGEMENT_COUNT", "Trigger Ackknowledgement Count", 0, 1048575, 1,
           1, 1, ""),
    UInt32(1, "FG_TRIGGER_WAVE_VIOLATION", "Trigger Wave Violation", 0, 1048575, 1, 1, 1, ""),
    Category(0, "ROI"),
    UInt32(1, "FG_WIDTH", "Width", 8, 65536, 8, 3, 2, "pixel"),
    UInt32(1, "FG_HEIGHT", "Height", 1, 65535, 1, 3, 2, "pixel"),
    UInt32(1, "FG_XOFFSET", "XOffset", 0, 65528, 8, 3, 2, "pixel"),
    UInt32(1, "FG_YOFFSET", "YOffset", 0, 65534, 1, 3, 2, "pixel"),
    Category(0, "Synchronisation"),
    Category(1, "Trigger Input"),
    Category(2, "External"),
    Double(3, "FG_TRIGGERIN_DEBOUNCE", "Input Debounce", 0.009600000000000001, 0.6048000000000001,
           0.009600000000000001, 7, 1, kMicroseconds),
    UInt32(3, "FG_GPI", "Digital Input at GPI", 0, 255, 1, 1, 1, ""),
    UInt32(3, "FG_FRONT_GPI", "Digital Input at Front GPI", 0, 15, 1, 1, 1, ""),
    Enumeration(3, "FG_TRIGGERIN_SRC", "Source", kFrontGPISourcesEntries, 7, 1, ""),
    Enumeration(3, "FG_TRIGGERIN_POLARITY", "Polarity", kPolaritiesEntries, 7, 1, ""),
    UInt32(3, "FG_TRIGGERIN_DOWNSCALE", "Input Downscale", 1, 2147483647, 1, 7, 2, ""),
    UInt32(3, "FG_TRIGGERIN_DOWNSCALE_PHASE", "Downscale Phase", 0, 0xFFFFFFFEu, 1, 7, 2, ""),
    Category(2, "Software Trigger"),
    UInt32(3, "FG_SENDSOFTWARETRIGGER", "Send Pulses", 1, 1, 1, 7, 2, "pulses"),
    Enumeration(3, "FG_SOFTWARETRIGGER_IS_BUSY", "Software Trigger Busy", kBusyFlagsEntries, 1, 1,
                ""),
    UInt32(3, "FG_SOFTWARETRIGGER_QUEUE_FILLLEVEL", "Software Trigger Queue Filllevel", 0, 2040, 1,
           1, 2, "pulses"),
    Category(2, "Statistics"),
    Enumeration(3, "FG_TRIGGERIN_STATS_SOURCE", "Statistics Source", kFrontGPISourcesEntries, 7, 1,
                ""),
    Enumeration(3, "FG_TRIGGERIN_STATS_POLARITY", "Statistics Polarity", kPolaritiesEntries, 7, 1,
                ""),
    UInt32(3, "FG_TRIGGERIN_STATS_PULSECOUNT", "Input Pulses", 0, 65535, 1, 1, 1, "pulses"),
    Enumeration(3, "FG_TRIGGERIN_STATS_PULSECOUNT_CLEAR", "Clear Pulse Count", kApplyEntries, 7, 1,
                ""),
    Double(3, "FG_TRIGGERIN_STATS_FREQUENCY", "Current Frequency", 0.0, 312500000.0,
           2.220446049250313e-16, 1, 1, "Hz"),
    Double(3, "FG_TRIGGERIN_STATS_MINFREQUENCY", "Minimum Frequency", 0.0, 312500000.0,
           2.220446049250313e-16, 1, 1, "Hz"),
    Double(3, "FG_TRIGGERIN_STATS_MAXFREQUENCY", "Maximum Frequency", 0.0, 312500000.0,
           2.220446049250313e-16, 1, 1, "Hz"),
    Enumeration(3, "FG_TRIGGERIN_STATS_MINMAXFREQUENCY_CLEAR", "Clear MinMax Frequency",
                kApplyEntries, 7, 1, ""),
    Category(1, "Sequencer"),
    UInt32(2, "FG_TRIGGER_MULTIPLY_PULSES", "Upscale Trigger Pulses", 1, 65535, 1, 7, 1, ""),
    Category(1, "Queue"),
    Enumeration(2, "FG_TRIGGERQUEUE_MODE", "Queue Mode", kOnOffEntries, 7, 1, ""),
    UInt32(2, "FG_TRIGGERQUEUE_FILLLEVEL", "Filllevel", 0, 2040, 1, 1, 1, "pulses"),
    Category(1, "Pulse Form Generator 0"),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE", "Downscale", 1, 7, 1, 7, 2, ""),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN0_DOWNSCALE_PHASE", "Phase", 0, 6, 1, 7, 2, ""),
    Double(2, "FG_TRIGGER_PULSEFORMGEN0_DELAY", "Delay", 0.0, 34000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Double(2, "FG_TRIGGER_PULSEFORMGEN0_WIDTH", "Signal Width", 1.0, 68000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Category(1, "Pulse Form Generator 1"),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE", "Downscale", 1, 7, 1, 7, 2, ""),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN1_DOWNSCALE_PHASE", "Phase", 0, 6, 1, 7, 2, ""),
    Double(2, "FG_TRIGGER_PULSEFORMGEN1_DELAY", "Delay", 0.0, 34000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Double(2, "FG_TRIGGER_PULSEFORMGEN1_WIDTH", "Signal Width", 1.0, 68000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Category(1, "Pulse Form Generator 2"),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE", "Downscale", 1, 7, 1, 7, 2, ""),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN2_DOWNSCALE_PHASE", "Phase", 0, 6, 1, 7, 2, ""),
    Double(2, "FG_TRIGGER_PULSEFORMGEN2_DELAY", "Delay", 0.0, 34000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Double(2, "FG_TRIGGER_PULSEFORMGEN2_WIDTH", "Signal Width", 1.0, 68000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Category(1, "Pulse Form Generator 3"),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE", "Downscale", 1, 7, 1, 7, 2, ""),
    UInt32(2, "FG_TRIGGER_PULSEFORMGEN3_DOWNSCALE_PHASE", "Phase", 0, 6, 1, 7, 2, ""),
    Double(2, "FG_TRIGGER_PULSEFORMGEN3_DELAY", "Delay", 0.0, 34000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Double(2, "FG_TRIGGER_PULSEFORMGEN3_WIDTH", "Signal Width", 1.0, 68000000.0, 0.0032, 7, 1,
           kMicroseconds),
    Category(1, "Camera Out Signal Mapping"),
    Enumeration(2, "FG_TRIGGERCAMERA_OUT_SELECT", "Camera Trigger Out Mapping",
                kOutputSourcesEntries, 7, 1, ""),
    Category(1, "Digital Output"),
    Category(2, "Statistics"),
    Enumeration(3, "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS", "Trigger Exceeded Period Limits",
                kYesNoEntries, 1, 1, ""),
    Enumeration(3, "FG_TRIGGER_EXCEEDED_PERIOD_LIMITS_CLEAR",
                "Clear Exceeded Period Limits Register", kApplyEntries, 7, 1, ""),
    Enumeration(3, "FG_TRIGGEROUT_STATS_SOURCE", "Source", kPulseGeneratorsEntries, 7, 1, ""),
    UInt32(3, "FG_TRIGGEROUT_STATS_PULSECOUNT", "Pulse Count", 0, 65535, 1, 1, 1, "pulses"),
    Enumeration(3, "FG_TRIGGEROUT_STATS_PULSECOUNT_CLEAR", "Clear pulse counter", kApplyEntries, 7,
                1, ""),
    Enumeration(3, "FG_MISSING_CAMERA_FRAME_RESPONSE", "Missing Camera Frame Response",
                kYesNoEntries, 1, 1, ""),
    Enumeration(3, "FG_MISSING_CAMERA_FRAME_RESPONSE_CLEAR", "Clear Frame Response Register",
                kApplyEntries, 7, 1, ""),
    Enumeration(2, "FG_TRIGGEROUT_SELECT_FRONT_GPO_0", "Output Front GPO 0", kOutputSourcesEntries,
                7, 1, ""),
    Enumeration(2, "FG_TRIGGEROUT_SELECT_FRONT_GPO_1", "Output Front GPO 1", kOutputSourcesEntries,
                7, 1, ""),
    Enumeration(1, "FG_AREATRIGGERMODE", "Area Trigger Mode", kAreaTriggerModesEntries, 7, 1, ""),
    Enumeration(1, "FG_TRIGGERSTATE", "Trigger State", kTriggerStatesEntries, 7, 1, ""),
    Double(1, "FG_TRIGGER_FRAMESPERSECOND", "Frames/Sec", 0.07275957614183425, 31249999.999999996,
           2.220446049250313e-16, 7, 2, "Hz"),
    Category(0, "BufferStatus"),
    UInt32(1, "FG_FILLLEVEL", "Buffer fill level", 0, 100, 1, 1, 1, "%"),
    UInt32(1, "FG_OVERFLOW", "Buffer overflow", 0, 1, 1, 1, 1, ""),
    Category(0, "Output Format"),
    Enumeration(1, "FG_FORMAT", "Output Format", kGrayFormatsEntries, 3, 1, ""),
    Enumeration(1, "FG_BITALIGNMENT", "Alignment", kBitAlignmentsEntries, 7, 1, ""),
    UInt32(1, "FG_PIXELDEPTH", "Pixel Depth", 0, 128, 1, 1, 1, "bit"),
    UInt32(1, "FG_CUSTOM_BIT_SHIFT_RIGHT", "Bit Shift Right", 0, 15, 1, 7, 2, "bit"),
    Category(0, "Camera Simulator"),
    Enumeration(1, "FG_CAMERASIMULATOR_ENABLE", "Image Source", kImageSourcesEntries, 7, 1, ""),
    UInt32(1, "FG_CAMERASIMULATOR_WIDTH", "Width", 1, 131072, 1, 7, 2, "pixel"),
    UInt32(1, "FG_CAMERASIMULATOR_LINE_GAP", "Line Gap", 0, 131072, 1, 7, 2, "pixel"),
    UInt32(1, "FG_CAMERASIMULATOR_HEIGHT", "Height", 1, 65536, 1, 7, 2, "pixel"),
    UInt32(1, "FG_CAMERASIMULATOR_FRAME_GAP", "Frame Gap", 0, 65536, 1, 7, 2, "pixel"),
    Enumeration(1, "FG_CAMERASIMULATOR_PATTERN", "Pattern", kPatternsEntries, 7, 1, ""),
    UInt32(1, "FG_CAMERASIMULATOR_PATTERN_OFFSET", "Pattern Offset", 0, 255, 1, 7, 2,
           "pixel value"),
    Enumeration(1, "FG_CAMERASIMULATOR_ROLL", "Roll", kOnOffEntries, 7, 1, ""),
    Enumeration(1, "FG_CAMERASIMULATOR_SELECT_MODE", "Speed Mode", kSpeedModesEntries, 7, 1, ""),
    Double(1, "FG_CAMERASIMULATOR_PIXEL_FREQUENCY", "Pixel Frequency", 0.0, 4000.0,
           2.220446049250313e-16, 7, 2, "MHz"),
    Double(1, "FG_CAMERASIMULATOR_LINERATE", "Line Rate", 0.1, 10000000.0, 2.220446049250313e-16, 7,
           2, "Hz"),
    Double(1, "FG_CAMERASIMULATOR_FRAMERATE", "Framerate", 0.1, 10000000.0, 2.220446049250313e-16,
           7, 2, "Hz"),
    Enumeration(1, "FG_CAMERASIMULATOR_TRIGGER_MODE", "Trigger Mode", kSimulatorTriggerModesEntries,
                7, 1, ""),
    UInt32(1, "FG_CAMERASIMULATOR_ACTIVE", "Active Parts", 1, 2000, 1, 1, 1, "pixel"),
    UInt32(1, "FG_CAMERASIMULATOR_PASSIVE", "Passive Parts", 1, 2000, 1, 1, 1, "pixel"),
    Category(0, "Miscellaneous"),
    Category(1, "Debug"),
    Category(2, "Input"),
    Enumeration(3, "FG_DEBUGINENABLE", "Debug Input Mode", kOnOffEntries, 7, 1, ""),
    String(3, "FG_DEBUGFILE", "Debug File", "", 7, 1, ""),
    Enumeration(3, "FG_DEBUGINSERT", "Debug Insert Image", kApplyEntries, 7, 1, ""),
    UInt64(3, "FG_DEBUGWRITEPIXEL", "Debug Write Pixel", 0, 0x1FFFFFFFFFFFFFFull, 1, 7, 2, ""),
    Enumeration(3, "FG_DEBUGWRITEFLAG", "Debug Write Flag", kLineFrameEntries, 7, 1, ""),
    Enumeration(3, "FG_DEBUGREADY", "Debug Write Ready", kYesNoEntries, 1, 1, ""),
    Category(2, "Output"),
    Enumeration(3, "FG_DEBUGOUTENABLE", "Debug Output Mode", kOnOffEntries, 7, 1, ""),
    UInt32(3, "FG_DEBUGOUTXPOS", "Debug Output XPosition", 8, 65536, 1, 1, 1, "pixel"),
    UInt32(3, "FG_DEBUGOUTYPOS", "Debug Output YPosition", 1, 65535, 1, 1, 1, "pixel"),
    UInt32(3, "FG_DEBUGOUTPIXEL", "Debug Output Pixel", 0, 0xFFFFFFFFu, 1, 1, 2, "pixel"),
    Enumeration(2, "FG_CXP_DEBUG_PORT", "CXP debug Port", kYesNoEntries, 7, 1, ""),
    UInt32(2, "FG_DEBUGSOURCE", "Debug Source", 0, 10, 1, 7, 2, ""),
    String(2, "FG_DEBUGSOURCENAME", "Debug Source Name", "", 1, 1, ""),
    String(2, "FG_DEBUGSAVECONFIG", "Debug Save Config", "*.mcf", 7, 1, ""),
    Category(1, "GenTL"),
    String(2, "FG_GENTL_INFO_VERSION", "Version", "", 1, 1, ""),
    String(2, "FG_GENTL_INFO_IGNOREFGFORMAT", "IgnoreFGFormat", "", 1, 1, ""),
    UInt32(1, "FG_TIMEOUT", "Timeout", 2, 2147483646, 1, 7, 1, "seconds"),
    UInt32(1, "FG_APPLET_VERSION", "Applet version", 0, 0, 0, 1, 1, ""),
    UInt32(1, "FG_APPLET_REVISION", "Applet revision", 0, 0, 0, 1, 1, ""),
    String(1, "FG_APPLET_ID", "Applet Id", "", 1, 1, ""),
    String(1, "FG_APPLET_BUILD_TIME", "Build Time", "", 1, 1, ""),
    String(1, "FG_KEL_FILE", "KEL file", "*.kel", 1, 1, ""),
    UInt32(1, "FG_DMASTATUS", "DMA Status", 0, 0, 0, 1, 1, ""),
    UInt32(1, "FG_CAMSTATUS", "Camera Status", 0, 1, 1, 1, 1, ""),
    UInt32(1, "FG_CAMSTATUS_EXTENDED", "Camera Status Extended", 0, 255, 1, 1, 1, ""),
    Double(1, "FG_SYSTEMMONITOR_FPGA_TEMPERATURE", "FGPA Temperature", 0.0, 1000.0, 0.0, 1, 1,
           "Celsius"),
    Double(1, "FG_SYSTEMMONITOR_FPGA_VCC_INT", "FGPA Vcc Int", -1000.0, 1000.0, 0.0, 1, 1, "V"),
    Double(1, "FG_SYSTEMMONITOR_FPGA_VCC_AUX", "FGPA Vcc Aux", -1000.0, 1000.0, 0.0, 1, 1, "V"),
    Double(1, "FG_SYSTEMMONITOR_FPGA_VCC_BRAM", "FGPA Vcc BRAM", -1000.0, 1000.0, 0.0, 1, 1, "V"),
    Double(1, "FG_SYSTEMMONITOR_CURRENT_LINK_SPEED", "Current Link Speed", 0.0, 1000.0, 0.0, 1, 1,
           "GB/s"),
    UInt32(1, "FG_SYSTEMMONITOR_PCIE_TRAINED_PAYLOAD_SIZE", "PCIe Trained Payload Size", 0, 1024, 0,
           1, 1, "byte"),
    UInt32(1, "FG_SYSTEMMONITOR_PCIE_TRAINED_REQUEST_SIZE", "PCIe Trained Request Size", 0, 4096, 0,
           1, 1, "byte"),
    UInt64(1, "FG_SYSTEMMONITOR_FPGA_DNA_LOW", "FPGA DNA Low", 0, 0x1FFFFFFFFFFFFFFull, 0, 1, 1,
           ""),
    UInt32(1, "FG_SYSTEMMONITOR_FPGA_DNA_HIGH", "FPGA DNA High", 0, 0xFFFFFFFFu, 0, 1, 1, ""),
    DoubleArray(1, "FG_SYSTEMMONITOR_CHANNEL_CURRENT", "Channel Current", 1, -100000.0, 100000.0, 1,
                1, "A"),
    DoubleArray(1, "FG_SYSTEMMONITOR_CHANNEL_VOLTAGE", "Channel Voltage", 1, -100000.0, 100000.0, 1,
                1, "V"),
    Enumeration(1, "FG_SYSTEMMONITOR_EXTERNAL_POWER", "External Power", kPowerEntries, 1, 1, ""),
    Enumeration(1, "FG_SYSTEMMONITOR_POWER_OVER_CXP_STATE", "Power Over CXP State",
                kPowerOverCXPStatesEntries, 1, 1, ""),
    UInt32(1, "FG_SYSTEMMONITOR_NOT_IN_TABLE_8B10B_ERROR", "Not In Table Table 8b10b Error", 0,
           16777215, 0, 1, 1, ""),
    UInt32(1, "FG_SYSTEMMONITOR_DISPARITY_8B_10B_ERROR", "Disparity 8b10b Error", 0, 16777215, 0, 1,
           1, ""),
    Enumeration(1, "FG_SYSTEMMONITOR_BYTE_ALIGNMENT_8B_10B_LOCKED", "Byte Alignment 8B 10 B Locked",
                kYesNoEntries, 1, 1, ""),
    Double(1, "FG_SYSTEMMONITOR_PORT_BIT_RATE", "Port Bit Rate", 0.0, 12.5, 0.625, 1, 1, "Gb/s"),
};

// Counts the rows from the array's size, so adding or removing rows in the table changes it with
// no other edit; addFixedParameterInfo loops exactly this many times. The division needs the
// array's full definition in view, which holds only in this file, so the count is defined here
// beside the table.
const std::size_t kParameterInfoRowCount = sizeof kParameterInfoRows / sizeof kParameterInfoRows[0];

}  // namespace vexa::wrapper
