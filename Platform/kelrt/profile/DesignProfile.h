// Design profiles: the simulated hardware designs of the TB-1200 family.
//
// A design profile is the stand-in's form of a compiled hardware design: the design's name,
// the board types it runs on, its registers (name, address, width, bit position, direction,
// initial value), its events and its operator parameters. The hardware-applet runtime stand-in
// answers its look-ups from a profile; the HAL stand-in addresses the same register map, so that a
// register found by name is the register the simulated firmware serves. The text format is
// described in Platform/kelrt/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexa::sim {

enum class RegisterDirection : int32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

struct DesignRegister {
  std::string name;
  uint32_t address = 0;
  uint32_t width = 64;  // bits
  uint32_t bitPosition = 0;
  RegisterDirection direction = RegisterDirection::kReadWrite;
  uint64_t initValue = 0;
};

struct DesignEvent {
  std::string name;
  uint64_t id = 0;
  int32_t kind = 1;
};

// What an operator parameter holds: an unsigned integer of 1 to 64 bits, a signed integer of
// 32 or 64 bits, a double or a text.
enum class OperatorKind : int32_t { kUnsigned, kSigned, kDouble, kText };

// A value of an operator parameter: integers as their 64-bit pattern (signed ones
// sign-extended), doubles in `number`, texts in `text`.
struct OperatorValue {
  uint64_t integer = 0;
  double number = 0.0;
  std::string text;
};

// An entry of an enumeration operator: its name (also its display label) and value.
struct OperatorEntry {
  std::string name;
  int32_t value = 0;
};

struct DesignOperator {
  std::string path;
  OperatorKind kind = OperatorKind::kUnsigned;
  uint32_t bits = 32;  // integers: the width; 0 for doubles and texts
  RegisterDirection access = RegisterDirection::kReadWrite;
  OperatorValue minimum;  // integers and doubles
  OperatorValue maximum;
  OperatorValue init;
  // How the frame-grabber library describes it in its parameter-information tree: display
  // label and unit (empty: none given), enumeration entries, and a node kind that replaces the
  // kind's own (0: none; 7 and 8 are kinds that applets pass over).
  std::string label;
  std::string unit;
  std::vector<OperatorEntry> entries;
  int32_t nodeKind = 0;

  // Whether the value lies within the operator's width and bounds (texts: its length within
  // the text capacity).
  bool Accepts(const OperatorValue& value) const;
};

// Parses a value of that kind: a decimal or 0x number (with a leading '-' for signed
// integers), a floating-point number, or a text without blanks (any text). Width and bounds are
// not checked; nullopt when the text is no value of the kind.
std::optional<OperatorValue> ParseOperatorValue(OperatorKind kind, std::string_view text);

class DesignProfile {
 public:
  // Parses profile text; the text ends at its first NUL byte, whatever follows it. `baseDir`
  // resolves relative `include` statements. Returns nullopt and sets `error`
  // ("<file>:<line>: <reason>") on a malformed profile.
  static std::optional<DesignProfile> Parse(std::string_view text, const std::string& origin,
                                            const std::string& baseDir, std::string& error);
  // Reads and parses a profile file.
  static std::optional<DesignProfile> Load(const std::string& path, std::string& error);

  const std::string& Name() const { return name_; }
  const std::string& Version() const { return version_; }
  int32_t DesignType() const { return designType_; }
  // Board types the design runs on; empty means any.
  const std::vector<uint32_t>& BoardTypes() const { return boardTypes_; }
  bool RunsOn(uint32_t boardType) const;

  const std::vector<DesignRegister>& Registers() const { return registers_; }
  const std::vector<DesignEvent>& Events() const { return events_; }
  const std::vector<DesignOperator>& Operators() const { return operators_; }
  // Index of the register of that name, or -1.
  int32_t FindRegister(std::string_view name) const;
  // Index of the register at that address, or -1.
  int32_t FindRegisterAt(uint32_t address) const;
  // Address of the register of that name, or 0 when the design has none.
  uint32_t AddressOf(std::string_view name) const;
  // The profile text as it was read, up to its first NUL byte (the "hardware image").
  const std::string& Text() const { return text_; }

 private:
  bool ParseInto(std::string_view text, const std::string& origin, const std::string& baseDir,
                 int depth, std::string& error);

  std::string name_;
  std::string version_;
  int32_t designType_ = 0;
  std::vector<uint32_t> boardTypes_;
  std::vector<DesignRegister> registers_;
  std::vector<DesignEvent> events_;
  std::vector<DesignOperator> operators_;
  std::unordered_map<std::string, int32_t> index_;
  std::unordered_map<uint32_t, int32_t> addressIndex_;
  std::string text_;
};

// Parses a board type given as a number (decimal or 0x...) or as a display name of
// the board-type list ("TB-1200-CXP6-x4"); nullopt when it is neither.
std::optional<uint32_t> ParseBoardType(std::string_view text);

// Parses an unsigned number in decimal or with a 0x prefix; nullopt on any other text or
// on overflow of 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view text);

}  // namespace vexa::sim
