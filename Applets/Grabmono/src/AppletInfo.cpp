// Info: what the applet is, asked by grabcore without an applet object.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "AppletCodes.h"
#include "AppletExportDeclarations.h"
#include "EmbeddedImage.h"
#include "EnumEntryRecords.h"
#include "FgFkWrapper.h"

namespace vexa::wrapper {
namespace {

// Queries answered by a constant result alone.
struct ConstantAnswer {
  std::int32_t query;
  std::int32_t result;
};
// Searched first and in order, so a query found here never reaches the text, indexed or switch
// cases, and its value and text outputs stay untouched.
constexpr ConstantAnswer kConstantAnswers[] = {
    {0x350, 0}, {0x410, 0},       {0x415, 1}, {0x700, 1},    {0x750, 1},
    {0x760, 1}, {0x800, 0x20001}, {0x870, 0}, {0x880, 2915}, {0x890, 0},
    {0xA00, 0}, {0xB00, 1},       {0xC00, 0}, {0xD00, 0},    {0x1200, 1},
};

// Queries answered by a text (result 0).
struct TextAnswer {
  std::int32_t query;
  const char* text;
};
// Each text query points *text at a string literal that lives for the whole program; value is left
// untouched.
constexpr TextAnswer kTextAnswers[] = {
    {0x413, "5e0a9c17-7b42-4d6e-a1f3-2c8d90b4e615"},
    {0x414, "91d4f2a8-0c36-4b7e-8e25-6fa1c3d7b092"},
    {0x1000,
     "Acquisition Applet with support of QDMA7 technology, CoaXPress Gray area scan camera with "
     "1 port (12.5 Gbps) and supported transfer speed of CXP-1 (1.250 Gbps) to CXP-12 (12.500 "
     "Gbps)."},
    {0x1010, "Capturekits:Area"},
    {0x1020,
     "class=standard,family=acquisition,type=single,sensortype=area,color=gray,interface=cxp,"
     "lag=1"},
    {0x1050, "Grabmono"},
    {0x1060, "2.1.1.0"},
    {0x1070, "2.1.1.0.20190819.023339"},
};

// Capability queries that answer only for index 0 (and, where flagsMustBeZero, flags 0).
struct IndexedAnswer {
  std::int32_t query;
  std::int32_t result;
  bool flagsMustBeZero;
};
constexpr IndexedAnswer kIndexedAnswers[] = {
    {0x1210, 1, false}, {0x1220, 1, false}, {0x1230, 0, true},
    {0x1240, 0, true},  {0x1250, 1, false}, {0x1260, 9, false},
};

constexpr std::int32_t kIcon = 0x411;
constexpr std::int32_t kImage = 0x412;
constexpr std::int32_t kZeroWord = 0x900;
constexpr std::int32_t kLastBoardContext = 0x1030;
constexpr std::int32_t kLastImageHandle = 0x1040;
constexpr std::int32_t kEnumValue = 0x1100;

// Writes a full pointer-sized word, so value must have room for a uintptr_t, unlike the four bytes
// the kZeroWord query writes.
void SetValue(void* value, std::uintptr_t number) {
  if (value != nullptr) *static_cast<std::uintptr_t*>(value) = number;
}

void SetValue(void* value, const void* pointer) {
  SetValue(value, reinterpret_cast<std::uintptr_t>(pointer));
}

void SetText(const char** text, const void* bytes) {
  if (text != nullptr) *text = static_cast<const char*>(bytes);
}

// The value of every enumeration entry name of the applet, filled exactly once.
const std::map<std::string, std::int32_t>& EnumValueTable() {
  static std::once_flag filled;
  static std::map<std::string, std::int32_t> table;
  // call_once fills the table once even when the first callers race. A name that appears in
  // several arrays keeps the value from the last array scanned.
  std::call_once(filled, [] {
    for (std::size_t i = 0; i < kAllEnumEntryArrayCount; ++i) {
      const EnumEntryArray& entries = *kAllEnumEntryArrays[i];
      for (std::size_t j = 0; j < entries.count; ++j) {
        table[entries.records[j].name] = static_cast<std::int32_t>(entries.records[j].value);
      }
    }
  });
  return table;
}

std::int32_t EnumValue(const char* name) {
  if (name == nullptr) return kInvalidArgument;
  const auto& table = EnumValueTable();
  const auto entry = table.find(name);
  return entry != table.end() ? entry->second : kInvalidArgument;
}

std::int32_t Answer(std::int32_t query, std::int32_t index, std::uint32_t flags, void* value,
                    const char** text) {
  for (const ConstantAnswer& answer : kConstantAnswers) {
    if (answer.query == query) return answer.result;
  }
  for (const TextAnswer& answer : kTextAnswers) {
    if (answer.query != query) continue;
    SetText(text, answer.text);
    return 0;
  }
  for (const IndexedAnswer& answer : kIndexedAnswers) {
    if (answer.query != query) continue;
    // Example: query 0x1230 at index 0 with flags 1 answers -2070, while 0x1210 ignores flags and
    // answers 1 for index 0 with any flags.
    const bool accepted = index == 0 && (!answer.flagsMustBeZero || flags == 0);
    return accepted ? answer.result : kInvalidArgument;
  }
  switch (query) {
    case kIcon: {
      // The icon is given only for index 0 and flags 0; any other combination stores size 0 and a
      // null text but still answers 0.
      const bool icon = index == 0 && flags == 0;
      SetValue(value, icon ? EmbeddedIconSize() : 0);
      SetText(text, icon ? EmbeddedIconData() : nullptr);
      return 0;
    }
    case kImage:
      // The image ignores index and flags.
      SetValue(value, EmbeddedImageSize());
      SetText(text, EmbeddedImageData());
      return 0;
    case kZeroWord:
      if (value != nullptr) *static_cast<std::int32_t*>(value) = 0;
      return 0;
    case kLastBoardContext:
      // Whatever lastBoardContext answers for null is stored as a pointer-sized number.
      SetValue(value, lastBoardContext(nullptr));
      return 0;
    case kLastImageHandle:
      SetValue(value, lastImageHandle(nullptr));
      return 0;
    case kEnumValue:
      // Here value carries the entry name in, and the answer is the entry's value itself, or -2070
      // for a null or unknown name.
      return EnumValue(static_cast<const char*>(value));
    default:
      return kNotSupported;
  }
}

}  // namespace
}  // namespace vexa::wrapper

int32_t Info(int32_t query, int32_t index, uint32_t flags, void* value, const char** text) {
  try {
    return vexa::wrapper::Answer(query, index, flags, value, text);
  } catch (...) {
    // Only the first enumeration query allocates; no exception leaves the applet.
    return vexa::wrapper::kNotSupported;
  }
}
