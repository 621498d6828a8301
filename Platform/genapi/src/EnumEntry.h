// <EnumEntry>: one named value of an enumeration. Its node name is
// "EnumEntry_" + enumeration + "_" + entry name; its symbolic name is the entry name (or
// <Symbolic> when given).
#pragma once

#include "Node.h"

namespace GenApi::impl {

// Holds the entry's fixed data, which is set only while the node is configured; the enumeration
// looks entries up through it.
class EnumEntry final : public Node, public virtual IEnumEntry {
 public:
  EnumEntry(NodeMap& map, const NodeDescription& description, const std::string& enumeration);

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  bool HasNumber() const override { return true; }
  // Both reads ignore the cache flag, since the values are fixed once configured.
  int64_t ReadInteger(bool) override { return value_; }
  double ReadFloat(bool) override { return numericValue_; }

  int64_t GetValue() override { return value_; }
  gcstring GetSymbolic() const override { return symbolic_; }
  double GetNumericValue() override { return numericValue_; }
  bool IsSelfClearing() override { return selfClearing_; }
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  // Always valid because nothing here is read from a device.
  bool IsValueCacheValid() const override { return true; }

  // Plain accessors that Enumeration uses to match entries by value and by symbolic name.
  const std::string& Symbolic() const { return symbolic_; }
  int64_t Value() const { return value_; }

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override;
  // Entries have no value source, so their own access is fixed at read-only.
  EAccessMode BaseAccessMode() const override { return RO; }

 private:
  // Starts as the entry's name and is replaced by <Symbolic> when given.
  std::string symbolic_;
  int64_t value_ = 0;
  // Marks whether <Value> appeared, so a value of 0 can be told apart from a missing element.
  bool hasValue_ = false;
  double numericValue_ = 0;
  // Lets CheckConfiguration default the numeric value only when the element was absent.
  bool hasNumericValue_ = false;
  bool selfClearing_ = false;
};

}  // namespace GenApi::impl
