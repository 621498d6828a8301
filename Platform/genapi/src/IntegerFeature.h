// The IInteger interface over a kind's internal value access: locking, access checks, range
// checks and text conversion are the same for every integer kind.
#pragma once

#include "Node.h"

#include <GenApi/Interfaces.h>

#include <string>

namespace GenApi::impl {

// An integer as text: "0x" and lower-case hexadecimal digits for HexNumber, the dotted quad of
// the low 32 bits for IPV4Address ("192.168.0.1"), six colon-separated hexadecimal bytes of the
// low 48 bits for MACAddress ("00:30:53:0a:0b:0c"), signed decimal otherwise.
std::string IntegerToText(int64_t value, ERepresentation representation);
// Reads the IPV4Address or MACAddress form of text into value; false when the representation
// is another or the text is not of that form.
bool IntegerFromAddressText(const std::string& text, ERepresentation representation,
                            int64_t& value);

template <class Base>
class IntegerFeature : public Base, public virtual IInteger {
 public:
  using Base::Base;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
  bool HasNumber() const override { return true; }

  void SetValue(int64_t Value, bool Verify = true) override {
    auto lock = this->Lock();
    this->CheckWritable();
    CheckRange(Value);
    this->WriteInteger(Value);
    if (Verify) this->CheckErrorIndicator();
  }

  int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override {
    auto lock = this->Lock();
    this->CheckReadable();
    const int64_t value = this->ReadInteger(IgnoreCache);
    if (Verify) CheckRange(value);
    return value;
  }

  int64_t GetMin() override {
    auto lock = this->Lock();
    return this->IntegerMinimum();
  }
  int64_t GetMax() override {
    auto lock = this->Lock();
    return this->IntegerMaximum();
  }
  int64_t GetInc() override {
    auto lock = this->Lock();
    return this->IntegerIncrement();
  }
  ERepresentation GetRepresentation() override { return representation_; }
  gcstring GetUnit() const override { return unit_; }

  INode* GetNode() override { return this; }
  // The value as text in the node's representation (see IntegerToText).
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override {
    return IntegerToText(GetValue(Verify, IgnoreCache), representation_);
  }
  // Takes decimal and "0x" hexadecimal text, and the address forms of the representation.
  void FromString(const gcstring& ValueStr, bool Verify = true) override {
    int64_t value = 0;
    if (!IntegerFromAddressText(ValueStr.str(), representation_, value)) {
      PropertyDescription text{"value", ValueStr.str(), {}, 0};
      try {
        value = this->ParseInteger(text);
      } catch (const GenICam::GenericException&) {
        throw GenICam::InvalidArgumentException(
            "Node '" + this->Name() + "': '" + ValueStr.str() + "' is not an integer", __FILE__,
            __LINE__);
      }
    }
    SetValue(value, Verify);
  }
  bool IsValueCacheValid() const override;

 protected:
  bool ConfigureProperty(const PropertyDescription& property) override {
    if (property.name == "Representation") {
      representation_ = ParseRepresentation(*this, property);
      return true;
    }
    if (property.name == "Unit") {
      unit_ = property.text;
      return true;
    }
    return Base::ConfigureProperty(property);
  }

  // Raises OutOfRangeException when value is outside the node's limits or off its increment.
  void CheckRange(int64_t value) {
    const int64_t minimum = this->IntegerMinimum();
    const int64_t maximum = this->IntegerMaximum();
    if (value < minimum || value > maximum)
      throw GenICam::OutOfRangeException(
          "Node '" + this->Name() + "': value " + std::to_string(value) + " is outside [" +
              std::to_string(minimum) + ", " + std::to_string(maximum) + "]",
          __FILE__, __LINE__);
    const int64_t increment = this->IntegerIncrement();
    if (increment > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum)) %
                                 static_cast<uint64_t>(increment) !=
                             0)
      throw GenICam::OutOfRangeException(
          "Node '" + this->Name() + "': value " + std::to_string(value) + " is not minimum " +
              std::to_string(minimum) + " plus a multiple of " + std::to_string(increment),
          __FILE__, __LINE__);
  }

  ERepresentation representation_ = _UndefinedRepresentation;
  std::string unit_;
};

// Representation keywords, shared by the integer and float kinds.
ERepresentation ParseRepresentation(const Node& node, const PropertyDescription& property);

// True when every register the node reads holds a valid cached value.
bool TerminalCachesValid(const Node& node);

template <class Base>
bool IntegerFeature<Base>::IsValueCacheValid() const {
  auto lock = this->Lock();
  return TerminalCachesValid(*this);
}

}  // namespace GenApi::impl
