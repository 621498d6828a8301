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
  std::int32_t depth;
  InfoRowKind kind;
  const char* name;   // SDK parameter name (its id comes from the SDK table); null in categories
  const char* label;  // display text; a category's name
  std::uint64_t intMin, intMax, intStep;  // kUInt32 and kUInt64
  double min, max, step;                  // kDouble; min and max of kDoubleArray
  std::uint32_t count;                    // kDoubleArray
  const EnumEntryArray* entries;          // kEnumeration: all records, in order
  const char* text;                       // kString
  std::uint32_t access;
  std::uint32_t attribute;
  const char* unit;
};

// The fixed tree in creation order: seven roots, their sub-categories and 123 parameters.
extern const ParameterInfoRow kParameterInfoRows[];
extern const std::size_t kParameterInfoRowCount;

}  // namespace vexa::wrapper
