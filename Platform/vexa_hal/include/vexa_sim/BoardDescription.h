// One simulated board as the board description file (VEXA_SIM_BOARDS) describes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexa::sim {

// The keys looked up in a board description (Get, GetNumber). A board keeps a copy of its
// description and its modules may look keys up on their own threads; the copies share one
// record, so the keys no module reads can be named once the modules are attached.
class KeyLookups {
 public:
  void Add(const std::string& key);
  bool Contains(const std::string& key) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> keys_;  // guarded by mutex_
};

struct BoardDescription {
  uint32_t index = 0;   // board index, the order of the board in the file
  uint32_t type = 0;    // board-type id ("board/type")
  uint32_t serial = 0;  // "board/serial"
  uint32_t firmwareMajor = 0;
  uint32_t firmwareMinor = 0;
  std::string designPath;            // design profile file of the design loaded at power-up
  bool designGiven = false;          // named by the file; a default design may be missing (empty)
  std::vector<std::string> modules;  // modules allowed on the board; empty: every module decides
  // Every key of the board's section, as written (module keys carry a "<module>." prefix).
  std::map<std::string, std::string> keys;
  std::string origin;                   // the file the board was read from
  int line = 0;                         // its [board] line
  std::map<std::string, int> keyLines;  // the line of each key
  std::shared_ptr<KeyLookups> lookups = std::make_shared<KeyLookups>();

  // Value of a key, or nullopt.
  std::optional<std::string> Get(const std::string& key) const;
  // Value of a key as an unsigned number (decimal or 0x...), or `fallback` when the key is
  // missing; nullopt when it is present but not a number.
  std::optional<uint64_t> GetNumber(const std::string& key, uint64_t fallback) const;
  // True when `module` may attach to this board (no modules list, or listed in it).
  bool AllowsModule(const std::string& module) const;
  // "<origin>:<line>: " of a key, or of the [board] line when the key is not written.
  std::string Place(const std::string& key) const;
  // A text for each module key ("<module>.<key>") of the section that nothing has looked up,
  // with its file and line: once the modules are attached, the keys no module of the board
  // reads (a misspelt key, a key of another kind of board).
  std::vector<std::string> UnreadModuleKeys() const;
};

// Reads a board description file. Returns nullopt and sets `error` on a malformed file.
// `designDir` resolves design names that are not paths. A file that describes no board is
// read (no boards) and said in `notes`, with its file and line.
std::optional<std::vector<BoardDescription>> LoadBoardDescriptions(const std::string& path,
                                                                   const std::string& designDir,
                                                                   std::string& error,
                                                                   std::vector<std::string>& notes);
std::optional<std::vector<BoardDescription>> ParseBoardDescriptions(
    const std::string& text, const std::string& origin, const std::string& baseDir,
    const std::string& designDir, std::string& error, std::vector<std::string>& notes);

// The set-up without a description file: one CoaXPress board, index 0.
std::vector<BoardDescription> DefaultBoardDescriptions(const std::string& designDir);

// The design profile a board type runs by default (file name in the designs folder).
std::string DefaultDesignName(uint32_t boardType);

}  // namespace vexa::sim
