// The IFloat interface over a kind's internal value access.
#pragma once

#include "IntegerFeature.h"

#include <cmath>
#include <sstream>

namespace GenApi::impl {

// Adds IFloat on top of Base. Public methods take the node lock and the access checks, then call
// the virtual ReadFloat, WriteFloat and limit methods that the derived kind supplies. Integer
// access is provided through the float path, with RoundToInteger applied to reads and limits.
// ConfigureProperty handles the display properties and passes anything else on to Base.
template <class Base>
class FloatFeature : public Base, public virtual IFloat {
 public:
  using Base::Base;

  EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
  bool HasNumber() const override { return true; }

  void SetValue(double Value, bool Verify = true) override {
    auto lock = this->Lock();
    this->CheckWritable();
    // The range check comes before the write, so an out-of-range value never reaches the value
    // source or the device.
    CheckRange(Value);
    this->WriteFloat(Value);
    if (Verify) this->CheckErrorIndicator();
  }

  double GetValue(bool Verify = false, bool IgnoreCache = false) override {
    auto lock = this->Lock();
    this->CheckReadable();
    const double value = this->ReadFloat(IgnoreCache);
    // With Verify, a value read outside the current limits throws instead of being returned.
    if (Verify) CheckRange(value);
    return value;
  }

  double GetMin() override {
    auto lock = this->Lock();
    return this->FloatMinimum();
  }
  double GetMax() override {
    auto lock = this->Lock();
    return this->FloatMaximum();
  }
  bool HasInc() override {
    auto lock = this->Lock();
    return HasIncrement();
  }
  double GetInc() override {
    auto lock = this->Lock();
    // Throws when there is no increment, so callers check HasInc first.
    if (!HasIncrement())
      throw GenICam::LogicalErrorException("Node '" + this->Name() + "' has no increment", __FILE__,
                                           __LINE__);
    return this->FloatIncrement();
  }
  ERepresentation GetRepresentation() override { return representation_; }
  gcstring GetUnit() const override { return unit_; }
  EDisplayNotation GetDisplayNotation() const override { return notation_; }
  int64_t GetDisplayPrecision() const override { return precision_; }

  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override {
    std::ostringstream text;
    // The classic locale keeps the decimal point independent of the global locale.
    text.imbue(std::locale::classic());
    if (notation_ == fnFixed) text << std::fixed;
    if (notation_ == fnScientific) text << std::scientific;
    // In automatic notation the precision counts significant digits; for example, 1234.5678 at
    // precision 6 prints as 1234.57.
    text.precision(static_cast<int>(precision_));
    text << GetValue(Verify, IgnoreCache);
    return text.str();
  }
  void FromString(const gcstring& ValueStr, bool Verify = true) override {
    // Wraps the text as a property so the node's float parser can be reused. Any parse failure is
    // turned into InvalidArgumentException.
    PropertyDescription text{"value", ValueStr.str(), {}, 0};
    double value = 0;
    try {
      value = this->ParseFloat(text);
    } catch (const GenICam::GenericException&) {
      throw GenICam::InvalidArgumentException(
          "Node '" + this->Name() + "': '" + ValueStr.str() + "' is not a number", __FILE__,
          __LINE__);
    }
    SetValue(value, Verify);
  }
  bool IsValueCacheValid() const override {
    auto lock = this->Lock();
    return TerminalCachesValid(*this);
  }

  int64_t IntegerMinimum() override { return RoundToInteger(this->FloatMinimum()); }
  int64_t IntegerMaximum() override { return RoundToInteger(this->FloatMaximum()); }
  int64_t IntegerIncrement() override {
    // Without an increment the integer increment is 1, not 0.
    return HasIncrement() ? RoundToInteger(this->FloatIncrement()) : 1;
  }
  // Unbounded defaults, which Float and Converter also use as fallbacks.
  double FloatMinimum() override { return -std::numeric_limits<double>::max(); }
  double FloatMaximum() override { return std::numeric_limits<double>::max(); }
  double FloatIncrement() override { return 0; }
  int64_t ReadInteger(bool ignoreCache) override {
    return RoundToInteger(this->ReadFloat(ignoreCache));
  }
  void WriteInteger(int64_t value) override { this->WriteFloat(static_cast<double>(value)); }

 protected:
  virtual bool HasIncrement() { return false; }

  bool ConfigureProperty(const PropertyDescription& property) override {
    if (property.name == "Representation") {
      representation_ = ParseRepresentation(*this, property);
    } else if (property.name == "Unit") {
      unit_ = property.text;
    } else if (property.name == "DisplayNotation") {
      if (property.text == "Automatic")
        notation_ = fnAutomatic;
      else if (property.text == "Fixed")
        notation_ = fnFixed;
      else if (property.text == "Scientific")
        notation_ = fnScientific;
      else
        this->FailProperty("<DisplayNotation> '" + std::string(property.text) + "' is unknown",
                           property.line);
    } else if (property.name == "DisplayPrecision") {
      precision_ = this->ParseInteger(property);
      // Precision is accepted only from 0 to 30.
      if (precision_ < 0 || precision_ > 30)
        this->FailProperty("<DisplayPrecision> is out of range", property.line);
    } else {
      return Base::ConfigureProperty(property);
    }
    return true;
  }

  void CheckRange(double value) {
    const double minimum = this->FloatMinimum();
    const double maximum = this->FloatMaximum();
    // NaN compares false against both limits, so it needs its own test to be rejected.
    if (std::isnan(value) || value < minimum || value > maximum) {
      std::ostringstream text;
      text << "Node '" << this->Name() << "': value " << value << " is outside [" << minimum << ", "
           << maximum << "]";
      throw GenICam::OutOfRangeException(text.str(), __FILE__, __LINE__);
    }
  }

  ERepresentation representation_ = _UndefinedRepresentation;
  std::string unit_;
  EDisplayNotation notation_ = fnAutomatic;
  int64_t precision_ = 6;
};

}  // namespace GenApi::impl
