/*
 * Builds a table of design operators from a profile text and a list of overrides, and numbers them
 * with ids. It serves typed reads and writes by id for the outside caller, and untyped access by
 * path through Values for the design. The constructor parses the profile, applies the overrides in
 * order, and numbers the operators from 1, skipping grabcore's own ids. It then indexes them by
 * path and by id, builds a ParameterTree over pointers into operators_, and hands values_ to the
 * design. Get, Set and Snapshot work under mutex_, with Get and Set calling the design's hooks
 * around the access. The Values accessors take no lock themselves.
 */
#include "OperatorTable.h"

#include <cstdio>
#include <cstring>

#include "grabcore.h"
#include "outside/OperatorText.h"

namespace vexa::grabcore {
namespace {

using vexa::sim::DesignOperator;
using vexa::sim::OperatorKind;
using vexa::sim::OperatorValue;
using vexa::sim::ParseOperatorValue;

// grabcore's own parameter ids, which no operator takes.
constexpr int32_t kOwnParameterIds[] = {600, 601, 3050, 3060, 3080, 3090, 5210, 24092};

// A linear scan over the eight ids; the list is small.
bool IsOwnParameterId(int32_t id) {
  for (int32_t own : kOwnParameterIds) {
    if (own == id) return true;
  }
  return false;
}

std::string ValueText(const DesignOperator& declared, const OperatorValue& value) {
  char text[64];
  switch (declared.kind) {
    case OperatorKind::kUnsigned:
      std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value.integer));
      return text;
    case OperatorKind::kSigned:
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.integer));
      return text;
    case OperatorKind::kDouble:
      std::snprintf(text, sizeof text, "%.17g", value.number);
      return text;
    case OperatorKind::kText:
      return value.text;
  }
  return {};
}

// A refused value as the caller gave it: an integer as its type code makes it (-8 through type
// code 1 or 3, not the unsigned value of its bits), anything else as the operator would hold it.
std::string GivenText(const DesignOperator& declared, const OperatorValue& written,
                      int32_t type) {
  char text[32];
  if (type == kTypeInt32) {
    // An unsigned operator given the word 0xFFFFFFF8 through type code 1 stores 4294967288; the
    // cast here prints it as -8, as the caller wrote it.
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(written.integer));
    return text;
  }
  if (type == kTypeInt64) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(written.integer));
    return text;
  }
  if (type == kTypeUInt32 || type == kTypeUInt64) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(written.integer));
    return text;
  }
  return ValueText(declared, written);
}

// A double as an unsigned integer, truncated; 0 below 1 (NaN included), the largest above.
uint64_t ClampToUnsigned(double value) {
  if (!(value >= 1.0)) return 0;
  // The literal rounds to 2^64 as a double, so this catches every value the cast below could not
  // represent.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<uint64_t>(value);
}

bool IsInteger(OperatorKind kind) {
  return kind == OperatorKind::kUnsigned || kind == OperatorKind::kSigned;
}

// Whether an operator of that kind takes the type code.
bool Takes(OperatorKind kind, int32_t type) {
  // Any integer type code suits either integer kind; narrow against wide is settled later, in Get
  // and Set.
  if (IsIntegerType(type)) return IsInteger(kind);
  switch (type) {
    case kTypeDouble:
      return kind == OperatorKind::kDouble;
    case kTypeText:
      return kind == OperatorKind::kText;
    default:
      return false;
  }
}

// The type codes an operator of that kind takes, as a record names them.
const char* TypeCodesTaken(OperatorKind kind) {
  switch (kind) {
    case OperatorKind::kUnsigned:
    case OperatorKind::kSigned:
      return kIntegerTypeCodes;
    case OperatorKind::kDouble:
      return "5 (a double)";
    case OperatorKind::kText:
      return "6 (a text)";
  }
  return "";
}

// A type code the operator does not take.
OperatorAccess TypeRefused(const DesignOperator& declared) {
  OperatorAccess access{FG_SIM_TYPE_NOT_ACCEPTED, declared.path, {}, {}};
  access.typeCodesTaken = TypeCodesTaken(declared.kind);
  return access;
}

// A text operator holding `text`, read and write.
DesignOperator TextOperator(const std::string& path) {
  DesignOperator entry;
  entry.path = path;
  entry.kind = OperatorKind::kText;
  entry.bits = 0;
  return entry;
}

std::vector<DesignOperator> DeclaredOperators(std::string_view profileText) {
  std::string error;
  // A parse error is dropped: a profile that does not parse yields no declared operators, leaving
  // only those that overrides add.
  auto profile = vexa::sim::DesignProfile::Parse(profileText, "image", ".", error);
  return profile ? profile->Operators() : std::vector<DesignOperator>{};
}

