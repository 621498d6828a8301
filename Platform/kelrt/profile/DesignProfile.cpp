#include "profile/DesignProfile.h"

#include <fstream>
#include <sstream>
#include <unordered_set>

#include "outside/BoardTypes.h"

namespace vexa::sim {
namespace {

constexpr int kMaxIncludeDepth = 8;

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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string JoinPath(const std::string& base, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return base + "/" + std::string(path);
}

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return !file.bad();
}

}  // namespace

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

std::optional<uint32_t> ParseBoardType(std::string_view text) {
#define VEXA_MATCH_BOARD_NAME(constant, id, name) \
  if (text == name) return id;
  VEXA_BOARD_TYPES(VEXA_MATCH_BOARD_NAME)
#undef VEXA_MATCH_BOARD_NAME
  const auto number = ParseNumber(text);
  if (!number || *number > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

std::optional<DesignProfile> DesignProfile::Parse(std::string_view text, const std::string& origin,
                                                  const std::string& baseDir, std::string& error) {
  DesignProfile profile;
  profile.text_ = std::string(text);
  if (!profile.ParseInto(text, origin, baseDir, 0, error)) return std::nullopt;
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
  return Parse(text, path, DirectoryOf(path), error);
}

bool DesignProfile::ParseInto(std::string_view text, const std::string& origin,
                              const std::string& baseDir, int depth, std::string& error) {
  std::unordered_set<uint32_t> addresses;
  for (const DesignRegister& known : registers_) addresses.insert(known.address);

  int lineNumber = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.empty()) continue;

    const auto fail = [&](const std::string& reason) {
      error = origin + ":" + std::to_string(lineNumber) + ": " + reason;
      return false;
    };
    const std::string_view statement = fields[0];
    if (statement == "design") {
      if (fields.size() != 2) return fail("design takes one name");
      if (!name_.empty()) return fail("a second design statement");
      name_ = std::string(fields[1]);
    } else if (statement == "version") {
      if (fields.size() != 2) return fail("version takes one text");
      version_ = std::string(fields[1]);
    } else if (statement == "type") {
      const auto number = fields.size() == 2 ? ParseNumber(fields[1]) : std::nullopt;
      if (!number || *number > INT32_MAX) return fail("type takes one number");
      designType_ = static_cast<int32_t>(*number);
    } else if (statement == "boards") {
      for (size_t i = 1; i < fields.size(); ++i) {
        const auto type = ParseBoardType(fields[i]);
        if (!type) return fail("unknown board type '" + std::string(fields[i]) + "'");
        boardTypes_.push_back(*type);
      }
    } else if (statement == "include") {
      if (fields.size() != 2) return fail("include takes one file");
      if (depth >= kMaxIncludeDepth) return fail("includes nest too deep");
      const std::string path = JoinPath(baseDir, fields[1]);
      std::string included;
      if (!ReadFile(path, included)) return fail("cannot read '" + path + "'");
      if (!ParseInto(included, path, DirectoryOf(path), depth + 1, error)) return false;
      for (const DesignRegister& known : registers_) addresses.insert(known.address);
    } else if (statement == "register") {
      if (fields.size() < 3) return fail("register takes a name and an address");
      DesignRegister entry;
      entry.name = std::string(fields[1]);
      const auto address = ParseNumber(fields[2]);
      if (!address || *address == 0 || *address > UINT32_MAX) {
        return fail("register address must be a number from 1 to 0xFFFFFFFF");
      }
      entry.address = static_cast<uint32_t>(*address);
      for (size_t i = 3; i < fields.size(); ++i) {
        const std::string_view option = fields[i];
        const size_t equals = option.find('=');
        if (equals == std::string_view::npos) return fail("expected key=value");
        const std::string_view key = option.substr(0, equals);
        const std::string_view value = option.substr(equals + 1);
        if (key == "dir") {
          if (value == "r") {
            entry.direction = RegisterDirection::kRead;
          } else if (value == "w") {
            entry.direction = RegisterDirection::kWrite;
          } else if (value == "rw") {
            entry.direction = RegisterDirection::kReadWrite;
          } else {
            return fail("dir is r, w or rw");
          }
          continue;
        }
        const auto number = ParseNumber(value);
        if (!number) return fail("'" + std::string(key) + "' takes a number");
        if (key == "width" && *number >= 1 && *number <= 64) {
          entry.width = static_cast<uint32_t>(*number);
        } else if (key == "pos" && *number <= 63) {
          entry.bitPosition = static_cast<uint32_t>(*number);
        } else if (key == "init") {
          entry.initValue = *number;
        } else {
          return fail("bad register option '" + std::string(option) + "'");
        }
      }
      if (index_.count(entry.name) != 0) return fail("register '" + entry.name + "' twice");
      if (!addresses.insert(entry.address).second) return fail("register address used twice");
      index_.emplace(entry.name, static_cast<int32_t>(registers_.size()));
      registers_.push_back(std::move(entry));
    } else if (statement == "event") {
      const auto id = fields.size() == 3 ? ParseNumber(fields[2]) : std::nullopt;
      if (!id) return fail("event takes a name and a number");
      events_.push_back(DesignEvent{std::string(fields[1]), *id});
    } else {
      return fail("unknown statement '" + std::string(statement) + "'");
    }
  }
  return true;
}

bool DesignProfile::RunsOn(uint32_t boardType) const {
  if (boardTypes_.empty()) return true;
  for (uint32_t type : boardTypes_) {
    if (type == boardType) return true;
  }
  return false;
}

int32_t DesignProfile::FindRegister(std::string_view name) const {
  const auto found = index_.find(std::string(name));
  return found == index_.end() ? -1 : found->second;
}

uint32_t DesignProfile::AddressOf(std::string_view name) const {
  const int32_t index = FindRegister(name);
  return index < 0 ? 0 : registers_[static_cast<size_t>(index)].address;
}

}  // namespace vexa::sim
