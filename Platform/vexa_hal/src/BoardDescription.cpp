/*
 * Reads board description files into BoardDescription records and answers lookups on them.
 * ParseBoardDescriptions first collects each [board] section's keys with their line numbers,
 * rejecting anything but comments, [board] lines and known keys; Resolve then turns the keys into
 * type, serial, firmware, design path and module list. Every Get and GetNumber records its key in
 * the KeyLookups record that copies of a description share, so UnreadModuleKeys, called once
 * modules have attached, can name the module keys nobody read. LoadBoardDescriptions reads the
 * file and passes its folder on for relative design paths.
 */
#include "vexa_sim/BoardDescription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "outside/BoardTypes.h"
#include "profile/DesignProfile.h"

namespace vexa::sim {
namespace {

// A board without a "serial" key gets this base plus its index, so board 2 gets 0x12000002.
constexpr uint32_t kDefaultSerialBase = 0x12000000;
constexpr uint32_t kDefaultFirmwareMajor = 3;
constexpr uint32_t kDefaultFirmwareMinor = 3;

// Strips spaces, tabs and carriage returns, so files with CRLF endings parse the same. A line of
// only whitespace becomes "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Commas, spaces and tabs all separate items. The appended comma flushes the last item, and empty
// items are dropped, so "cxp, clserial,,x" gives cxp, clserial and x.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

// The board types' names as written, for the text of an unknown type.
std::string BoardTypeNames() {
  // VEXA_BOARD_TYPES expands the macro once per board type. Only the name argument is used, joined
  // with ", ".
  std::string names;
#define VEXA_APPEND_BOARD_NAME(constant, id, name) \
  names += std::string(names.empty() ? "" : ", ") + name;
  VEXA_BOARD_TYPES(VEXA_APPEND_BOARD_NAME)
#undef VEXA_APPEND_BOARD_NAME
  return names;
}

// Fills type, serial, firmware, design and modules from the keys; false with `error` set on
// a bad value, naming the file and line.
bool Resolve(BoardDescription& board, const std::string& baseDir, const std::string& designDir,
             std::string& error) {
  // Keys are read through Get, so each one Resolve reads counts as looked up.
  const auto type = board.Get("type");
  if (!type) {
    error = board.Place("type") + "board " + std::to_string(board.index) + " has no type";
    return false;
  }
  const auto parsedType = ParseBoardType(*type);
  if (!parsedType) {
    error = board.Place("type") + "unknown board type '" + *type + "' (the types are " +
            BoardTypeNames() + ", written as here, or a type id such as 0xB210)";
    return false;
  }
  board.type = *parsedType;
  // A missing serial takes the default. A serial that is written but is not a number, or does not
  // fit in 32 bits, is an error.
  const auto serial = board.GetNumber("serial", kDefaultSerialBase + board.index);
  if (!serial || *serial > UINT32_MAX) {
    error = board.Place("serial") + "bad serial";
    return false;
  }
  board.serial = static_cast<uint32_t>(*serial);
  board.firmwareMajor = kDefaultFirmwareMajor;
  board.firmwareMinor = kDefaultFirmwareMinor;
  if (const auto firmware = board.Get("firmware")) {
    // With no dot, substr(0, npos) takes the whole text and minor is 0, so "4" means 4.0. "4.12"
    // gives 4 and 12, and each part must be at most 255.
    const size_t dot = firmware->find('.');
    const auto major = ParseNumber(firmware->substr(0, dot));
    const auto minor = dot == std::string::npos ? std::optional<uint64_t>(0)
                                                : ParseNumber(firmware->substr(dot + 1));
    if (!major || !minor || *major > 255 || *minor > 255) {
      error = board.Place("firmware") + "firmware is <major>.<minor>";
      return false;
    }
    board.firmwareMajor = static_cast<uint32_t>(*major);
    board.firmwareMinor = static_cast<uint32_t>(*minor);
  }
  if (const auto design = board.Get("design")) {
    board.designGiven = true;
    // A name without a slash is looked up in designDir, so "cxp6_x4" with designDir /d gives
    // /d/cxp6_x4.design. A path starting with a slash is used as it is. Any other path is relative
    // to the description file's folder.
    board.designPath = design->find('/') == std::string::npos
                           ? designDir + "/" + *design + ".design"
                           : ((*design)[0] == '/' ? *design : baseDir + "/" + *design);
  } else {
    // Without a "design" key the type's default design is used, and designGiven stays false to
    // tell it apart from a design the file names.
    board.designPath = designDir + "/" + DefaultDesignName(board.type) + ".design";
  }
  if (const auto modules = board.Get("modules")) board.modules = SplitList(*modules);
  return true;
}

// Reads a whole regular file; false with `why` set otherwise. The file is opened first and
// checked through its descriptor (a folder opens like a file and reads as empty; a FIFO would
// hold a blocking open), so what is checked is what is read.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& why) {
  // O_NONBLOCK keeps the open from blocking on a FIFO. The checks below use this descriptor, not
  // the path, so the file checked is the one read.
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat info;
  bool complete = false;
  if (fstat(file, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
  } else {
    text.clear();
    char chunk[4096];
    // Reads until end of file. EINTR retries; any other error stops with `why` set, and `text` may
    // then hold a partial read.
    for (;;) {
      const ssize_t count = read(file, chunk, sizeof chunk);
      if (count > 0) {
        text.append(chunk, static_cast<size_t>(count));
      } else if (count == 0) {
        complete = true;
        break;
      } else if (errno != EINTR) {
        why = std::strerror(errno);
        break;
      }
    }
  }
  // Reached on every path after a successful open, so the descriptor is always closed.
  close(file);
  return complete;
}

}  // namespace

// Copies of a description share this set through a shared_ptr, and the mutex lets modules on
// different threads record keys at the same time.
void KeyLookups::Add(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.insert(key);
}

bool KeyLookups::Contains(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.count(key) != 0;
}

// The key is recorded before the search, so a key that is asked for but absent still counts as
// read.
std::optional<std::string> BoardDescription::Get(const std::string& key) const {
  lookups->Add(key);
  const auto found = keys.find(key);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

// The fallback applies only when the key is absent. A key that is written but fails ParseNumber
// gives nullopt.
std::optional<uint64_t> BoardDescription::GetNumber(const std::string& key,
                                                    uint64_t fallback) const {
  const auto value = Get(key);
  return value ? ParseNumber(*value) : std::optional<uint64_t>(fallback);
}

// An empty modules list means no restriction.
bool BoardDescription::AllowsModule(const std::string& module) const {
  if (modules.empty()) return true;
  for (const std::string& allowed : modules) {
    if (allowed == module) return true;
  }
  return false;
}

std::string BoardDescription::Place(const std::string& key) const {
  const auto found = keyLines.find(key);
  return origin + ":" + std::to_string(found != keyLines.end() ? found->second : line) + ": ";
}

// Only dotted keys count as module keys, since the parser rejects unknown plain keys. The multimap
// is ordered by line number, so the texts follow the file, not the key order of `keys`.
std::vector<std::string> BoardDescription::UnreadModuleKeys() const {
  const char* typeName = boards::BoardTypeName(type);
  const std::string kind =
      typeName != nullptr ? std::string("a ") + typeName : "of type " + std::to_string(type);
  std::multimap<int, std::string> unread;  // in the order of the file
  for (const auto& [key, value] : keys) {
    if (key.find('.') == std::string::npos || lookups->Contains(key)) continue;
    const auto written = keyLines.find(key);
    unread.emplace(written != keyLines.end() ? written->second : line,
                   Place(key) + "unknown key '" + key + "' (no module of board " +
                       std::to_string(index) + ", " + kind + ", reads it)");
  }
  std::vector<std::string> texts;
  for (auto& [at, text] : unread) texts.push_back(std::move(text));
  return texts;
}

std::string DefaultDesignName(uint32_t boardType) {
  switch (boardType) {
    case boards::kBoardTb1200Cxp6x4:
      return "cxp6_x4";
    case boards::kBoardTb1200Cxp6x2:
      return "cxp6_x2";
    case boards::kBoardTb1200Cxp12x4:
      return "cxp12_x4";
    case boards::kBoardTb1200Cxp12x1:
      return "cxp12_x1";
    case boards::kBoardTb1200ClFull:
      return "cl_full";
    case boards::kBoardTb1200ClBase:
      return "cl_base";
    case boards::kBoardTb1200ClhsX2:
      return "clhs_x2";
    case boards::kBoardTb1200ClhsX2Phy:
      return "clhs_x2_phy";
    default:
      return "unknown_board";
  }
}

// A line starting with # or ; is a comment. Each [board] line starts a new section whose index is
// the number of sections before it. The first syntax error aborts the whole parse with nullopt.
std::optional<std::vector<BoardDescription>> ParseBoardDescriptions(
    const std::string& text, const std::string& origin, const std::string& baseDir,
    const std::string& designDir, std::string& error, std::vector<std::string>& notes) {
  std::vector<BoardDescription> boards;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string where = origin + ":" + std::to_string(lineNumber) + ": ";
    if (line == "[board]") {
      boards.emplace_back();
      boards.back().index = static_cast<uint32_t>(boards.size() - 1);
      boards.back().origin = origin;
      boards.back().line = lineNumber;
      continue;
    }
    const size_t equals = line.find('=');
    // A line like "[Board]" or "[board] x" starts with '[' but is not exactly "[board]", so it is
    // rejected here.
    if (line[0] == '[' || equals == std::string::npos) {
      error = where + "expected [board] or key = value";
      return std::nullopt;
    }
    if (boards.empty()) {
      error = where + "key before the first [board]";
      return std::nullopt;
    }
    const std::string key = Trim(line.substr(0, equals));
    // A key is allowed if it is one of the five board keys or contains a dot (a module key). When
    // a key repeats within a section, its last value and line win.
    static const char* const kBoardKeys[] = {"type", "serial", "firmware", "design", "modules"};
    bool known = key.find('.') != std::string::npos;
    for (const char* boardKey : kBoardKeys) known = known || key == boardKey;
    if (!known) {
      error = where + "unknown key '" + key + "'";
      return std::nullopt;
    }
    boards.back().keys[key] = Trim(line.substr(equals + 1));
    boards.back().keyLines[key] = lineNumber;
  }
  if (boards.empty()) {
    notes.push_back(origin + ":" + std::to_string(std::max(lineNumber, 1)) +
                    ": no [board] in the file: it describes no board");
  }
  // Values are resolved only after the whole text is parsed, so a syntax error anywhere is
  // reported before any bad value.
  for (BoardDescription& board : boards) {
    if (!Resolve(board, baseDir, designDir, error)) return std::nullopt;
  }
  return boards;
}

std::optional<std::vector<BoardDescription>> LoadBoardDescriptions(
    const std::string& path, const std::string& designDir, std::string& error,
    std::vector<std::string>& notes) {
  std::string text;
  if (!ReadRegularFile(path, text, error)) {
    error = path + ": cannot read the board description file (" + error + ")";
    return std::nullopt;
  }
  // "boards.ini" gives the base folder "." and "/etc/x/boards.ini" gives "/etc/x". "/boards.ini"
  // gives an empty base, so relative designs become "/<design>".
  const size_t slash = path.rfind('/');
  const std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
  return ParseBoardDescriptions(text, path, baseDir, designDir, error, notes);
}

std::vector<BoardDescription> DefaultBoardDescriptions(const std::string& designDir) {
  std::string error;
  std::vector<std::string> notes;
  // Parsed like any file, so the board gets serial kDefaultSerialBase, firmware 3.3 and its type's
  // default design. If parsing fails, the result is an empty list.
  auto boards = ParseBoardDescriptions("[board]\ntype = TB-1200-CXP6-x4\n", "default", ".",
                                       designDir, error, notes);
  return boards ? *boards : std::vector<BoardDescription>{};
}

}  // namespace vexa::sim
