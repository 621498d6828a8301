// <String>: a text feature whose value is stored or linked to another text node.
#pragma once

#include "Node.h"
#include "ValueSource.h"

namespace GenApi::impl {

class String final : public Node, public virtual IString {
 public:
  using Node::Node;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  bool HasText() const override { return true; }
  // ReadText and WriteText are the text hooks behind the IString methods, and both go to value_.
  // That is either the stored constant or the linked node.
  std::string ReadText(bool ignoreCache) override { return value_.Read(*this, ignoreCache); }
  void WriteText(const std::string& value) override { value_.Write(*this, value); }

  void SetValue(const gcstring& Value, bool Verify = true) override;
  gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetMaxLength() override;
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override;

 protected:
  // Only <Value> and <pValue> are taken, without indexed forms; the link is used for reading and
  // writing.
  bool ConfigureProperty(const PropertyDescription& property) override {
    return value_.Configure(*this, property, "Value", "pValue", Role::ReadingWriting);
  }
  // Exactly one of the two must be given.
  void CheckConfiguration() override { value_.Require(*this, "<Value> or <pValue>"); }
  // RW for a constant, otherwise the linked node's mode; the cast lets this const hook call
  // Access, which takes a non-const node.
  EAccessMode BaseAccessMode() const override { return value_.Access(const_cast<String&>(*this)); }

 private:
  ValueSource<std::string> value_;
};

}  // namespace GenApi::impl
