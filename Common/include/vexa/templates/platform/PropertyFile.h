#pragma once

#include <map>
#include <string>

#include "vexa/templates/platform/RecursiveMutex.h"

namespace vexa::templates::platform {

// Parser and key store of rt.conf-style files. Line grammar: text from the first '#' is a
// comment; lines are trimmed; "[name]" (three or more characters) opens a section; other
// lines with '=' are key lines "key = value" (split at the first '='), stored as
// "SECTION::KEY" with sections on, and ignored while the current section is empty. In the
// case-insensitive mode sections and keys are upper-cased (values keep their case). Both
// CR LF and LF line ends are accepted.
class PropertyFile {
 public:
  // The settings use (sections true, caseSensitive false).
  PropertyFile(bool sections, bool caseSensitive);

  // Parses the file into the entries. False, with the entries untouched, when the file cannot
  // be opened. Without keepExisting the entries are cleared first; without overwrite a key
  // already present keeps its first value.
  bool Load(const std::string& path, bool keepExisting, bool overwrite);

  // The value of a key (upper-cased first in the case-insensitive mode), or the empty text when
  // absent; *found (when given) tells which. The reference stays valid for the object's life
  // as long as no Load follows.
  const std::string& Find(const std::string& key, bool* found = nullptr) const;

  // Parses text (as read from a file) into the entries, with the rules of Load.
  void Parse(const std::string& text, bool overwrite);

 private:
  std::string Normalise(std::string text) const;

  std::map<std::string, std::string> entries_;
  bool sections_;
  bool caseSensitive_;
  mutable RecursiveMutex mutex_;
  const std::string emptyValue_;
};

}  // namespace vexa::templates::platform
