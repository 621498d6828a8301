#pragma once

#include <map>
#include <set>
#include <string>

#include "vexa/templates/platform/RecursiveMutex.h"

namespace vexa::wrapper {

// A small thread-safe store of text settings keyed by section and name, filled from an
// inspect.conf file ("[section]" headers, "key = value" lines, "#" comments). With sections on
// a key is "<section>::<name>"; with keep case off keys are upper-cased when stored and looked
// up. Every operation holds the store's recursive mutex while it runs.
class InspectSettings {
 public:
  InspectSettings(bool sections, bool keepCase);

  InspectSettings(const InspectSettings&) = delete;
  InspectSettings& operator=(const InspectSettings&) = delete;

  void setSections(bool sections);
  void setKeepCase(bool keepCase);

  // Reads the file; false, with the store unchanged, when it cannot be opened. keepExisting
  // false empties the store first; overwrite false keeps a value already stored under a key.
  bool Load(const std::string& path, bool keepExisting, bool overwrite);
  // The value stored under the key, or the empty text; *found (when given) tells which. The
  // reference stays valid until the store changes: copy it when another thread may Set.
  const std::string& Get(const std::string& key, bool* found = nullptr);
  // Stores a value. Ignored for an empty key and, with sections on, for a key without a
  // "::" that has text before and after it.
  void Set(const std::string& key, const std::string& value);
  // The names stored in a section, in key order (empty with sections off).
  std::set<std::string> KeysOfSection(const std::string& section);

 private:
  std::string normalise(const std::string& key) const;

  std::map<std::string, std::string> values_;
  bool sections_;
  bool keepCase_;
  templates::platform::RecursiveMutex mutex_;
  const std::string empty_;
};

}  // namespace vexa::wrapper
