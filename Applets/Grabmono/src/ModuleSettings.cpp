/*
 * Parses and holds the key/value settings of InspectSettings. Load reads the file line by line,
 * strips comments and blank lines, and tracks the current section header. It stores each "name =
 * value" under a key built from section and name and passed through normalise. Get, Set and
 * KeysOfSection use the same normalise, so lookups match stored keys. Every public method takes
 * the recursive mutex first; normalise does not lock and relies on its callers.
 */
#include "ModuleSettings.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace vexa::wrapper {
namespace {

using templates::platform::RecursiveMutexGuard;

constexpr const char* kSeparator = "::";

std::string Trim(const std::string& text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isSpace(text[begin])) ++begin;
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

InspectSettings::InspectSettings(bool sections, bool keepCase)
    : sections_(sections), keepCase_(keepCase) {}

void InspectSettings::setSections(bool sections) {
  RecursiveMutexGuard guard(&mutex_);
  sections_ = sections;
}

void InspectSettings::setKeepCase(bool keepCase) {
  RecursiveMutexGuard guard(&mutex_);
  keepCase_ = keepCase;
}

std::string InspectSettings::normalise(const std::string& key) const {
  return keepCase_ ? key : UpperCase(key);
}

bool InspectSettings::Load(const std::string& path, bool keepExisting, bool overwrite) {
  RecursiveMutexGuard guard(&mutex_);
  std::ifstream file(path);
  if (!file.is_open()) return false;
  if (!keepExisting) values_.clear();
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    // A "#" anywhere ends the line, even inside a value: "a = x#y" stores "x".
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    line = Trim(line);
    if (line.empty()) continue;
    if (sections_) {
      if (line.front() == '[') {
        if (line.size() > 2 && line.back() == ']') {
          section = normalise(Trim(line.substr(1, line.size() - 2)));
          continue;
        }
        // "[]" is dropped; a longer "[" line without a closing "]" goes on as an ordinary line.
        if (line.size() <= 2) continue;
      }
      // With sections on, lines before the first header are ignored.
      if (section.empty()) continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    // For example, section "cam", line "Width = 10" and keep case off give key "CAM::WIDTH" with
    // value "10".
    const std::string key = normalise(sections_ ? section + kSeparator + name : name);
    // The check also sees keys stored earlier in this same Load, so with overwrite off the first
    // of two duplicate lines wins.
    if (!overwrite && values_.count(key) != 0) continue;
    values_[key] = value;
  }
  return true;
}

const std::string& InspectSettings::Get(const std::string& key, bool* found) {
  RecursiveMutexGuard guard(&mutex_);
  const auto entry = values_.find(normalise(key));
  if (found != nullptr) *found = entry != values_.end();
  return entry != values_.end() ? entry->second : empty_;
}

void InspectSettings::Set(const std::string& key, const std::string& value) {
  RecursiveMutexGuard guard(&mutex_);
  if (key.empty()) return;
  if (sections_) {
    const std::size_t separator = key.find(kSeparator);
    // For example, "a::b" passes, while "::b" (separator 0) and "a::" (1 + 2 >= 3) are ignored;
    // the key is not trimmed.
    if (separator == std::string::npos || separator == 0 || separator + 2 >= key.size()) return;
  }
  values_[normalise(key)] = value;
}

std::set<std::string> InspectSettings::KeysOfSection(const std::string& section) {
  RecursiveMutexGuard guard(&mutex_);
  std::set<std::string> names;
  if (!sections_) return names;
  const std::string wanted = normalise(section);
  for (const auto& [key, value] : values_) {
    const std::size_t separator = key.find(kSeparator);
    if (separator == std::string::npos) continue;
    if (key.compare(0, separator, wanted) == 0 && separator == wanted.size()) {
      // Names come back normalised, e.g. "WIDTH" for "CAM::WIDTH" when keep case is off.
      names.insert(key.substr(separator + 2));
    }
  }
  return names;
}

}  // namespace vexa::wrapper