// Overrides apply by path in list order, so a later override of the same path sees the result of
// the earlier one.
void ApplyOverride(std::vector<DesignOperator>& operators, const OperatorTable::Override& change) {
  auto found = operators.begin();
  while (found != operators.end() && found->path != change.path) ++found;
  // An override with no value removes the operator, if one has that path.
  if (!change.value) {
    if (found != operators.end()) operators.erase(found);
    return;
  }
  if (found == operators.end()) {
    operators.push_back(TextOperator(change.path));
    // The new entry is the last one; found was end() and must be pointed at it.
    found = operators.end() - 1;
  }
  auto value = ParseOperatorValue(found->kind, *change.value);
  // A value the declared kind cannot parse or accept, for example "abc" for an unsigned operator,
  // turns the operator into a text operator holding that text.
  if (!value || !found->Accepts(*value)) {
    *found = TextOperator(change.path);
    value = ParseOperatorValue(OperatorKind::kText, *change.value);
  }
  found->init = *value;
}

}  // namespace

OperatorTable::OperatorTable(std::string_view profileText, const std::vector<Override>& overrides,
                             const BoardLink& board)
    : design_(std::make_unique<SimulatedDesign>(board)) {
  std::vector<DesignOperator> declared = DeclaredOperators(profileText);
  for (const Override& change : overrides) ApplyOverride(declared, change);
  // Ids start at 1, so IdOf's 0 never names an operator; with the skips, the 600th operator gets
  // id 602.
  int32_t id = 0;
  for (DesignOperator& entry : declared) {
    do {
      ++id;
    } while (IsOwnParameterId(id));
    // If a path occurs twice, emplace keeps the index of the first, so IdOf and Values reach only
    // that one.
    byPath_.emplace(entry.path, operators_.size());
    byId_.emplace(id, operators_.size());
    ids_.push_back(id);
    // Each operator's current value starts as its declared initial value.
    OperatorValue initial = entry.init;
    operators_.push_back(Operator{std::move(entry), std::move(initial)});
  }
  std::vector<ParameterTree::Entry> described;
  for (size_t i = 0; i < operators_.size(); ++i) {
    described.push_back({&operators_[i].declared, ids_[i]});
  }
  // The tree holds pointers into operators_, so it is built only once the vector is complete;
  // operators_ must not grow afterwards.
  tree_ = std::make_unique<ParameterTree>(described);
  // The design first sees the table fully filled and indexed.
  design_->Starting(values_);
}

int32_t OperatorTable::IdOf(std::string_view path) const {
  const auto found = byPath_.find(std::string(path));
  return found == byPath_.end() ? 0 : ids_[found->second];
}

std::string OperatorTable::PathOf(int32_t id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? std::string() : operators_[found->second].declared.path;
}

OperatorTable::Operator* OperatorTable::Find(int32_t id) {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &operators_[found->second];
}

OperatorAccess OperatorTable::Get(int32_t id, void* value, int32_t type) {
  OperatorAccess access;
  Operator* entry = Find(id);
  // An unknown id is checked first, so it outranks a null buffer or a wrong type.
  if (entry == nullptr) return {FG_SIM_UNKNOWN_PARAMETER, {}, {}, {}};
  access.path = entry->declared.path;
  const DesignOperator& declared = entry->declared;
  if (value == nullptr) return {FG_SIM_NULL_VALUE, access.path, {}, {}};
  if (!Takes(declared.kind, type)) return TypeRefused(declared);
  std::lock_guard<std::mutex> lock(mutex_);
  // Reading is handed values_ under the lock before the value is copied out, so the copy reflects
  // whatever the design has set.
  design_->Reading(values_, access.path);
  const OperatorValue& current = entry->value;
  // The narrow range test depends on the declared kind: a signed -8 fits and is written as
  // 0xFFFFFFF8, while an unsigned 5000000000 exceeds UINT32_MAX and is refused.
  if (IsNarrowIntegerType(type)) {
    const bool fits = declared.kind == OperatorKind::kUnsigned
                          ? current.integer <= UINT32_MAX
                          : static_cast<int64_t>(current.integer) >= INT32_MIN &&
                                static_cast<int64_t>(current.integer) <= INT32_MAX;
    if (!fits) return {FG_SIM_VALUE_OUT_OF_RANGE, access.path, {}, {}};
    const auto word = static_cast<uint32_t>(current.integer);
    std::memcpy(value, &word, sizeof word);
  } else if (IsWideIntegerType(type)) {
    std::memcpy(value, &current.integer, sizeof current.integer);
  } else if (type == kTypeDouble) {
    std::memcpy(value, &current.number, sizeof current.number);
  } else {
    // The text is copied with its terminator, so the caller's buffer must hold size() + 1 bytes.
    std::memcpy(value, current.text.c_str(), current.text.size() + 1);
  }
  access.value = ValueText(declared, current);
  return access;
}

