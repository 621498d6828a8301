#pragma once

#include <map>
#include <string>

#include "vexa/templates/platform/PropertyFile.h"
#include "vexa/templates/platform/RecursiveMutex.h"

namespace vexa::templates::platform {

// One row of the settings table: key "Area::Name", environment variable and command-line name
// (empty when the setting has none), default text. The table ends with a row whose key is null.
struct TweakPropertyDescriptor {
  const char* key;
  const char* environmentVariable;
  const char* commandLineName;
  const char* defaultText;
};

// The run-time's settings table.
extern const TweakPropertyDescriptor kTweakPropertyTable[];

// The table of tunable settings and the lookup that resolves one setting from its sources, in
// this order: command line (rows with a command-line name, arguments examined last to first,
// "-name=value" with any number of leading '-', name compared ignoring case), the per-user
// rt.conf, the installation rt.conf, the environment variable, the default. A value that does
// not convert to the type wanted moves the lookup on to the next source. T is int,
// unsigned int or bool; booleans are true for "yes", "true", "on" and "1" in any case and
// false for any other text.
//
// Failures are std::runtime_error: "TweakProperties: Unknown property requested: '<key>'" for
// a key not in the table (compared exactly), "TweakProperties: No valid value found for
// property '<key>'" when no source converts.
class TweakProperties {
 public:
  TweakProperties();
  virtual ~TweakProperties() = default;

  TweakProperties(const TweakProperties&) = delete;
  TweakProperties& operator=(const TweakProperties&) = delete;

  // Looks a setting up with a temporary object: both rt.conf files are read anew by every
  // call, so a change to a file or to the environment is seen by the next call.
  // Example: TweakProperties::Get<unsigned int>("CXP::CommandAckTimeout")
  template <typename T>
  static T Get(const std::string& key, int argc = 0, const char* const* argv = nullptr);

  // The lookup on this object; each file is read at most once in the object's life.
  template <typename T>
  T GetValue(const TweakPropertyDescriptor* table, const std::string& userPath,
             const std::string& installPath, const std::string& key, int argc,
             const char* const* argv);

  // The source order for one row.
  template <typename T>
  T ResolveValue(const std::string& userPath, const std::string& installPath,
                 const std::string& key, const std::string& environmentVariable,
                 const std::string& commandLineName, const std::string& defaultText, int argc,
                 const char* const* argv);

  // Converts a text; false when it is no value of type T (booleans always convert).
  template <typename T>
  static bool ConvertValue(const std::string& text, T* out);

  // This object's user and installation files, loaded from the path on first use.
  PropertyFile& GetUserFile(const std::string& path);
  PropertyFile& GetInstallFile(const std::string& path);

 private:
  PropertyFile& LoadOnce(PropertyFile& file, bool& loaded, RecursiveMutex& mutex,
                         const std::string& path);

  bool userFileLoaded_ = false;
  PropertyFile userFile_;
  RecursiveMutex userFileMutex_;
  bool installFileLoaded_ = false;
  PropertyFile installFile_;
  RecursiveMutex installFileMutex_;
  bool indexBuilt_ = false;
  std::map<std::string, const TweakPropertyDescriptor*> index_;
  RecursiveMutex indexMutex_;
};

// The instantiations of the value lookups for one value type: declared here (prefix `extern`)
// and defined once in TweakProperties.cpp (empty prefix).
#define VEXA_TWEAK_PROPERTIES_INSTANTIATION(prefix, T)                                         \
  prefix template T TweakProperties::Get<T>(const std::string&, int, const char* const*);      \
  prefix template T TweakProperties::GetValue<T>(const TweakPropertyDescriptor*,               \
                                                 const std::string&, const std::string&,       \
                                                 const std::string&, int, const char* const*); \
  prefix template T TweakProperties::ResolveValue<T>(                                          \
      const std::string&, const std::string&, const std::string&, const std::string&,          \
      const std::string&, const std::string&, int, const char* const*);
// The value types: int, unsigned int and bool.
#define VEXA_TWEAK_PROPERTIES_INSTANTIATIONS(prefix)        \
  VEXA_TWEAK_PROPERTIES_INSTANTIATION(prefix, int)          \
  VEXA_TWEAK_PROPERTIES_INSTANTIATION(prefix, unsigned int) \
  VEXA_TWEAK_PROPERTIES_INSTANTIATION(prefix, bool)
VEXA_TWEAK_PROPERTIES_INSTANTIATIONS(extern)

template <>
bool TweakProperties::ConvertValue<int>(const std::string& text, int* out);
template <>
bool TweakProperties::ConvertValue<unsigned int>(const std::string& text, unsigned int* out);
template <>
bool TweakProperties::ConvertValue<bool>(const std::string& text, bool* out);

}  // namespace vexa::templates::platform
