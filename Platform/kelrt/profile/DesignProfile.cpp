/*
 * Parses a line-based text profile of a simulated hardware design: its name, version, type,
 * boards, registers, events and operators. Load reads a regular file and passes it to Parse, using
 * the file's directory as the base for includes. ParseInto walks the lines, drops comments and a
 * trailing CR, splits each line on blanks and dispatches on the first field to a per-statement
 * helper. An include recurses into ParseInto one level deeper, so included files add registers,
 * events and operators to the same profile, while design, version, type and boards count only at
 * depth 0. Register names and addresses are indexed as they are added, for FindRegister,
 * FindRegisterAt and AddressOf; the first bad line stops parsing with "origin:line: reason".
 */
#include "profile/DesignProfile.h"

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "outside/BoardTypes.h"
#include "outside/OperatorText.h"

namespace vexa::sim {
namespace {

// The top file is depth 0, and an include fails when it is met at depth 8, so a chain holds at
// most nine files; this also stops a file that includes itself.
constexpr int kMaxIncludeDepth = 8;

// Splits only on runs of spaces and tabs, so empty fields never appear: "  a\t\tb " gives "a" and
// "b". The views point into `line`, whose storage must outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t position = 0;
  while (position < line.size()) {
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
      ++position;
    }
    size_t end = position;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > position) fields.push_back(line.substr(position, end - position));
    position = end;
  }
  return fields;
}

// "dir/x.prof" gives "dir", and a bare "x.prof" gives "."; "/x" gives an empty base, which
// JoinPath turns back into "/y".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An absolute include path is taken as it is; a relative one is joined to the including file's
// directory, not to the working directory.
std::string JoinPath(const std::string& base, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return base + "/" + std::string(path);
}

// Reads a regular file whole; devices and folders are no profiles.
bool ReadFile(const std::string& path, std::string& text) {
  // The error_code overload makes a missing or unreadable path answer false instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  // Only a failed read (badbit) counts; reaching end of file is the normal end.
  return !file.bad();
}

}  // namespace

// Takes decimal or 0x hex with no sign or blanks. "0x" alone is read as decimal and fails on the
// 'x'. The check runs before each multiply-add, so "18446744073709551616" (2^64) answers nullopt
// instead of wrapping.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

