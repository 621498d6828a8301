// <Command>: writes <CommandValue> to its value source when executed; it is done when the
// value read back differs from the command value.
#pragma once

#include "Node.h"
#include "ValueSource.h"

namespace GenApi::impl {

class Command final : public Node, public virtual ICommand {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }

  void Execute(bool Verify = true) override;
  bool IsDone(bool Verify = true) override;
  INode* GetNode() override { return this; }
  // The done state as "1" or "0"; any text but "0" executes the command.
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override { return false; }

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override;
  void CheckConfiguration() override;
  EAccessMode BaseAccessMode() const override { return value_.Access(const_cast<Command&>(*this)); }

 private:
  ValueSource<int64_t> value_;
  ValueSource<int64_t> commandValue_;
};

}  // namespace GenApi::impl
