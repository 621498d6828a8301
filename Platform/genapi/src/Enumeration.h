// <Enumeration>: a feature whose value is one of its <EnumEntry> elements.
#pragma once

#include "EnumEntry.h"
#include "ValueSource.h"

namespace GenApi::impl {

// Reads and writes its integer through a ValueSource and resolves it against the EnumEntry nodes
// collected from its child elements.
class Enumeration final : public Node, public virtual IEnumeration {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
  bool HasNumber() const override { return true; }
  // The raw value from the value source, not checked against the entries.
  int64_t ReadInteger(bool ignoreCache) override { return value_.Read(*this, ignoreCache); }
  void WriteInteger(int64_t value) override;
  std::string ReadText(bool ignoreCache) override;
  // Lets formulas use entry names as integer constants.
  int64_t EntryValueForFormula(const std::string& symbolic) override;

  void GetSymbolics(StringList_t& Symbolics) override;
  void GetEntries(NodeList_t& Entries) override;
  void SetIntValue(int64_t Value, bool Verify = true) override;
  int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
  IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;
  IEnumEntry* GetEntryByName(const gcstring& Symbolic) override;
  IEnumEntry* GetEntry(int64_t IntValue) override;
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void ConfigureChild(const NodeDescription& child) override;
  void CheckConfiguration() override;
  // The enumeration's access is that of its value source; the const_cast is there because Access
  // takes a non-const node.
  EAccessMode BaseAccessMode() const override {
    return value_.Access(const_cast<Enumeration&>(*this));
  }

 private:
  EnumEntry* EntryByValue(int64_t value) const;
  EnumEntry* EntryBySymbolic(const std::string& symbolic) const;
  // Always throws OutOfRangeException. Marking it noreturn lets callers dereference the entry
  // right after the null check.
  [[noreturn]] void FailNoEntry(int64_t value) const;

  ValueSource<int64_t> value_;
  // Entries in document order. The map owns them after Adopt, so they are not owned here.
  std::vector<EnumEntry*> entries_;
};

}  // namespace GenApi::impl
