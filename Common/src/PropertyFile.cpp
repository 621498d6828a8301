/*
 * Reads key=value lines from text into a map. With sections, an entry is keyed "section::key", and
 * keys are upper-cased when case is ignored. Load and Parse add or replace entries, and Find looks
 * a key up. Each of them holds the object's recursive mutex.
 */
#include "vexa/templates/platform/PropertyFile.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <locale>

namespace vexa::templates::platform {
namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Drops leading and trailing white space; text that is all white space becomes empty.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

PropertyFile::PropertyFile(bool sections, bool caseSensitive)
    : sections_(sections), caseSensitive_(caseSensitive) {}

std::string PropertyFile::Normalise(std::string text) const {
  if (!caseSensitive_) {
    // Upper-cases with the global locale's ctype, so "Key" and "KEY" both become "KEY" and match.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    ctype.toupper(text.data(), text.data() + text.size());
  }
  return text;
}

bool PropertyFile::Load(const std::string& path, bool keepExisting, bool overwrite) {
  RecursiveMutexGuard guard(&mutex_);
  std::ifstream file(path, std::ios::binary);
  // When the file cannot be opened, the entries stay as they are and the result is false.
  // Otherwise they are cleared first unless keepExisting is set.
  if (!file) return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!keepExisting) entries_.clear();
  Parse(text, overwrite);
  return true;
}

void PropertyFile::Parse(const std::string& text, bool overwrite) {
  RecursiveMutexGuard guard(&mutex_);
  std::string section;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    // Everything from the first '#' is dropped, even inside a value, so "a = b#c" gives the value
    // "b".
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line[0] == '[') {
      // A line "[" or "[]" is skipped. A line that starts with '[' but does not end with ']' falls
      // through and is read as a key=value line.
      if (line.size() <= 2) continue;
      if (line.back() == ']') {
        section = Normalise(Trim(line.substr(1, line.size() - 2)));
        continue;
      }
    }
    // With sections, lines before the first section header are ignored.
    if (sections_ && section.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    // Section "net" and key "port" give "net::port", stored as "NET::PORT" when case is ignored.
    const std::string storedKey = Normalise(sections_ ? section + "::" + key : key);
    auto found = entries_.find(storedKey);
    // The first value read for a key stays unless overwrite is set.
    if (found == entries_.end()) {
      entries_.emplace(storedKey, std::move(value));
    } else if (overwrite) {
      found->second = std::move(value);
    }
  }
}

const std::string& PropertyFile::Find(const std::string& key, bool* found) const {
  RecursiveMutexGuard guard(&mutex_);
  const auto entry = entries_.find(Normalise(key));
  const bool present = entry != entries_.end();
  if (found != nullptr) *found = present;
  // A missing key gives the member emptyValue_, so the returned reference stays valid. Only *found
  // tells a missing key from one whose value is empty.
  return present ? entry->second : emptyValue_;
}

}  // namespace vexa::templates::platform