// Board names from the VEXA_BOARD_TYPES list are tried first; otherwise any number up to
// UINT32_MAX is taken as the board type.
std::optional<uint32_t> ParseBoardType(std::string_view text) {
#define VEXA_MATCH_BOARD_NAME(constant, id, name) \
  if (text == name) return id;
  VEXA_BOARD_TYPES(VEXA_MATCH_BOARD_NAME)
#undef VEXA_MATCH_BOARD_NAME
  const auto number = ParseNumber(text);
  if (!number || *number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

// Integers of both kinds are stored as uint64 bits; only the kText kind checks nothing here,
// leaving its length to Accepts.
std::optional<OperatorValue> ParseOperatorValue(OperatorKind kind, std::string_view text) {
  OperatorValue value;
  switch (kind) {
    case OperatorKind::kUnsigned: {
      const auto number = ParseNumber(text);
      if (!number) return std::nullopt;
      value.integer = *number;
      return value;
    }
    case OperatorKind::kSigned: {
      // A leading '-' is taken off before ParseNumber, so "-0x10" gives -16 and "+5" fails. The
      // negative limit of 2^63 lets "-9223372036854775808" wrap through 0 - 2^63 to the INT64_MIN
      // bit pattern.
      const bool negative = !text.empty() && text.front() == '-';
      const auto magnitude = ParseNumber(negative ? text.substr(1) : text);
      const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
      if (!magnitude || *magnitude > limit) return std::nullopt;
      value.integer = negative ? uint64_t{0} - *magnitude : *magnitude;
      return value;
    }
    case OperatorKind::kDouble: {
      // strtod needs a NUL-terminated copy. The whole text must be consumed, so "1.5x" fails.
      const std::string copy(text);
      char* end = nullptr;
      value.number = std::strtod(copy.c_str(), &end);
      if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
      return value;
    }
    case OperatorKind::kText:
      value.text = std::string(text);
      return value;
  }
  return std::nullopt;
}

// Checks a value against this operator's bit width and its current minimum and maximum.
bool DesignOperator::Accepts(const OperatorValue& value) const {
  switch (kind) {
    case OperatorKind::kUnsigned:
      // Bit-width test: for uint8, 256 >> 8 is 1, so 256 is rejected. The bits < 64 guard avoids a
      // shift by 64, which C++ leaves undefined.
      if (bits < 64 && value.integer >> bits != 0) return false;
      return value.integer >= minimum.integer && value.integer <= maximum.integer;
    case OperatorKind::kSigned: {
      const auto signedValue = static_cast<int64_t>(value.integer);
      // The unsigned-stored bits are compared as int64; int32 operators also reject anything
      // outside the int32 range.
      if (bits == 32 && (signedValue < INT32_MIN || signedValue > INT32_MAX)) return false;
      return signedValue >= static_cast<int64_t>(minimum.integer) &&
             signedValue <= static_cast<int64_t>(maximum.integer);
    }
    case OperatorKind::kDouble:
      return value.number >= minimum.number && value.number <= maximum.number;
    case OperatorKind::kText:
      // Strictly less than the capacity, so the text and its NUL fit the 1024-byte operator text
      // buffer.
      return value.text.size() < VEXA_OPERATOR_TEXT_CAPACITY;
  }
  return false;
}

namespace {

// The operator of a kind name ("uint1" to "uint64", "int32", "int64", "double", "text") with
// the full range of that kind; nullopt for any other name.
std::optional<DesignOperator> OperatorOfKind(std::string_view kindName) {
  DesignOperator entry;
  // "uint" alone fails in ParseNumber before kindName[4] is read. The '0' test rejects spellings
  // such as "uint08" or "uint0x10" that ParseNumber would otherwise accept.
  if (kindName.substr(0, 4) == "uint") {
    const auto bits = ParseNumber(kindName.substr(4));
    if (!bits || *bits < 1 || *bits > 64 || kindName[4] == '0') return std::nullopt;
    entry.kind = OperatorKind::kUnsigned;
    entry.bits = static_cast<uint32_t>(*bits);
    // 64 bits is handled apart because 1 << 64 is undefined; "uint12" gives a maximum of 4095.
    entry.maximum.integer = entry.bits == 64 ? UINT64_MAX : (uint64_t{1} << entry.bits) - 1;
  } else if (kindName == "int32" || kindName == "int64") {
    entry.kind = OperatorKind::kSigned;
    entry.bits = kindName == "int32" ? 32 : 64;
    // Signed bounds are kept as their two's-complement bits in the unsigned field.
    entry.minimum.integer =
        static_cast<uint64_t>(entry.bits == 32 ? int64_t{INT32_MIN} : INT64_MIN);
    entry.maximum.integer =
        static_cast<uint64_t>(entry.bits == 32 ? int64_t{INT32_MAX} : INT64_MAX);
  } else if (kindName == "double") {
    entry.kind = OperatorKind::kDouble;
    entry.bits = 0;
    entry.minimum.number = -DBL_MAX;
    entry.maximum.number = DBL_MAX;
  } else if (kindName == "text") {
    entry.kind = OperatorKind::kText;
    entry.bits = 0;
  } else {
    return std::nullopt;
  }
  return entry;
}

std::optional<RegisterDirection> ParseDirection(std::string_view text) {
  if (text == "r") return RegisterDirection::kRead;
  if (text == "w") return RegisterDirection::kWrite;
  if (text == "rw") return RegisterDirection::kReadWrite;
  return std::nullopt;
}

// `entries=<NAME>:<value>,...` of an operator: true when every entry has a name and a signed
// 32-bit value.
bool ParseOperatorEntries(std::string_view text, std::vector<OperatorEntry>& entries) {
  // Items are split at commas, with each value after the first colon; "A:1,B:-0x2" gives (A, 1)
  // and (B, -2). A trailing comma ends the loop, while ",," gives an empty item that fails. A
  // second entries= option appends to the first.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t colon = item.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const auto value = ParseOperatorValue(OperatorKind::kSigned, item.substr(colon + 1));
    const auto number = value ? static_cast<int64_t>(value->integer) : int64_t{0};
    if (!value || number < INT32_MIN || number > INT32_MAX) return false;
    entries.push_back({std::string(item.substr(0, colon)), static_cast<int32_t>(number)});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // An empty `entries=` text adds nothing and so fails.
  return !entries.empty();
}

// The options that describe an operator in the frame-grabber library's parameter tree; true
// when the key is one of them (`error` set when its value is bad).
bool ParseTreeOption(std::string_view key, std::string_view text, DesignOperator& entry,
                     std::string& error) {
  // Fields are split on blanks and '#' starts a comment, so label and unit texts can hold neither.
  if (key == "label") {
    entry.label = std::string(text);
  } else if (key == "unit") {
    entry.unit = std::string(text);
  } else if (key == "entries") {
    if (!ParseOperatorEntries(text, entry.entries)) error = "entries are NAME:value,...";
  } else if (key == "node") {
    if (text != "7" && text != "8") error = "node is 7 or 8";
    entry.nodeKind = text == "7" ? 7 : 8;
  } else {
    return false;
  }
  return true;
}

// `operator <path> <kind> [access=r|w|rw] [min=] [max=] [init=] [label=] [unit=] [entries=]
// [node=]`; an empty text on success, else the reason.
std::string ParseOperatorLine(const std::vector<std::string_view>& fields, DesignOperator& entry) {
  if (fields.size() < 3) return "operator takes a path and a kind";
  // The operator starts with the full range of its kind; options then narrow it in the order
  // given.
  auto typed = OperatorOfKind(fields[2]);
  if (!typed) return "unknown operator kind '" + std::string(fields[2]) + "'";
  entry = std::move(*typed);
  entry.path = std::string(fields[1]);
  bool initGiven = false;
  for (size_t i = 3; i < fields.size(); ++i) {
    const std::string_view option = fields[i];
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos) return "expected key=value";
    const std::string_view key = option.substr(0, equals);
    const std::string_view text = option.substr(equals + 1);
    if (key == "access") {
      const auto access = ParseDirection(text);
      if (!access) return "access is r, w or rw";
      entry.access = *access;
      continue;
    }
    std::string error;
    if (ParseTreeOption(key, text, entry, error)) {
      if (!error.empty()) return error;
      continue;
    }
    const bool bound = key == "min" || key == "max";
    if ((!bound && key != "init") || (bound && entry.kind == OperatorKind::kText)) {
      return "bad operator option '" + std::string(option) + "'";
    }
    // Each bound or init is checked against the bounds set so far, so order matters. "min=5 max=3"
    // fails at max. "init=20 max=10" gets past init but then fails the final check.
    const auto value = ParseOperatorValue(entry.kind, text);
    if (!value || !entry.Accepts(*value)) return "'" + std::string(key) + "' out of the kind";
    (key == "min" ? entry.minimum : key == "max" ? entry.maximum : entry.init) = *value;
    initGiven = initGiven || key == "init";
  }
  // Without init= an operator starts at 0, or at its minimum when 0 is out of its bounds.
  if (!initGiven && !entry.Accepts(entry.init)) entry.init = entry.minimum;
  // After the fallback above, this can fail only for an init= that was given and lies outside
  // bounds narrowed later.
  if (!entry.Accepts(entry.init)) return "init outside min and max";
  return {};
}

// `register <name> <address> [width=] [pos=] [dir=] [init=]`; an empty text on success, else
// the reason.
std::string ParseRegisterLine(const std::vector<std::string_view>& fields, DesignRegister& entry) {
  if (fields.size() < 3) return "register takes a name and an address";
  entry.name = std::string(fields[1]);
  const auto address = ParseNumber(fields[2]);
  // Address 0 is refused because AddressOf answers 0 for an unknown name.
  if (!address || *address == 0 || *address > UINT32_MAX) {
    return "register address must be a number from 1 to 0xFFFFFFFF";
  }
  entry.address = static_cast<uint32_t>(*address);
  for (size_t i = 3; i < fields.size(); ++i) {
    const std::string_view option = fields[i];
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos) return "expected key=value";
    const std::string_view key = option.substr(0, equals);
    const std::string_view value = option.substr(equals + 1);
    if (key == "dir") {
      const auto direction = ParseDirection(value);
      if (!direction) return "dir is r, w or rw";
      entry.direction = *direction;
      continue;
    }
    // Every option except dir takes a number. A number outside width 1..64 or pos 0..63 falls
    // through to the "bad register option" error; a repeated option overwrites the earlier one.
    const auto number = ParseNumber(value);
    if (!number) return "'" + std::string(key) + "' takes a number";
    if (key == "width" && *number >= 1 && *number <= 64) {
      entry.width = static_cast<uint32_t>(*number);
    } else if (key == "pos" && *number <= 63) {
      entry.bitPosition = static_cast<uint32_t>(*number);
    } else if (key == "init") {
      entry.initValue = *number;
    } else {
      return "bad register option '" + std::string(option) + "'";
    }
  }
  return {};
}

// `event <name> <id> [kind=<n>]`; an empty text on success, else the reason.
std::string ParseEventLine(const std::vector<std::string_view>& fields, DesignEvent& entry) {
  // Needs exactly three or four fields; the id is any unsigned 64-bit number.
  const auto id = fields.size() == 3 || fields.size() == 4 ? ParseNumber(fields[2]) : std::nullopt;
  if (!id) return "event takes a name, a number and an optional kind";
  entry.name = std::string(fields[1]);
  entry.id = *id;
  if (fields.size() == 4) {
    const std::string_view option = fields[3];
    // The option must start with "kind="; its value is read as signed and then limited to int32,
    // so "kind=-1" is accepted.
    const auto kind = option.substr(0, 5) == "kind="
                          ? ParseOperatorValue(OperatorKind::kSigned, option.substr(5))
                          : std::nullopt;
    const auto value = kind ? static_cast<int64_t>(kind->integer) : int64_t{0};
    if (!kind || value < INT32_MIN || value > INT32_MAX) return "event kind is kind=<number>";
    entry.kind = static_cast<int32_t>(value);
  }
  return {};
}

}  // namespace

