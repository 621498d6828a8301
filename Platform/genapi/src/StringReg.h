// <StringReg>: a zero-padded text in device memory.
#pragma once

#include "RegisterNode.h"

namespace GenApi::impl {

// Combines the register's byte access and cache from RegisterNode with IString, whose text methods
// are defined on top of them.
class StringReg final : public RegisterNode, public virtual IString {
 public:
  using RegisterNode::RegisterNode;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  bool HasText() const override { return true; }
  std::string ReadText(bool ignoreCache) override;
  void WriteText(const std::string& value) override;

  void SetValue(const gcstring& Value, bool Verify = true) override;
  gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetMaxLength() override;
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
};

}  // namespace GenApi::impl
