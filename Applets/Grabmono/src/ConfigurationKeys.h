// The keys of the applet's configuration files: what a save writes under "[Port A]" and what a
// load reads back, in which order, of which kind and from or into which cached value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "SdkParameterCache.h"

namespace vexa::wrapper {

// How a key's value stands in the file.
enum class ConfigValueKind {
  Integer,   // signed decimal
  Floating,  // "%.*g" with precision 12
  Text,      // between apostrophes
};

// Where a save takes a key's value from.
enum class ConfigValueSource {
  Cached,  // the cached value
  Read,    // what the SDK read of the parameter gives at the save
};

// A value of a configuration file, by kind: Integer, Floating, Text.
using ConfigurationValue = std::variant<std::int32_t, double, std::string>;

// One cached value: a 32-bit integer, a double or a text of the parameter cache.
using CacheSlot = std::variant<std::uint32_t*, double*, std::string*>;

// What a load does with a key, in file order: first it stores the keys marked kStoredOnLoad as
// cached values without touching the design, then it hands the keys marked kAppliedOnLoad to
// their setters.
inline constexpr std::uint8_t kStoredOnLoad = 1;
inline constexpr std::uint8_t kAppliedOnLoad = 2;

struct ConfigurationKey {
  const char* name;  // the SDK parameter's name
  ConfigValueKind kind;
  ConfigValueSource source;
  std::uint8_t load;  // kStoredOnLoad, kAppliedOnLoad, both or neither
  // The cached value that a load stores the key's value into and puts back after a failure,
  // and that a save writes when the read fails; null for keys that loads do not read.
  CacheSlot (*cached)(SdkParameterCache& cache);
};

inline constexpr std::size_t kConfigurationKeyCount = 65;

// The keys a save writes, in file order.
extern const ConfigurationKey kConfigurationKeys[kConfigurationKeyCount];
// The key whose setter applies the stored keys that no setter of their own is handed: the camera
// simulator's requested geometry and rates.
inline constexpr const char* kSimulatorSelectModeKey = "FG_CAMERASIMULATOR_SELECT_MODE";

}  // namespace vexa::wrapper
