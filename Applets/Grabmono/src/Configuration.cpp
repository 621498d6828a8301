// The applet's parameters in its configuration files: the keys written under "[Port A]", and a
// load that reads and checks every value of the file first, then, under the parameter lock,
// stores them as cached values and hands them to their setters. A file that does not fit
// changes nothing.
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "SdkParameters.h"
#include "SetterPattern.h"
#include "TriggerSystem.h"
#include "grabmono/config/ConfigFileParser.h"

namespace vexa::wrapper {
namespace {

using grabmono::Fg_ConfigFileParser;
using templates::platform::CriticalSectionGuard;

constexpr std::int32_t kPort = 0;
constexpr std::size_t kTextCapacity = 1024;
constexpr std::uint32_t kSimulatorMaxLine = 131072;

std::int32_t SdkIdOf(const ConfigurationKey& key) {
  const SdkParameter* parameter = FindSdkParameter(key.name);
  if (parameter == nullptr) throw kInvalidArgument;
  return parameter->id;
}

ConfigurationValue CachedValue(const CacheSlot& slot) {
  return std::visit(
      [](auto* cached) -> ConfigurationValue {
        if constexpr (std::is_same_v<decltype(cached), std::uint32_t*>) {
          return static_cast<std::int32_t>(*cached);
        } else {
          return *cached;
        }
      },
      slot);
}

void StoreCached(const CacheSlot& slot, const ConfigurationValue& value) {
  std::visit(
      [](auto* cached, const auto& given) {
        using Cached = std::remove_pointer_t<decltype(cached)>;
        using Given = std::decay_t<decltype(given)>;
        if constexpr (std::is_same_v<Cached, std::uint32_t> &&
                      std::is_same_v<Given, std::int32_t>) {
          *cached = static_cast<std::uint32_t>(given);
        } else if constexpr (std::is_same_v<Cached, Given>) {
          *cached = given;
        }
      },
      slot, value);
}

void RestoreCached(const ConfigurationKey& key, SdkParameterCache& cache,
                   SdkParameterCache& saved) {
  StoreCached(key.cached(cache), CachedValue(key.cached(saved)));
}

// A value of the file as a load takes it: the value, its line and its text in the file.
struct FileValue {
  ConfigurationValue value;
  std::size_t line;
  std::string text;
};

// The value of a key as a load takes it, or none when the file does not hold it in the key's
// form: the file is then refused for that reason. Integers are values of the applet's unsigned
// parameters, none of which takes 2^31 or more, so a save never writes a negative one; a negative
// number would only reach a setter wrapped around to a large value. Floating values are finite.
std::optional<FileValue> LoadedValue(Fg_ConfigFileParser& parser, const ConfigurationKey& key,
                                     const Fg_ConfigFileParser::KeyLookup& lookup) {
  if (lookup.status != 0) {
    parser.refuse(0,
                  parser.whyMissing(Fg_ConfigFileParser::portSectionName(kPort).c_str(), lookup));
    return std::nullopt;
  }
  const auto refuse = [&](const char* what) {
    parser.refuse(lookup.line, Fg_ConfigFileParser::quoted(key.name) + " holds " +
                                   Fg_ConfigFileParser::quoted(lookup.value) + ", not " + what);
    return std::nullopt;
  };
  switch (key.kind) {
    case ConfigValueKind::Integer: {
      std::int32_t value = 0;
      if (Fg_ConfigFileParser::parseIntValue(lookup.value, value) != 0 || value < 0) {
        return refuse("a whole number from 0 to 2147483647");
      }
      return FileValue{value, lookup.line, lookup.value};
    }
    case ConfigValueKind::Floating: {
      double value = 0;
      if (Fg_ConfigFileParser::parseDoubleValue(lookup.value, value) != 0 ||
          !std::isfinite(value)) {
        return refuse("a finite number");
      }
      return FileValue{value, lookup.line, lookup.value};
    }
    case ConfigValueKind::Text:
      return FileValue{lookup.value, lookup.line, lookup.value};
  }
  return std::nullopt;
}

// The values of a file by the index of their key; none for keys that loads do not read.
using FileValues = std::array<std::optional<FileValue>, kConfigurationKeyCount>;

// Every key that a load reads, found in one pass over the file; none when a key is missing or a
// value does not fit its key (the file is then refused for the first such key).
std::optional<FileValues> ReadFileValues(Fg_ConfigFileParser& parser) {
  std::vector<Fg_ConfigFileParser::KeyLookup> lookups(kConfigurationKeyCount);
  for (std::size_t i = 0; i < kConfigurationKeyCount; ++i) {
    if (kConfigurationKeys[i].load != 0) lookups[i].key = kConfigurationKeys[i].name;
  }
  parser.parseKeys(kPort, lookups);
  FileValues values;
  for (std::size_t i = 0; i < kConfigurationKeyCount; ++i) {
    if (kConfigurationKeys[i].load == 0) continue;
    values[i] = LoadedValue(parser, kConfigurationKeys[i], lookups[i]);
    if (!values[i]) return std::nullopt;
  }
  return values;
}

// What a save writes for a key whose read fails: its cached value, which a load takes back. The
// debounce's cached value starts at 1.0, above what its setter takes, and stays there until the
// first set; the design then still holds its own start value of one step, which is written.
ConfigurationValue SaveFallback(const ConfigurationKey& key, SdkParameterCache& cache) {
  const CacheSlot slot = key.cached(cache);
  const auto* debounce = std::get_if<double*>(&slot);
  if (debounce != nullptr && *debounce == &cache.triggerInDebounce &&
      !(cache.triggerInDebounce >= kShortestDebounce &&
        cache.triggerInDebounce <= kLongestDebounce)) {
    return kShortestDebounce;
  }
  return CachedValue(slot);
}

// Sets a flag for the life of the scope.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& flag_;
};

void WriteValue(Fg_ConfigFileParser& parser, const char* name, const ConfigurationValue& value) {
  std::visit(
      [&](const auto& given) {
        using Given = std::decay_t<decltype(given)>;
        if constexpr (std::is_same_v<Given, std::int32_t>) {
          parser.writeConfigFileIntKey(name, given);
        } else if constexpr (std::is_same_v<Given, double>) {
          parser.wrtiteConfigFileDoubleKey(name, given);
        } else {
          parser.writeConfigFile(name, given.c_str());
        }
      },
      value);
}

}  // namespace

