// <Boolean>: a feature that is on or off, stored as <OnValue>/<OffValue> in its value source.
#pragma once

#include "Node.h"
#include "ValueSource.h"

namespace GenApi::impl {

class Boolean final : public Node, public virtual IBoolean {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
  bool HasNumber() const override { return true; }
  // Formulas see a boolean as 1 or 0.
  int64_t ReadInteger(bool ignoreCache) override { return Read(ignoreCache) ? 1 : 0; }
  // Any nonzero integer counts as on: WriteInteger(7) stores onValue_.
  void WriteInteger(int64_t value) override { Write(value != 0); }

  void SetValue(bool Value, bool Verify = true) override;
  bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  // After configuration, requires one of <Value> or <pValue> to have been given.
  void CheckConfiguration() override { value_.Require(*this, "<Value> or <pValue>"); }
  // The node's base access mode is whatever the value source reports.
  EAccessMode BaseAccessMode() const override { return value_.Access(const_cast<Boolean&>(*this)); }

 private:
  bool Read(bool ignoreCache);
  void Write(bool value);

  ValueSource<int64_t> value_;
  // Defaults of 1 and 0 apply when the description gives no OnValue or OffValue.
  int64_t onValue_ = 1;
  int64_t offValue_ = 0;
};

}  // namespace GenApi::impl
