// Name tables of the board and camera property exports: each entry couples an exact,
// case-sensitive property name with the use of its argument and its accessor. Names are
// compared in table order; the first equal name decides.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace vexa::genicam::capi {

// The type reported for a name that is not in the table (or a null camera).
inline constexpr uint32_t kPropertyTypeUnknown = 0xFFFFFFFF;

// How a property uses the property-argument pointer.
enum class PropertyArgument {
  kNone,      // not read
  kRequired,  // null gives -1991
  kOptional,  // the accessor decides what null means
};

template <typename Accessor>
struct PropertyEntry {
  const char* name;
  PropertyArgument argument;
  Accessor access;
};

// The first entry named name, or null.
template <typename Entry, std::size_t N>
const Entry* FindProperty(const Entry (&table)[N], const char* name) {
  for (const Entry& entry : table) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

// The names of a table, in its order, joined by ", " (for a record of a name not in it).
template <typename Entry, std::size_t N>
std::string PropertyNames(const Entry (&table)[N]) {
  std::string names;
  for (const Entry& entry : table) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

}  // namespace vexa::genicam::capi