// The cached values and the two simulator values that the select-mode setter applies.
struct FgFkWrapperImpl::ConfigurationSnapshot {
  SdkParameterCache cache;
  std::uint32_t simulatorWidth;
  double simulatorCurrentFrameRate;
};

// Gets and sets on other threads change the same cached values: the lock is held throughout.
void FgFkWrapperImpl::writeConfiguration(Fg_ConfigFileParser& parser) {
  CriticalSectionGuard guard(&parameterLock_);
  parser.writePortSection(kPort);
  for (const ConfigurationKey& key : kConfigurationKeys) {
    if (const std::optional<ConfigurationValue> value = configurationValueToSave(key)) {
      WriteValue(parser, key.name, *value);
    }
  }
}

// A key that loads read back gets its cached value when its read fails, so the file still loads.
std::optional<ConfigurationValue> FgFkWrapperImpl::configurationValueToSave(
    const ConfigurationKey& key) {
  if (key.source == ConfigValueSource::Read) {
    try {
      const std::int32_t id = SdkIdOf(key);
      switch (key.kind) {
        case ConfigValueKind::Integer: {
          std::uint32_t value = 0;
          getSdkParameter(id, &value, 0, kUInt32Type);
          return static_cast<std::int32_t>(value);
        }
        case ConfigValueKind::Floating: {
          double value = 0;
          getSdkParameter(id, &value, 0, kDoubleType);
          return value;
        }
        case ConfigValueKind::Text: {
          char text[kTextCapacity] = {};
          getSdkParameter(id, text, 0, kTextType);
          text[kTextCapacity - 1] = '\0';
          return std::string(text);
        }
      }
    } catch (std::int32_t) {
    }
    if (key.cached == nullptr) return std::nullopt;
    return SaveFallback(key, cache_);
  }
  return CachedValue(key.cached(cache_));
}

