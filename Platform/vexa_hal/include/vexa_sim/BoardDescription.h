// One simulated board as the board description file (VEXA_SIM_BOARDS) describes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::sim {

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

  // Value of a key, or nullopt.
  std::optional<std::string> Get(const std::string& key) const;
  // Value of a key as an unsigned number (decimal or 0x...), or `fallback` when the key is
  // missing; nullopt when it is present but not a number.
  std::optional<uint64_t> GetNumber(const std::string& key, uint64_t fallback) const;
  // True when `module` may attach to this board (no modules list, or listed in it).
  bool AllowsModule(const std::string& module) const;
};

// Reads a board description file. Returns nullopt and sets `error` on a malformed file.
// `designDir` resolves design names that are not paths.
std::optional<std::vector<BoardDescription>> LoadBoardDescriptions(const std::string& path,
                                                                   const std::string& designDir,
                                                                   std::string& error);
std::optional<std::vector<BoardDescription>> ParseBoardDescriptions(const std::string& text,
                                                                    const std::string& origin,
                                                                    const std::string& baseDir,
                                                                    const std::string& designDir,
                                                                    std::string& error);

// The set-up without a description file: one CoaXPress board, index 0.
std::vector<BoardDescription> DefaultBoardDescriptions(const std::string& designDir);

// The design profile a board type runs by default (file name in the designs folder).
std::string DefaultDesignName(uint32_t boardType);

}  // namespace vexa::sim