OperatorAccess OperatorTable::Set(int32_t id, const void* value, int32_t type) {
  OperatorAccess access;
  Operator* entry = Find(id);
  if (entry == nullptr) return {FG_SIM_UNKNOWN_PARAMETER, {}, {}, {}};
  access.path = entry->declared.path;
  const DesignOperator& declared = entry->declared;
  if (value == nullptr) return {FG_SIM_NULL_VALUE, access.path, {}, {}};
  if (!Takes(declared.kind, type)) return TypeRefused(declared);
  OperatorValue written;
  if (IsNarrowIntegerType(type)) {
    uint32_t word = 0;
    // memcpy reads the caller's bytes without assuming any alignment of the buffer.
    std::memcpy(&word, value, sizeof word);
    // A signed operator takes the word as a signed 32-bit value.
    written.integer = declared.kind == OperatorKind::kSigned
                          ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)))
                          : word;
  } else if (IsWideIntegerType(type)) {
    std::memcpy(&written.integer, value, sizeof written.integer);
  } else if (type == kTypeDouble) {
    std::memcpy(&written.number, value, sizeof written.number);
  } else {
    const auto* text = static_cast<const char*>(value);
    // strnlen bounds the read at the capacity, so an unterminated buffer is cut there.
    written.text.assign(text, strnlen(text, VEXA_OPERATOR_TEXT_CAPACITY));
  }
  access.value = ValueText(declared, written);
  // The read-only check comes before the range check, so a read-only operator reports
  // FG_SIM_READ_ONLY even for an out-of-range value.
  if (declared.access == vexa::sim::RegisterDirection::kRead) {
    access.result = FG_SIM_READ_ONLY;
  } else if (!declared.Accepts(written)) {
    access.result = FG_SIM_VALUE_OUT_OF_RANGE;
  }
  // A refused write takes no lock, calls no design hook and leaves the stored value as it was.
  if (access.result != 0) {
    access.value = GivenText(declared, written, type);
    return access;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  design_->Writing(values_, access.path);
  // The previous integer field is captured before it is overwritten and passed to Written,
  // whatever the operator's kind.
  const uint64_t previous = entry->value.integer;
  entry->value = std::move(written);
  design_->Written(values_, access.path, previous);
  return access;
}

std::vector<std::pair<std::string, std::string>> OperatorTable::Snapshot() {
  // The lock keeps the snapshot from interleaving with a Set or a Get.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, std::string>> snapshot;
  for (const Operator& entry : operators_) {
    snapshot.emplace_back(entry.declared.path, ValueText(entry.declared, entry.value));
  }
  return snapshot;
}

OperatorTable::Operator* OperatorTable::Values::At(std::string_view path) const {
  const auto found = table_.byPath_.find(std::string(path));
  return found == table_.byPath_.end() ? nullptr : &table_.operators_[found->second];
}

bool OperatorTable::Values::Has(std::string_view path) const {
  return At(path) != nullptr;
}

uint64_t OperatorTable::Values::Integer(std::string_view path) const {
  const Operator* entry = At(path);
  if (entry == nullptr) return 0;
  if (entry->declared.kind == OperatorKind::kDouble) {
    // Doubles are truncated through the clamp: 2.9 reads as 2 and -1.0 as 0. Text operators read
    // as 0.
    return ClampToUnsigned(entry->value.number);
  }
  return IsInteger(entry->declared.kind) ? entry->value.integer : 0;
}

void OperatorTable::Values::SetInteger(std::string_view path, uint64_t value) {
  Operator* entry = At(path);
  if (entry == nullptr) return;
  if (entry->declared.kind == OperatorKind::kDouble) {
    entry->value.number = static_cast<double>(value);
  } else if (IsInteger(entry->declared.kind)) {
    const uint32_t bits = entry->declared.bits;
    // The value is masked to the declared width, so 300 in an 8-bit operator stores 44. A width of
    // 64 or more skips the shift, which would otherwise be undefined.
    entry->value.integer = bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
  }
}

double OperatorTable::Values::Number(std::string_view path) const {
  const Operator* entry = At(path);
  if (entry == nullptr) return 0.0;
  if (entry->declared.kind == OperatorKind::kDouble) return entry->value.number;
  return static_cast<double>(Integer(path));
}

void OperatorTable::Values::SetNumber(std::string_view path, double value) {
  Operator* entry = At(path);
  if (entry == nullptr) return;
  if (entry->declared.kind == OperatorKind::kDouble) {
    entry->value.number = value;
  } else {
    // The value is rounded by adding 0.5 and truncating, so 2.5 stores 3; anything below 0.5
    // stores 0.
    SetInteger(path, ClampToUnsigned(value + 0.5));
  }
}

std::string OperatorTable::Values::Text(std::string_view path) const {
  const Operator* entry = At(path);
  // Every kind is returned formatted as text, and an unknown path gives an empty string.
  return entry == nullptr ? std::string() : ValueText(entry->declared, entry->value);
}

}  // namespace vexa::grabcore
