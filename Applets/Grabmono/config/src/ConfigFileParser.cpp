#include "grabmono/config/ConfigFileParser.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>
#include <utility>

#include "filesave/BoundedFileRead.h"
#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
#include "grabmono/config/ConfigNumbers.h"

namespace grabmono {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kMissingText = "Error";
// Characters that a text line cannot carry: they end the text or the line when it is read back.
constexpr const char* kTextBreakers = "'=;\r\n";
// What a save in place writes where the file holds no text of its own: line ends, which a load
// reads as empty lines, in a file no longer than a load reads.
constexpr filesave::Blank kBlank{'\n', static_cast<off_t>(Fg_ConfigFileParser::kMaxFileBytes), 0};

// The next run of characters of `rest` that holds none of `delimiters`, skipping the delimiters
// in front of it; `rest` is left after the run. Empty when no such run is left.
std::string_view NextToken(std::string_view& rest, const char* delimiters) {
  const std::size_t begin = rest.find_first_not_of(delimiters);
  if (begin == std::string_view::npos) {
    rest = std::string_view();
    return std::string_view();
  }
  std::size_t end = rest.find_first_of(delimiters, begin);
  if (end == std::string_view::npos) {
    end = rest.size();
  }
  const std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

// Cuts the next line, its LF included, off the front of `rest`. Lines are C texts: what follows
// a NUL byte is not part of the line.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
  std::string_view line = rest.substr(0, length);
  rest.remove_prefix(length);
  const std::size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

// The text with every CR LF turned into LF; a lone CR stays.
std::string WithLineFeeds(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines.push_back(text[i]);
  }
  return lines;
}

// The number (from 1) of the first line longer than a load takes; 0 when every line fits.
std::size_t FirstLongLine(std::string_view text) {
  for (std::size_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    if ((end == std::string_view::npos ? text.size() : end) > Fg_ConfigFileParser::kMaxLineBytes) {
      return number;
    }
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return 0;
}

// The value of a line that begins with its key and "=", the key already cut off.
int32_t ValueAfterKey(std::string_view rest, std::string& out) {
  const std::string_view value = NextToken(rest, "=;'");
  if (value.empty()) {
    // The line ends right after the key or its "=": no value at all.
    out = kMissingText;
    return Fg_ConfigFileParser::kKeyMissing;
  }
  if (value.front() == '\r' || value.front() == '\n') {
    out.clear();
  } else {
    out.assign(value);
  }
  return 0;
}

int32_t KeyMissing(std::string& out) {
  out = kMissingText;
  return Fg_ConfigFileParser::kKeyMissing;
}

}  // namespace

Fg_ConfigFileParser::Fg_ConfigFileParser(const char* path)
    : unwinding_(std::uncaught_exceptions()) {
  if (!checkFileType(path)) {
    refusal_ = path == nullptr ? "no path given" : "the path holds no \".mcf\"";
    return;
  }
  std::string text;
  int systemError = 0;
  const filesave::BoundedReadResult result =
      filesave::ReadBoundedFile(path, kMaxFileBytes, text, &systemError);
  switch (result) {
    case filesave::BoundedReadResult::kRead: {
      text_ = WithLineFeeds(text);
      const std::size_t longLine = FirstLongLine(text_);
      if (longLine == 0) {
        readState_ = ReadState::kRead;
        return;
      }
      text_.clear();
      readState_ = ReadState::kUnfit;
      refuse(longLine, "longer than " + std::to_string(kMaxLineBytes) + " bytes");
      return;
    }
    case filesave::BoundedReadResult::kNoFile:
      readState_ = ReadState::kNoFile;
      break;
    case filesave::BoundedReadResult::kNotRegular:
    case filesave::BoundedReadResult::kTooLarge:
    case filesave::BoundedReadResult::kReadFailed:
    case filesave::BoundedReadResult::kWriterStayed:
      readState_ = ReadState::kUnfit;
      break;
  }
  refusal_ = filesave::ReadFailureReason(result, systemError, kMaxFileBytes);
}

Fg_ConfigFileParser::~Fg_ConfigFileParser() {
  if (std::uncaught_exceptions() == unwinding_) close();
}

bool Fg_ConfigFileParser::checkFileExist(const char* path) {
  return filesave::OpensForReading(path);
}

bool Fg_ConfigFileParser::checkFileType(const char* path) {
  return path != nullptr && std::strstr(path, ".mcf") != nullptr;
}

std::string Fg_ConfigFileParser::portSectionName(int32_t port) {
  const auto letter = static_cast<char>(static_cast<unsigned char>('A' + port));
  return std::string("[Port ") + letter + "]";
}

bool Fg_ConfigFileParser::setSaveFile(const char* path) {
  if (!checkFileType(path)) {
    saveRefusal_ = path == nullptr ? "no path given" : "the path holds no \".mcf\"";
    return false;
  }
  // A text started before and not closed is dropped.
  savePath_ = path;
  saving_ = true;
  written_.clear();
  writeFailed_ = false;
  saveShortfall_ = SaveShortfall::kNone;
  saveRefusal_.clear();
  return true;
}

bool Fg_ConfigFileParser::failWrite(const std::string& reason) {
  if (!writeFailed_) saveRefusal_ = reason;
  writeFailed_ = true;
  return false;
}

bool Fg_ConfigFileParser::writeLine(const std::string& line) {
  // Every line ends with CR LF; what precedes it must fit a load's line, and the whole text a
  // load's file.
  if (!saving_) return failWrite("no text was started");
  if (line.size() > kMaxLineBytes + std::strlen(kLineEnd)) {
    return failWrite("a line would be longer than " + std::to_string(kMaxLineBytes) + " bytes");
  }
  if (line.size() > kMaxFileBytes - written_.size()) {
    return failWrite("the text would be larger than " + std::to_string(kMaxFileBytes) + " bytes");
  }
  written_ += line;
  return true;
}

bool Fg_ConfigFileParser::writeConfigFileHeader() {
  return writeLine(std::string("[Kamerasektion]") + kLineEnd) &&
         writeLine(std::string(kLineEnd) + "ConfigFileVersion=2.0;" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFile(const char* key, const char* text) {
  if (key == nullptr || text == nullptr) return failWrite("a key or text is missing");
  if (std::strpbrk(text, kTextBreakers) != nullptr) {
    return failWrite(quoted(key) + " holds " + quoted(text) +
                     ", a text that a load would not read back (an apostrophe, \";\", \"=\", "
                     "CR or LF)");
  }
  return writeLine(std::string(key) + "='" + text + "';" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFileValue(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return failWrite("a key or value is missing");
  return writeLine(std::string(key) + "=" + value + ";" + kLineEnd);
}

bool Fg_ConfigFileParser::writeConfigFileIntKey(const char* key, int32_t value) {
  return writeConfigFileValue(key, FormatConfigInt(value).c_str());
}

bool Fg_ConfigFileParser::wrtiteConfigFileDoubleKey(const char* key, double value) {
  // "inf" and "nan" would be written, but a load takes no value that is no finite number.
  if (!std::isfinite(value)) {
    return failWrite(quoted(key != nullptr ? key : "") + " holds a value that is no finite number");
  }
  return writeConfigFileValue(key, FormatConfigDouble(value).c_str());
}

bool Fg_ConfigFileParser::writePortSection(int32_t port) {
  return writeLine(kLineEnd + portSectionName(port) + kLineEnd);
}

void Fg_ConfigFileParser::close() {
  if (!saving_) {
    return;
  }
  saving_ = false;
  // A text that was refused never reaches the path: the file there is not even opened.
  if (!writeFailed_) {
    const filesave::SaveOutcome outcome =
        filesave::SaveFileText(savePath_.c_str(), written_, kBlank);
    writeFailed_ = !outcome.saved;
    saveShortfall_ = outcome.shortfall;
    // Memory that runs out here loses the reason, never the save's answer.
    try {
      saveRefusal_ = filesave::SaveFailureReason(outcome);
    } catch (const std::bad_alloc&) {
      saveRefusal_.clear();
    }
  }
  written_.clear();
}

void Fg_ConfigFileParser::refuse(std::size_t line, const std::string& reason) {
  if (!refusal_.empty()) return;
  refusal_ = line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

std::string Fg_ConfigFileParser::quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char character : text.substr(0, kQuotedValueBytes)) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte < 0x7F) {
      out += character;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  out += '"';
  if (text.size() > kQuotedValueBytes) out += "...";
  return out;
}

std::string_view Fg_ConfigFileParser::findLineHolding(const char* key, std::size_t& number) const {
  std::string_view rest(text_);
  for (number = 1; !rest.empty(); ++number) {
    const std::string_view line = NextLine(rest);
    if (line.find(key) != std::string_view::npos) return line;
  }
  number = 0;
  return std::string_view();
}

std::size_t Fg_ConfigFileParser::lineHolding(const char* key) const {
  std::size_t number = 0;
  if (key != nullptr) findLineHolding(key, number);
  return number;
}

int32_t Fg_ConfigFileParser::parseKeyFromLine(const char* key, std::string& out) {
  std::size_t number = 0;
  std::string_view line = key != nullptr ? findLineHolding(key, number) : std::string_view();
  if (number == 0) {
    return KeyMissing(out);
  }
  NextToken(line, "='");
  const std::string_view value = NextToken(line, "='");
  if (value.empty()) {
    // The line ends right after the key or its "=": no value at all.
    return KeyMissing(out);
  }
  out.assign(value);
  return 0;
}

Fg_ConfigFileParser::SectionLines Fg_ConfigFileParser::linesAfterSection(
    const char* section) const {
  std::string_view rest(text_);
  for (std::size_t number = 1; !rest.empty(); ++number) {
    if (NextLine(rest).find(section) != std::string_view::npos) {
      return {true, rest, number + 1};
    }
  }
  return {};
}

int32_t Fg_ConfigFileParser::parseKey(const char* section, const char* key, std::string& out) {
  if (section == nullptr || key == nullptr) {
    return KeyMissing(out);
  }
  std::vector<KeyLookup> lookup(1);
  lookup[0].key = key;
  parseKeys(section, lookup);
  out = std::move(lookup[0].value);
  return lookup[0].status;
}

int32_t Fg_ConfigFileParser::parseKey(int32_t port, const char* key, std::string& out) {
  if (key == nullptr) {
    return kNumberMissing;
  }
  return parseKey(portSectionName(port).c_str(), key, out);
}

void Fg_ConfigFileParser::parseKeys(int32_t port, std::vector<KeyLookup>& lookups) {
  parseKeys(portSectionName(port).c_str(), lookups);
}

void Fg_ConfigFileParser::parseKeys(const char* section, std::vector<KeyLookup>& lookups) {
  // The keys still looked for, by name: a line's text before its first "=" is looked up once.
  std::unordered_multimap<std::string_view, KeyLookup*> pending;
  for (KeyLookup& lookup : lookups) {
    KeyMissing(lookup.value);
    lookup.status = kKeyMissing;
    lookup.line = 0;
    if (lookup.key != nullptr) pending.emplace(lookup.key, &lookup);
  }
  const SectionLines after = linesAfterSection(section);
  std::string_view rest = after.lines;
  for (std::size_t number = after.firstLine; !rest.empty() && !pending.empty(); ++number) {
    const std::string_view line = NextLine(rest);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const auto [first, last] = pending.equal_range(line.substr(0, equals));
    for (auto found = first; found != last; ++found) {
      found->second->status = ValueAfterKey(line.substr(equals), found->second->value);
      found->second->line = number;
    }
    pending.erase(first, last);
  }
}

std::string Fg_ConfigFileParser::whyMissing(const char* section, const KeyLookup& lookup) const {
  // A section text may hold its line end ("[Kamerasektion]\n"): it is named without it.
  std::string_view name(section != nullptr ? section : "");
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  const std::string key(lookup.key != nullptr ? lookup.key : "");
  if (lookup.line != 0) {
    return "line " + std::to_string(lookup.line) + ": " + quoted(key) + " without a value";
  }
  if (section == nullptr || !linesAfterSection(section).found) {
    return "no line " + quoted(name);
  }
  return "no line " + quoted(key + "=") + " after the line " + quoted(name);
}

int32_t Fg_ConfigFileParser::parseIntValue(const std::string& value, int32_t& out) {
  if (value.find(kMissingText) != std::string::npos || !ParseConfigInt32(value.c_str(), out)) {
    return kNumberMissing;
  }
  return 0;
}

int32_t Fg_ConfigFileParser::parseDoubleValue(const std::string& value, double& out) {
  if (value.find(kMissingText) != std::string::npos) {
    return kNumberMissing;
  }
  out = getDoubleValue(value.c_str());
  return 0;
}

int32_t Fg_ConfigFileParser::parseIntKey(const char* section, const char* key, int32_t& out) {
  std::string value;
  if (parseKey(section, key, value) != 0) {
    return kNumberMissing;
  }
  return parseIntValue(value, out);
}

int32_t Fg_ConfigFileParser::parseIntKey(int32_t port, const char* key, int32_t& out) {
  return parseIntKey(portSectionName(port).c_str(), key, out);
}

int32_t Fg_ConfigFileParser::parseDoubleKey(const char* section, const char* key, double& out) {
  std::string value;
  if (parseKey(section, key, value) != 0) {
    return kNumberMissing;
  }
  return parseDoubleValue(value, out);
}

int32_t Fg_ConfigFileParser::parseDoubleKey(int32_t port, const char* key, double& out) {
  return parseDoubleKey(portSectionName(port).c_str(), key, out);
}

int32_t Fg_ConfigFileParser::parseIntKeyFromHeader(const char* key, int32_t& out) {
  return parseIntKey(kHeaderSection, key, out);
}

int32_t Fg_ConfigFileParser::getIntValue(const char* text) {
  return ParseConfigInt(text);
}

double Fg_ConfigFileParser::getDoubleValue(const char* text) {
  return ParseConfigDouble(text);
}

}  // namespace grabmono
