/*
 * Implements enumeration nodes. Each EnumEntry child becomes a node of its own: the map adopts it,
 * it is configured, appended to entries_ in document order and connected for reading. The integer
 * value lives in the value source. Entries translate it to and from symbolic names by linear
 * search, so with duplicate values or names the first entry wins. Public interface methods take
 * the node lock and do the access checks before calling the internal ReadInteger and WriteInteger
 * paths.
 */
#include "Enumeration.h"

#include "IntegerFeature.h"
#include "NodeMap.h"

namespace GenApi::impl {

bool Enumeration::ConfigureProperty(const PropertyDescription& property) {
  return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting);
}

void Enumeration::ConfigureChild(const NodeDescription& child) {
  // Children of any other kind get Node's default handling.
  if (child.kind != "EnumEntry") return Node::ConfigureChild(child);
  auto entry = std::make_unique<EnumEntry>(map_, child, Name());
  // The map takes ownership; the pointer returned by Adopt is kept, not the moved-from unique_ptr.
  EnumEntry& adopted = static_cast<EnumEntry&>(map_.Adopt(std::move(entry)));
  adopted.Configure(child);
  entries_.push_back(&adopted);
  Connect(adopted, Role::Reading);
}

void Enumeration::CheckConfiguration() {
  value_.Require(*this, "<Value> or <pValue>");
  if (entries_.empty()) FailProperty("has no <EnumEntry>", Line());
}

EnumEntry* Enumeration::EntryByValue(int64_t value) const {
  for (EnumEntry* entry : entries_)
    if (entry->Value() == value) return entry;
  return nullptr;
}

EnumEntry* Enumeration::EntryBySymbolic(const std::string& symbolic) const {
  for (EnumEntry* entry : entries_)
    if (entry->Symbolic() == symbolic) return entry;
  return nullptr;
}

void Enumeration::FailNoEntry(int64_t value) const {
  throw GenICam::OutOfRangeException(
      "Node '" + Name() + "': value " + std::to_string(value) + " matches no entry", __FILE__,
      __LINE__);
}

void Enumeration::WriteInteger(int64_t value) {
  EnumEntry* entry = EntryByValue(value);
  if (!entry) FailNoEntry(value);
  // Writing refuses a value whose entry is currently not available. Locking and the node's own
  // writability are left to callers such as SetIntValue.
  const EAccessMode mode = AccessOfLinked(*entry);
  if (!GenApi::IsAvailable(mode))
    throw GenICam::AccessException("Node '" + Name() + "': entry '" + entry->Symbolic() +
                                       "' is not available (access mode " + AccessModeName(mode) +
                                       ")",
                                   __FILE__, __LINE__);
  value_.Write(*this, value);
}

std::string Enumeration::ReadText(bool ignoreCache) {
  // A device value that matches no entry throws OutOfRangeException instead of producing a name.
  const int64_t value = ReadInteger(ignoreCache);
  EnumEntry* entry = EntryByValue(value);
  if (!entry) FailNoEntry(value);
  return entry->Symbolic();
}

// Formulas name entries symbolically. An unknown name is a logical error in the description, not a
// range error.
int64_t Enumeration::EntryValueForFormula(const std::string& symbolic) {
  if (EnumEntry* entry = EntryBySymbolic(symbolic)) return entry->Value();
  throw GenICam::LogicalErrorException("Node '" + Name() + "' has no entry '" + symbolic + "'",
                                       __FILE__, __LINE__);
}

void Enumeration::GetSymbolics(StringList_t& Symbolics) {
  auto lock = Lock();
  Symbolics.clear();
  // Only available entries are listed, whereas GetEntries returns every entry.
  for (EnumEntry* entry : entries_)
    if (GenApi::IsAvailable(AccessOfLinked(*entry))) Symbolics.push_back(entry->Symbolic());
}

void Enumeration::GetEntries(NodeList_t& Entries) {
  auto lock = Lock();
  Entries.assign(entries_.begin(), entries_.end());
}

void Enumeration::SetIntValue(int64_t Value, bool Verify) {
  auto lock = Lock();
  CheckWritable();
  WriteInteger(Value);
  if (Verify) CheckErrorIndicator();
}

int64_t Enumeration::GetIntValue(bool Verify, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  const int64_t value = ReadInteger(IgnoreCache);
  // Without Verify, a value that matches no entry is returned unchanged.
  if (Verify && !EntryByValue(value)) FailNoEntry(value);
  return value;
}

IEnumEntry* Enumeration::GetCurrentEntry(bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  // Returns nullptr when the current value matches no entry.
  return EntryByValue(ReadInteger(IgnoreCache));
}

IEnumEntry* Enumeration::GetEntryByName(const gcstring& Symbolic) {
  auto lock = Lock();
  return EntryBySymbolic(Symbolic.str());
}

IEnumEntry* Enumeration::GetEntry(int64_t IntValue) {
  auto lock = Lock();
  return EntryByValue(IntValue);
}

gcstring Enumeration::ToString(bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  return ReadText(IgnoreCache);
}

void Enumeration::FromString(const gcstring& ValueStr, bool Verify) {
  auto lock = Lock();
  // The symbolic name is resolved first; the writability and access checks happen in SetIntValue.
  EnumEntry* entry = EntryBySymbolic(ValueStr.str());
  if (!entry)
    throw GenICam::InvalidArgumentException(
        "Node '" + Name() + "' has no entry '" + ValueStr.str() + "'", __FILE__, __LINE__);
  SetIntValue(entry->Value(), Verify);
}

bool Enumeration::IsValueCacheValid() const {
  auto lock = Lock();
  // True only when the enumeration has terminal nodes and every one of them has a valid cache.
  return TerminalCachesValid(*this);
}

}  // namespace GenApi::impl
