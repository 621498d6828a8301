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

bool IsInteger(OperatorKind kind) {
  return kind == OperatorKind::kUnsigned || kind == OperatorKind::kSigned;
}

// Whether an operator of that kind takes the type code.
bool Takes(OperatorKind kind, int32_t type) {
  switch (type) {
    case kTypeUInt32:
    case kTypeInt64:
      return IsInteger(kind);
    case kTypeDouble:
      return kind == OperatorKind::kDouble;
    case kTypeText:
      return kind == OperatorKind::kText;
    default:
      return false;
  }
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
  auto profile = vexa::sim::DesignProfile::Parse(profileText, "image", ".", error);
  return profile ? profile->Operators() : std::vector<DesignOperator>{};
}

void ApplyOverride(std::vector<DesignOperator>& operators, const OperatorTable::Override& change) {
  auto found = operators.begin();
  while (found != operators.end() && found->path != change.path) ++found;
  if (!change.value) {
    if (found != operators.end()) operators.erase(found);
    return;
  }
  if (found == operators.end()) {
    operators.push_back(TextOperator(change.path));
    found = operators.end() - 1;
  }
  auto value = ParseOperatorValue(found->kind, *change.value);
  if (!value || !found->Accepts(*value)) {
    *found = TextOperator(change.path);
    value = ParseOperatorValue(OperatorKind::kText, *change.value);
  }
  found->init = *value;
}

}  // namespace

OperatorTable::OperatorTable(std::string_view profileText, const std::vector<Override>& overrides) {
  std::vector<DesignOperator> declared = DeclaredOperators(profileText);
  for (const Override& change : overrides) ApplyOverride(declared, change);
  int32_t id = 0;
  for (DesignOperator& entry : declared) {
    do {
      ++id;
    } while (IsOwnParameterId(id));
    byPath_.emplace(entry.path, operators_.size());
    byId_.emplace(id, operators_.size());
    ids_.push_back(id);
    OperatorValue initial = entry.init;
    operators_.push_back(Operator{std::move(entry), std::move(initial)});
  }
  std::vector<ParameterTree::Entry> described;
  for (size_t i = 0; i < operators_.size(); ++i) {
    described.push_back({&operators_[i].declared, ids_[i]});
  }
  tree_ = std::make_unique<ParameterTree>(described);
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
  if (entry == nullptr) return {FG_SIM_UNKNOWN_PARAMETER, {}, {}};
  access.path = entry->declared.path;
  const DesignOperator& declared = entry->declared;
  if (value == nullptr) return {FG_SIM_NULL_VALUE, access.path, {}};
  if (!Takes(declared.kind, type)) return {FG_SIM_TYPE_NOT_ACCEPTED, access.path, {}};
  std::lock_guard<std::mutex> lock(mutex_);
  const OperatorValue& current = entry->value;
  switch (type) {
    case kTypeUInt32: {
      const bool fits = declared.kind == OperatorKind::kUnsigned
                            ? current.integer <= UINT32_MAX
                            : static_cast<int64_t>(current.integer) >= INT32_MIN &&
                                  static_cast<int64_t>(current.integer) <= INT32_MAX;
      if (!fits) return {FG_SIM_VALUE_OUT_OF_RANGE, access.path, {}};
      const auto word = static_cast<uint32_t>(current.integer);
      std::memcpy(value, &word, sizeof word);
      break;
    }
    case kTypeInt64:
      std::memcpy(value, &current.integer, sizeof current.integer);
      break;
    case kTypeDouble:
      std::memcpy(value, &current.number, sizeof current.number);
      break;
    case kTypeText:
      std::memcpy(value, current.text.c_str(), current.text.size() + 1);
      break;
  }
  access.value = ValueText(declared, current);
  return access;
}

OperatorAccess OperatorTable::Set(int32_t id, const void* value, int32_t type) {
  OperatorAccess access;
  Operator* entry = Find(id);
  if (entry == nullptr) return {FG_SIM_UNKNOWN_PARAMETER, {}, {}};
  access.path = entry->declared.path;
  const DesignOperator& declared = entry->declared;
  if (value == nullptr) return {FG_SIM_NULL_VALUE, access.path, {}};
  if (!Takes(declared.kind, type)) return {FG_SIM_TYPE_NOT_ACCEPTED, access.path, {}};
  OperatorValue written;
  switch (type) {
    case kTypeUInt32: {
      uint32_t word = 0;
      std::memcpy(&word, value, sizeof word);
      // A signed operator takes the word as a signed 32-bit value.
      written.integer =
          declared.kind == OperatorKind::kSigned
              ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)))
              : word;
      break;
    }
    case kTypeInt64:
      std::memcpy(&written.integer, value, sizeof written.integer);
      break;
    case kTypeDouble:
      std::memcpy(&written.number, value, sizeof written.number);
      break;
    case kTypeText: {
      const auto* text = static_cast<const char*>(value);
      written.text.assign(text, strnlen(text, VEXA_OPERATOR_TEXT_CAPACITY));
      break;
    }
  }
  access.value = ValueText(declared, written);
  if (declared.access == vexa::sim::RegisterDirection::kRead) {
    access.result = FG_SIM_READ_ONLY;
    return access;
  }
  if (!declared.Accepts(written)) {
    access.result = FG_SIM_VALUE_OUT_OF_RANGE;
    return access;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entry->value = std::move(written);
  return access;
}

}  // namespace vexa::grabcore