std::optional<DesignProfile> DesignProfile::Parse(std::string_view text, const std::string& origin,
                                                  const std::string& baseDir, std::string& error) {
  // The text is cut at its first NUL, so a buffer with trailing zeros still parses; text_ keeps
  // the cut text.
  text = text.substr(0, text.find('\0'));
  DesignProfile profile;
  profile.text_ = std::string(text);
  if (!profile.ParseInto(text, origin, baseDir, 0, error)) return std::nullopt;
  // Only the top file's design statement counts, so a design named in an included file does not
  // satisfy this check.
  if (profile.name_.empty()) {
    error = origin + ": no design statement";
    return std::nullopt;
  }
  return profile;
}

std::optional<DesignProfile> DesignProfile::Load(const std::string& path, std::string& error) {
  std::string text;
  if (!ReadFile(path, text)) {
    error = path + ": cannot read the file";
    return std::nullopt;
  }
  // Relative includes resolve against the loaded file's own directory.
  return Parse(text, path, DirectoryOf(path), error);
}

bool DesignProfile::ParseInto(std::string_view text, const std::string& origin,
                              const std::string& baseDir, int depth, std::string& error) {
  // Included file texts are cut at a NUL here too, since they reach this point without Parse.
  text = text.substr(0, text.find('\0'));
  int lineNumber = 0;
  size_t start = 0;
  // The `<=` reads a last line that has no newline. After a final newline, start equals the size,
  // which gives one empty line that is skipped. Line numbers start at 1 in each file.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // '#' starts a comment anywhere, even inside a field.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    // The CR is stripped after comment removal, so CRLF files parse the same as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.empty()) continue;

    const auto fail = [&](const std::string& reason) {
      error = origin + ":" + std::to_string(lineNumber) + ": " + reason;
      return false;
    };
    const std::string_view statement = fields[0];
    // The statements that describe the design itself belong to the file that includes the
    // others: an included design contributes its registers, events and operators.
    const bool included = depth > 0;
    if (statement == "design") {
      if (fields.size() != 2) return fail("design takes one name");
      // An included file's design, version, type and boards lines are still checked for form, then
      // ignored.
      if (included) continue;
      if (!name_.empty()) return fail("a second design statement");
      name_ = std::string(fields[1]);
    } else if (statement == "version") {
      if (fields.size() != 2) return fail("version takes one text");
      if (!included) version_ = std::string(fields[1]);
    } else if (statement == "type") {
      const auto number = fields.size() == 2 ? ParseNumber(fields[1]) : std::nullopt;
      // The type must fit in int32, since it is stored as designType_.
      if (!number || *number > INT32_MAX) return fail("type takes one number");
      if (!included) designType_ = static_cast<int32_t>(*number);
    } else if (statement == "boards") {
      for (size_t i = 1; i < fields.size(); ++i) {
        const auto type = ParseBoardType(fields[i]);
        if (!type) return fail("unknown board type '" + std::string(fields[i]) + "'");
        if (!included) boardTypes_.push_back(*type);
      }
    } else if (statement == "include") {
      if (fields.size() != 2) return fail("include takes one file");
      if (depth >= kMaxIncludeDepth) return fail("includes nest too deep");
      const std::string path = JoinPath(baseDir, fields[1]);
      std::string includedText;
      if (!ReadFile(path, includedText)) return fail("cannot read '" + path + "'");
      // On failure the nested call has already set `error` with the included file's path and line.
      if (!ParseInto(includedText, path, DirectoryOf(path), depth + 1, error)) return false;
    } else if (statement == "register") {
      DesignRegister entry;
      if (const std::string reason = ParseRegisterLine(fields, entry); !reason.empty()) {
        return fail(reason);
      }
      // Both maps are shared across all included files, so duplicate names and addresses are
      // caught between files as well. Each index is the register's position in registers_.
      if (index_.count(entry.name) != 0) return fail("register '" + entry.name + "' twice");
      if (addressIndex_.count(entry.address) != 0) return fail("register address used twice");
      index_.emplace(entry.name, static_cast<int32_t>(registers_.size()));
      addressIndex_.emplace(entry.address, static_cast<int32_t>(registers_.size()));
      registers_.push_back(std::move(entry));
    } else if (statement == "event") {
      DesignEvent entry;
      if (const std::string reason = ParseEventLine(fields, entry); !reason.empty()) {
        return fail(reason);
      }
      // Events are appended with no duplicate check.
      events_.push_back(std::move(entry));
    } else if (statement == "operator") {
      DesignOperator entry;
      if (const std::string reason = ParseOperatorLine(fields, entry); !reason.empty()) {
        return fail(reason);
      }
      // Operator paths must be unique across the whole profile; a linear scan checks this.
      for (const DesignOperator& known : operators_) {
        if (known.path == entry.path) return fail("operator '" + entry.path + "' twice");
      }
      operators_.push_back(std::move(entry));
    } else {
      return fail("unknown statement '" + std::string(statement) + "'");
    }
  }
  return true;
}

bool DesignProfile::RunsOn(uint32_t boardType) const {
  // An empty board list means the design runs on any board. With "boards 3 5", RunsOn(5) is true
  // and RunsOn(4) is false.
  if (boardTypes_.empty()) return true;
  for (uint32_t type : boardTypes_) {
    if (type == boardType) return true;
  }
  return false;
}

int32_t DesignProfile::FindRegister(std::string_view name) const {
  // Answers -1 for an unknown name. The view is copied into a string for the map lookup.
  const auto found = index_.find(std::string(name));
  return found == index_.end() ? -1 : found->second;
}

int32_t DesignProfile::FindRegisterAt(uint32_t address) const {
  const auto found = addressIndex_.find(address);
  return found == addressIndex_.end() ? -1 : found->second;
}

uint32_t DesignProfile::AddressOf(std::string_view name) const {
  const int32_t index = FindRegister(name);
  // Answers 0 for an unknown name, which ParseRegisterLine ensures is never a real register
  // address.
  return index < 0 ? 0 : registers_[static_cast<size_t>(index)].address;
}

}  // namespace vexa::sim
