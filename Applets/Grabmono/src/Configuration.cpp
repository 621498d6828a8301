// The applet's parameters in its configuration files: the keys written under "[Port A]", and a
// load in two passes: the values stored as cached values, then handed to their setters. A file
// that does not fit leaves the cached values as they were before the load.
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "SdkParameters.h"
#include "grabmono/config/ConfigFileParser.h"

namespace vexa::wrapper {
namespace {

using grabmono::Fg_ConfigFileParser;
using templates::platform::CriticalSectionGuard;

constexpr std::int32_t kUInt32Type = 2;
constexpr std::int32_t kDoubleType = 5;
constexpr std::int32_t kTextType = 6;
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

// The key's value in the section of port 0, of the key's kind; none when it is missing.
std::optional<ConfigurationValue> ReadValue(Fg_ConfigFileParser& parser,
                                            const ConfigurationKey& key) {
  switch (key.kind) {
    case ConfigValueKind::Integer: {
      std::int32_t value = 0;
      if (parser.parseIntKey(kPort, key.name, value) != 0) return std::nullopt;
      return value;
    }
    case ConfigValueKind::Floating: {
      double value = 0;
      if (parser.parseDoubleKey(kPort, key.name, value) != 0) return std::nullopt;
      return value;
    }
    case ConfigValueKind::Text: {
      std::string value;
      if (parser.parseKey(kPort, key.name, value) != 0) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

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
  }
  return CachedValue(key.cached(cache_));
}

// Every value is read before the first setter runs, so a key missing from the file leaves
// everything as it was. A value that its setter refuses or cannot write puts the cached value
// from before the load back at once (the setters after it check against that one); the other
// values are still applied and the load answers false at the end. A load that answers false
// is one change that is put back whole: the cached values, the design's operators and the
// information nodes are as they were before it.
bool FgFkWrapperImpl::readConfiguration(Fg_ConfigFileParser& parser) {
  CriticalSectionGuard guard(&parameterLock_);
  ParameterChange load(*this);
  ConfigurationSnapshot saved{cache_, simulatorWidth_, simulatorCurrentFrameRate_};

  for (const ConfigurationKey& key : kConfigurationKeys) {
    if ((key.load & kStoredOnLoad) == 0) continue;
    const std::optional<ConfigurationValue> value = ReadValue(parser, key);
    if (!value) {
      cache_ = saved.cache;
      return false;
    }
    StoreCached(key.cached(cache_), *value);
  }

  std::vector<std::pair<const ConfigurationKey*, ConfigurationValue>> applied;
  for (const ConfigurationKey& key : kConfigurationKeys) {
    if ((key.load & kAppliedOnLoad) == 0) continue;
    std::optional<ConfigurationValue> value = ReadValue(parser, key);
    if (!value) {
      cache_ = saved.cache;
      return false;
    }
    applied.emplace_back(&key, std::move(*value));
  }

  bool everyValueApplied = true;
  for (const auto& [key, value] : applied) {
    if (applyConfigurationValue(*key, value)) continue;
    restoreConfigurationValues(*key, saved);
    everyValueApplied = false;
  }
  if (everyValueApplied) load.keep();
  return everyValueApplied;
}

// The select-mode setter applies the simulator's applied width and current frame rate: for a
// load they become the requested ones that the file holds.
bool FgFkWrapperImpl::applyConfigurationValue(const ConfigurationKey& key,
                                              const ConfigurationValue& value) {
  if (std::strcmp(key.name, kSimulatorSelectModeKey) == 0) {
    if (!simulatorRequestsFit()) return false;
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
    return callSdkSetter(SdkIdOf(key), setterValue, true);
  } catch (std::int32_t) {
    return false;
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
