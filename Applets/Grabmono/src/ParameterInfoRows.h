#pragma once

#include <cstddef>
#include <cstdint>

#include "EnumEntryRecords.h"

namespace vexa::wrapper {

// What a row of the fixed parameter-information tree makes.
enum class InfoRowKind {
  kCategory,
  kUInt32,
  kUInt64,
  kDouble,
  kDoubleArray,
  kEnumeration,
  kString
};

// One category or parameter node of the applet's fixed tree. depth 0 is a root; a row of depth
// d > 0 hangs below the nearest earlier category row of depth d - 1.
struct ParameterInfoRow {
  std::int32_t depth = 0;
  InfoRowKind kind = InfoRowKind::kCategory;
  const char* name = nullptr;  // SDK parameter name (its id is the SDK table's); null in categories
  const char* label = nullptr;                        // display text; a category's name
  std::uint64_t intMin = 0, intMax = 0, intStep = 0;  // kUInt32 and kUInt64
  double min = 0, max = 0, step = 0;                  // kDouble; min and max of kDoubleArray
  std::uint32_t count = 0;                            // kDoubleArray
  const EnumEntryArray* entries = nullptr;            // kEnumeration: all records, in order
  const char* text = nullptr;                         // kString
  std::uint32_t access = 0;
  std::uint32_t attribute = 0;
  const char* unit = nullptr;
};

// The fixed tree in creation order: seven roots, their sub-categories and 123 parameters.
extern const ParameterInfoRow kParameterInfoRows[];
extern const std::size_t kParameterInfoRowCount;

}  // namespace vexa::wrapper
