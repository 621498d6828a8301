// The operators an inner grabber handle serves: the operator lines of the hardware image's
// design, with ids, current values and the parameter functions' checks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ParameterTree.h"
#include "design/SimulatedDesign.h"
#include "profile/DesignProfile.h"

namespace vexa::grabcore {

// Parameter type codes of the parameter functions.
constexpr int32_t kTypeInt32 = 1;
constexpr int32_t kTypeUInt32 = 2;
constexpr int32_t kTypeInt64 = 3;
constexpr int32_t kTypeUInt64 = 4;
constexpr int32_t kTypeDouble = 5;
constexpr int32_t kTypeText = 6;

// Whether a type code names a 32-bit integer (1, 2) or a 64-bit one (3, 4).
constexpr bool IsNarrowIntegerType(int32_t type) {
  return type == kTypeInt32 || type == kTypeUInt32;
}
constexpr bool IsWideIntegerType(int32_t type) {
  return type == kTypeInt64 || type == kTypeUInt64;
}
constexpr bool IsIntegerType(int32_t type) {
  return IsNarrowIntegerType(type) || IsWideIntegerType(type);
}
// The integer type codes as a record names them.
constexpr char kIntegerTypeCodes[] = "1, 2, 3 or 4 (an integer)";

// What a read or write did: its status, and the value read or written as text for the log.
// A type code refused (FG_SIM_TYPE_NOT_ACCEPTED) also tells the codes the parameter takes.
struct OperatorAccess {
  int32_t result = 0;
  std::string path;
  std::string value;
  std::string typeCodesTaken;
};

class OperatorTable {
 public:
  // An override of the design: a new initial value, or none to remove the operator.
  struct Override {
    std::string path;
    std::optional<std::string> value;
  };

  // The operators of profile text (empty when the text is no profile), overrides applied, with
  // ids from 1 in file order that skip grabcore's own parameter ids.
  // The design's blocks run on `board`.
  OperatorTable(std::string_view profileText, const std::vector<Override>& overrides,
                const BoardLink& board = {});

  // The id of an operator path, or 0 when the design does not declare it.
  int32_t IdOf(std::string_view path) const;
  // The path of an id, or empty.
  std::string PathOf(int32_t id) const;

  // grabcore's parameter-information tree of these operators (port 0); null without operators.
  ParameterInfoNode* ParameterInfoRoot() const { return tree_->Root(); }

  OperatorAccess Get(int32_t id, void* value, int32_t type);
  OperatorAccess Set(int32_t id, const void* value, int32_t type);

  // Runs `action(design, values)` under the table's lock.
  template <typename Action>
  auto WithDesign(Action&& action) {
    std::lock_guard<std::mutex> lock(mutex_);
    return action(*design_, values_);
  }
  // The pictures of the design's DMA channel (their own lock; never under the table's).
  Acquisition& Pictures() { return design_->Pictures(); }
  // Every operator's path and current value as text, in file order.
  std::vector<std::pair<std::string, std::string>> Snapshot();

 private:
  struct Operator {
    vexa::sim::DesignOperator declared;
    vexa::sim::OperatorValue value;
  };
  Operator* Find(int32_t id);

  // The operators' values as the design's blocks see them (the table's lock held).
  class Values : public DesignValues {
   public:
    explicit Values(OperatorTable& table) : table_(table) {}
    bool Has(std::string_view path) const override;
    uint64_t Integer(std::string_view path) const override;
    void SetInteger(std::string_view path, uint64_t value) override;
    double Number(std::string_view path) const override;
    void SetNumber(std::string_view path, double value) override;
    std::string Text(std::string_view path) const override;

   private:
    Operator* At(std::string_view path) const;
    OperatorTable& table_;
  };

  std::mutex mutex_;  // guards the values
  std::vector<Operator> operators_;
  std::vector<int32_t> ids_;  // parallel to operators_
  std::unordered_map<std::string, size_t> byPath_;
  std::unordered_map<int32_t, size_t> byId_;
  std::unique_ptr<ParameterTree> tree_;
  Values values_{*this};
  std::unique_ptr<SimulatedDesign> design_;
};

}  // namespace vexa::grabcore
