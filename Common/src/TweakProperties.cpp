/*
 * Resolves a named tweak property to an int, unsigned or bool. It looks the key up in a table of
 * descriptors, then tries the command line, the user config file, the install config file, an
 * environment variable and the table's default, in that order. The table index is built on first
 * use and each config file is loaded once per object, each step under its own recursive mutex. Get
 * makes a new object on every call, so it indexes the table and reads the files anew each time.
 */
#include "vexa/templates/platform/TweakProperties.h"

#include <strings.h>

#include <locale>
#include <sstream>
#include <stdexcept>

#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/KnownFolders.h"

namespace vexa::templates::platform {
namespace {

template <typename Number>
bool ConvertNumber(const std::string& text, Number* out) {
  std::istringstream stream(text);
  stream.imbue(std::locale());
  Number value{};
  stream >> value;
  if (stream.fail() || stream.bad()) return false;
  *out = value;
  return true;
}

bool EqualsIgnoringCase(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (ctype.toupper(left[i]) != ctype.toupper(right[i])) return false;
  }
  return true;
}

}  // namespace

TweakProperties::TweakProperties() : userFile_(true, false), installFile_(true, false) {}

template <>
bool TweakProperties::ConvertValue<int>(const std::string& text, int* out) {
  return ConvertNumber(text, out);
}

template <>
bool TweakProperties::ConvertValue<unsigned int>(const std::string& text, unsigned int* out) {
  return ConvertNumber(text, out);
}

template <>
bool TweakProperties::ConvertValue<bool>(const std::string& text, bool* out) {
  *out = EqualsIgnoringCase(text, "yes") || EqualsIgnoringCase(text, "true") ||
         EqualsIgnoringCase(text, "on") || EqualsIgnoringCase(text, "1");
  return true;
}

template <typename T>
T TweakProperties::Get(const std::string& key, int argc, const char* const* argv) {
  TweakProperties properties;
  return properties.GetValue<T>(kTweakPropertyTable, GetUserConfigFilePath(),
                                GetInstallConfigFilePath(), key, argc, argv);
}

template <typename T>
T TweakProperties::GetValue(const TweakPropertyDescriptor* table, const std::string& userPath,
                            const std::string& installPath, const std::string& key, int argc,
                            const char* const* argv) {
  const TweakPropertyDescriptor* row = nullptr;
  {
    RecursiveMutexGuard guard(&indexMutex_);
    if (!indexBuilt_) {
      for (const TweakPropertyDescriptor* entry = table; entry->key != nullptr; ++entry) {
        // When the table repeats a key, its last row wins.
        index_[entry->key] = entry;
      }
      indexBuilt_ = true;
    }
    const auto found = index_.find(key);
    if (found != index_.end()) row = found->second;
  }
  if (row == nullptr) {
    // A key that is not in the table throws, even when a file or the command line has a value for
    // it.
    throw std::runtime_error("TweakProperties: Unknown property requested: '" + key + "'");
  }
  return ResolveValue<T>(userPath, installPath, key, row->environmentVariable, row->commandLineName,
                         row->defaultText, argc, argv);
}

template <typename T>
T TweakProperties::ResolveValue(const std::string& userPath, const std::string& installPath,
                                const std::string& key, const std::string& environmentVariable,
                                const std::string& commandLineName, const std::string& defaultText,
                                int argc, const char* const* argv) {
  T value{};
  if (!commandLineName.empty() && argc >= 1 && argv != nullptr) {
    // Scans from the last argument back, so "--n=1 --n=2" gives 2. argv[0] is scanned too.
    for (int i = argc - 1; i >= 0; --i) {
      if (argv[i] == nullptr) continue;
      std::string argument = argv[i];
      // Leading dashes are stripped, so "-n=1", "--n=1" and "n=1" all match, and the name is
      // compared ignoring case.
      argument.erase(0, argument.find_first_not_of('-'));
      const std::size_t equals = argument.find('=');
      if (argument.empty() || equals == std::string::npos) continue;
      if (EqualsIgnoringCase(argument.substr(0, equals), commandLineName) &&
          ConvertValue<T>(argument.substr(equals + 1), &value)) {
        return value;
      }
    }
  }
  const auto fromFile = [&](PropertyFile& file) {
    bool found = false;
    // The files keep sections and ignore case, so the key must be given as "section::key" to
    // match.
    const std::string& text = file.Find(key, &found);
    // A key that is present with an empty value counts as absent, and the next source is tried.
    return found && !text.empty() && ConvertValue<T>(text, &value);
  };
  if (!userPath.empty() && !key.empty() && fromFile(GetUserFile(userPath))) return value;
  if (!installPath.empty() && !key.empty() && fromFile(GetInstallFile(installPath))) return value;
  std::string environmentText;
  if (!environmentVariable.empty() &&
      GetEnvironmentText(environmentVariable.c_str(), &environmentText) &&
      ConvertValue<T>(environmentText, &value)) {
    return value;
  }
  // The default is the last source. A default that does not convert throws.
  if (ConvertValue<T>(defaultText, &value)) return value;
  throw std::runtime_error("TweakProperties: No valid value found for property '" + key + "'");
}

PropertyFile& TweakProperties::GetUserFile(const std::string& path) {
  return LoadOnce(userFile_, userFileLoaded_, userFileMutex_, path);
}

PropertyFile& TweakProperties::GetInstallFile(const std::string& path) {
  return LoadOnce(installFile_, installFileLoaded_, installFileMutex_, path);
}

PropertyFile& TweakProperties::LoadOnce(PropertyFile& file, bool& loaded, RecursiveMutex& mutex,
                                        const std::string& path) {
  RecursiveMutexGuard guard(&mutex);
  // The flag is set even when Load fails, so a missing file is not tried again by this object.
  if (!loaded) {
    // keepExisting and overwrite are both set, so when a key appears twice in the file its later
    // value wins.
    file.Load(path, true, true);
    loaded = true;
  }
  return file;
}

VEXA_TWEAK_PROPERTIES_INSTANTIATIONS()

}  // namespace vexa::templates::platform