// Every value is read from the file and checked before the parameter lock is taken, so a file
// that lacks a key or holds a value unfit for its key changes nothing, and gets and sets on
// other threads never wait for the file. A value that its setter refuses or cannot write puts
// the cached value from before the load back at once (the setters after it check against that
// one); the other values are still applied and the load answers false at the end. A load that
// answers false is then put back whole, like a failed setter: the cached values, the design's
// operators and the information nodes are as they were before it. The trigger timing checks
// take the file's delays and widths, not the ones the design still holds, so a file that fits
// in itself loads whatever the board held before.
bool FgFkWrapperImpl::readConfiguration(Fg_ConfigFileParser& parser) {
  const std::optional<FileValues> file = ReadFileValues(parser);
  if (!file) return false;

  CriticalSectionGuard guard(&parameterLock_);
  ParameterChange load(*this);
  ConfigurationSnapshot saved{cache_, simulatorWidth_, simulatorCurrentFrameRate_};
  for (std::size_t i = 0; i < kConfigurationKeyCount; ++i) {
    const ConfigurationKey& key = kConfigurationKeys[i];
    if ((key.load & kStoredOnLoad) != 0) StoreCached(key.cached(cache_), (*file)[i]->value);
  }

  const ScopedFlag timingFromFile(pulseTimingFromCache_);
  bool everyValueApplied = true;
  for (std::size_t i = 0; i < kConfigurationKeyCount; ++i) {
    const ConfigurationKey& key = kConfigurationKeys[i];
    if ((key.load & kAppliedOnLoad) == 0) continue;
    const FileValue& value = *(*file)[i];
    const std::int32_t refused = applyConfigurationValue(key, value.value);
    if (refused == 0) continue;
    parser.refuse(value.line, "the applet refuses " + Fg_ConfigFileParser::quoted(key.name) +
                                  " = " + Fg_ConfigFileParser::quoted(value.text) + " (error " +
                                  std::to_string(refused) + ")");
    restoreConfigurationValues(key, saved);
    everyValueApplied = false;
  }
  if (everyValueApplied) load.keep();
  return everyValueApplied;
}

// The select-mode setter applies the simulator's applied width and current frame rate: for a
// load they become the requested ones that the file holds.
std::int32_t FgFkWrapperImpl::applyConfigurationValue(const ConfigurationKey& key,
                                                      const ConfigurationValue& value) {
  if (std::strcmp(key.name, kSimulatorSelectModeKey) == 0) {
    if (!simulatorRequestsFit()) return kValueRefused;
    simulatorWidth_ = cache_.simulatorWidth;
    simulatorCurrentFrameRate_ = cache_.simulatorFrameRate;
  }
  const SdkSetterValue setterValue = std::visit(
      [](const auto& given) -> SdkSetterValue {
        using Given = std::decay_t<decltype(given)>;
        if constexpr (std::is_same_v<Given, std::int32_t>) {
          return static_cast<std::uint32_t>(given);
        } else if constexpr (std::is_same_v<Given, double>) {
          return given;
        } else {
          return given.c_str();
        }
      },
      value);
  try {
    return callSdkSetter(SdkIdOf(key), setterValue, true) ? 0 : kInvalidArgument;
  } catch (std::int32_t code) {
    return code;
  }
}

void FgFkWrapperImpl::restoreConfigurationValues(const ConfigurationKey& key,
                                                 ConfigurationSnapshot& saved) {
  RestoreCached(key, cache_, saved.cache);
  if (std::strcmp(key.name, kSimulatorSelectModeKey) != 0) return;
  for (const ConfigurationKey& stored : kConfigurationKeys) {
    if (stored.load == kStoredOnLoad) RestoreCached(stored, cache_, saved.cache);
  }
  simulatorWidth_ = saved.simulatorWidth;
  simulatorCurrentFrameRate_ = saved.simulatorCurrentFrameRate;
}

bool FgFkWrapperImpl::simulatorRequestsFit() const {
  return cache_.simulatorWidth != 0 && cache_.simulatorWidth <= kSimulatorMaxLine &&
         cache_.simulatorLineGap <= kSimulatorMaxLine && cache_.simulatorHeight != 0;
}

}  // namespace vexa::wrapper
