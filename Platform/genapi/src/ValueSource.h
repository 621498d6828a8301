// Where a value of a node comes from: a constant kept in the node (<Value>), another node
// (<pValue>), or one of several values chosen by a selector (<pIndex> with <ValueIndexed>,
// <pValueIndexed> and <ValueDefault>/<pValueDefault>). Used for values and for limits.
#pragma once

#include "Node.h"

#include <GCBase/GCException.h>

#include <deque>
#include <optional>
#include <string>
#include <type_traits>

namespace GenApi::impl {

template <class T>
class ValueSource {
 public:
  // Takes `property` when it is the constant form `constantName` or the link form `linkName`
  // of this source, or (when `indexed`) one of the indexed forms.
  bool Configure(Node& owner, const PropertyDescription& property, std::string_view constantName,
                 std::string_view linkName, Role role, bool indexed = false) {
    if (property.name == constantName) {
      direct_.constant = Parse(owner, property);
    } else if (indexed && property.name == "pIndex") {
      owner.AddLink(property, index_, Need::Number, Role::Reading);
      indexGiven_ = true;
    } else if (property.name == linkName) {
      owner.AddLink(property, direct_.link, NeedOfT(), role);
      direct_.linked = true;
    } else if (indexed && (property.name == "ValueIndexed" || property.name == "pValueIndexed")) {
      const std::string_view* index = property.Attribute("Index");
      if (!index)
        owner.FailProperty("<" + std::string(property.name) + "> has no Index", property.line);
      PropertyDescription indexText{"Index", *index, {}, property.line};
      Slot& slot = indexed_.emplace_back();
      slot.index = owner.ParseInteger(indexText);
      if (property.name == "ValueIndexed")
        slot.constant = Parse(owner, property);
      else
        owner.AddLink(property, slot.link, NeedOfT(), role);
      slot.linked = property.name != "ValueIndexed";
    } else if (indexed && property.name == "ValueDefault") {
      default_.constant = Parse(owner, property);
    } else if (indexed && property.name == "pValueDefault") {
      owner.AddLink(property, default_.link, NeedOfT(), role);
      default_.linked = true;
    } else {
      return false;
    }
    return true;
  }

  bool IsSet() const { return direct_.IsSet() || indexGiven_; }
  Node* Link() const { return direct_.link; }

  // Raises PropertyException unless the source was given, in one form only.
  void Require(const Node& owner, const char* what) const {
    const int forms = (direct_.constant ? 1 : 0) + (direct_.linked ? 1 : 0) + (indexGiven_ ? 1 : 0);
    if (forms == 0) owner.FailProperty(std::string("has no ") + what, owner.Line());
    if (forms > 1)
      owner.FailProperty(std::string("gives ") + what + " more than once", owner.Line());
    if (indexGiven_ && indexed_.empty() && !default_.IsSet())
      owner.FailProperty("has <pIndex> but no indexed values", owner.Line());
  }

  T Read(Node& owner, bool ignoreCache) {
    const Slot& slot = Current(owner);
    if (slot.link) return ReadLinked<T>(*slot.link, ignoreCache);
    return *slot.constant;
  }

  // A linked value is written to its node; a constant is replaced.
  void Write(Node& owner, const T& value) {
    Slot& slot = Current(owner);
    if (slot.link) {
      WriteLinked(*slot.link, value);
    } else {
      slot.constant = value;
      owner.Changed();
    }
  }

  // RW for constants, the linked node's mode otherwise.
  EAccessMode Access(Node& owner) const {
    const Slot& slot = const_cast<ValueSource*>(this)->Current(owner);
    return slot.link ? AccessOfLinked(*slot.link) : RW;
  }

  // The node the value currently comes from, or nullptr for a constant.
  Node* CurrentLink(Node& owner) { return Current(owner).link; }

 private:
  struct Slot {
    int64_t index = 0;
    std::optional<T> constant;
    Node* link = nullptr;
    bool linked = false;  // a link was given (it is resolved after configuration)
    bool IsSet() const { return constant.has_value() || linked; }
  };

  static Need NeedOfT() { return std::is_same_v<T, std::string> ? Need::Text : Need::Number; }

  static T Parse(const Node& owner, const PropertyDescription& property) {
    if constexpr (std::is_same_v<T, int64_t>)
      return owner.ParseInteger(property);
    else if constexpr (std::is_same_v<T, double>)
      return owner.ParseFloat(property);
    else
      return std::string(property.text);
  }

  Slot& Current(Node& owner) {
    if (!index_) return direct_;
    const int64_t index = ReadLinked<int64_t>(*index_, false);
    for (Slot& slot : indexed_)
      if (slot.index == index) return slot;
    if (default_.IsSet()) return default_;
    throw GenICam::OutOfRangeException(
        "Node '" + owner.Name() + "': no value for index " + std::to_string(index), __FILE__,
        __LINE__);
  }

  Slot direct_;
  Node* index_ = nullptr;
  bool indexGiven_ = false;
  std::deque<Slot> indexed_;  // a deque keeps the slots' addresses, which pending links hold
  Slot default_;
};

}  // namespace GenApi::impl
