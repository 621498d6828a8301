// A block of the simulated hardware design behind an inner handle: it sees the writes of the
// operators it owns and brings the operators it computes up to date before they are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::grabcore {

// The current values of the design's operators, by full path. Reads of a path the design lacks
// give 0 or an empty text; writes to it are dropped. Writes bypass the access checks (the
// design sets its own status operators) and are cut to the operator's width.
class DesignValues {
 public:
  virtual ~DesignValues() = default;
  virtual bool Has(std::string_view path) const = 0;
  virtual uint64_t Integer(std::string_view path) const = 0;
  virtual void SetInteger(std::string_view path, uint64_t value) = 0;
  virtual double Number(std::string_view path) const = 0;
  virtual void SetNumber(std::string_view path, double value) = 0;
  virtual std::string Text(std::string_view path) const = 0;
};

class DesignBlock {
 public:
  virtual ~DesignBlock() = default;
  // When the design starts on a board, and before a caller's write of `path` is stored.
  virtual void Starting(DesignValues& values) { (void)values; }
  virtual void Writing(DesignValues& values, std::string_view path) { (void)values, (void)path; }
  // After a caller's write of `path` was stored; `previous` is the integer value it replaced.
  virtual void Written(DesignValues& values, std::string_view path, uint64_t previous) {
    (void)values, (void)path, (void)previous;
  }
  // Before a caller reads `path`.
  virtual void Reading(DesignValues& values, std::string_view path) { (void)values, (void)path; }
};

// The common prefixes of the design's operator paths.
constexpr std::string_view kProcess0 = "Device1_Process0_";
constexpr std::string_view kTrigger = "Device1_Process1_Trigger_";

// The value a mode operator takes for a one-shot pulse; the design returns it to 0 once acted.
constexpr uint64_t kModePulse = 2;

}  // namespace vexa::grabcore
