// The base of every node of the model: identity, common properties, links to other nodes,
// access-mode rules and the INode and ISelector interfaces.
#pragma once

#include "Description.h"

#include <GenApi/Interfaces.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi::impl {

class NodeMap;

// What a linked node must offer.
enum class Need { Any, Number, Text, Port };

// The part a link plays in the dependency graph.
enum class Role {
  Reading,         // the node reads the target (pValue, pMin, pVariable, pFeature, ...)
  ReadingWriting,  // the node reads and writes the target (pValue of a feature)
  Invalidating,    // a change of the target invalidates the node (pInvalidator)
  Selecting,       // the node selects the target (pSelected)
  Feature,         // a category lists the target as a feature (pFeature)
  Other            // pAlias, pCastAlias, pPort
};

class Node : public virtual INode, public virtual ISelector {
 public:
  Node(NodeMap& map, const NodeDescription& description);
  // A node named otherwise than its description (enumeration entries).
  Node(NodeMap& map, const NodeDescription& description, std::string name);
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Reads the node's properties and nested elements; links stay unresolved until the node
  // map resolves them. Raises PropertyException naming the node and line on bad values.
  void Configure(const NodeDescription& description);

  // INode
  gcstring GetName(bool FullQualified = false) const override;
  gcstring GetDisplayName() const override;
  gcstring GetToolTip() const override;
  gcstring GetDescription() const override;
  EVisibility GetVisibility() const override;
  void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
  void GetParents(NodeList_t& Parents) const override;
  bool IsFeature() const override;
  ECachingMode GetCachingMode() const override;
  int64_t GetPollingTime() const override;
  INode* GetAlias() const override;
  INode* GetCastAlias() const override;
  void InvalidateNode() override;
  INodeMap* GetNodeMap() const override;
  gcstring GetDeviceName() const override;
  EAccessMode GetAccessMode() const override;

  // ISelector
  bool IsSelector() const override;
  void GetSelectedFeatures(FeatureList_t& Features) const override;
  void GetSelectingFeatures(FeatureList_t& Features) const override;

  // ----- Model internals. The caller holds the node map's lock. -----

  const std::string& Name() const { return name_; }
  uint32_t Line() const { return line_; }
  NodeMap& Map() const { return map_; }

  // The effective access mode: implemented, available, locked and imposed rules applied to
  // the mode of the node's kind.
  EAccessMode AccessMode() const;

  // Value access between nodes, without access checks or locking. A kind overrides what it
  // offers; the rest raise LogicalErrorException.
  virtual bool HasNumber() const { return false; }
  virtual bool HasText() const { return false; }
  virtual int64_t ReadInteger(bool ignoreCache);
  virtual double ReadFloat(bool ignoreCache);
  virtual void WriteInteger(int64_t value);
  virtual void WriteFloat(double value);
  virtual std::string ReadText(bool ignoreCache);
  virtual void WriteText(const std::string& value);
  // Limits of numeric kinds; also offered to formulas as NAME.Min, NAME.Max and NAME.Inc.
  virtual int64_t IntegerMinimum();
  virtual int64_t IntegerMaximum();
  virtual int64_t IntegerIncrement();
  virtual double FloatMinimum();
  virtual double FloatMaximum();
  virtual double FloatIncrement();
  // The integer value of the enumeration entry with this symbolic name (NAME.Entry.SYMBOL).
  virtual int64_t EntryValueForFormula(const std::string& symbolic);

  // Cache handling: register kinds keep the bytes they read last.
  virtual void DropCache() {}
  virtual bool HoldsCache() const { return false; }
  virtual bool CacheIsValid() const { return false; }
  // Counts down the polling time; true when it ran out and the node must be invalidated.
  bool PollElapsed(int64_t milliseconds);

  // A link read from the description, resolved by the node map.
  // Its texts view the description, which outlives the node map's build.
  struct PendingLink {
    std::string_view target;
    Node** slot;               // the single pointer to fill, or
    std::vector<Node*>* list;  // the list holding the pointer to fill
    size_t index;              // and its position in the list
    std::string_view property;
    Need need;
    Role role;
    uint32_t line;
  };
  std::vector<PendingLink>& PendingLinks() { return pendingLinks_; }
  // Records a resolved link in both nodes' relation lists.
  void Connect(Node& target, Role role);
  // Relations used by the node map's cache handling.
  const std::vector<Node*>& WritingChildren() const { return writingChildren_; }
  const std::vector<Node*>& Parents() const { return parents_; }
  const std::vector<Node*>& InvalidatedNodes() const { return invalidates_; }
  uint64_t& VisitMark() { return visitMark_; }
  // Called once all links are resolved; kinds check what needs resolved links.
  virtual void Finish() {}

  // Helpers for kinds and value sources.
  [[noreturn]] void FailProperty(const std::string& message, uint32_t line) const;
  int64_t ParseInteger(const PropertyDescription& property) const;
  double ParseFloat(const PropertyDescription& property) const;
  void AddLink(const PropertyDescription& property, Node*& slot, Need need, Role role);
  void AddLinkToList(const PropertyDescription& property, std::vector<Node*>& list, Need need,
                     Role role);

  void CheckReadable() const;
  void CheckWritable() const;
  // After a write: drops the caches that depend on this node.
  void Changed();
  // After a verified write: raises RuntimeException when the node's error indicator is set.
  void CheckErrorIndicator();
  std::unique_lock<std::recursive_mutex> Lock() const;

  // The interfaces of the node's kind, for narrowing nodes in relation lists.
  IValue* AsValue();

 protected:
  // Kinds take their own properties here and return false for the rest.
  virtual bool ConfigureProperty(const PropertyDescription& property);
  // Nested node elements (EnumEntry, an address IntSwissKnife); the default refuses them.
  virtual void ConfigureChild(const NodeDescription& child);
  // Raises PropertyException when a mandatory property is missing.
  virtual void CheckConfiguration() {}
  // The access mode of the kind, before implemented/available/locked/imposed are applied.
  virtual EAccessMode BaseAccessMode() const { return RW; }

  [[noreturn]] void FailNoValue(const char* what) const;

  NodeMap& map_;
  // Mapped from the description here, used by the register kinds.
  ECachingMode caching_ = WriteThrough;

 private:
  friend class NodeMap;

  std::string name_;
  std::string nameSpace_;
  uint32_t line_;
  std::string displayName_;
  std::string toolTip_;
  std::string description_;
  EVisibility visibility_ = Beginner;
  EAccessMode imposedAccess_ = RW;
  int64_t pollingTime_ = -1;
  int64_t pollingLeft_ = -1;

  Node* isImplemented_ = nullptr;
  Node* isAvailable_ = nullptr;
  Node* isLocked_ = nullptr;
  Node* alias_ = nullptr;
  Node* castAlias_ = nullptr;
  Node* error_ = nullptr;
  std::vector<Node*> invalidators_;
  std::vector<Node*> selected_;

  // Relations, filled while links are resolved.
  std::vector<Node*> readingChildren_;
  std::vector<Node*> writingChildren_;
  std::vector<Node*> parents_;
  std::vector<Node*> invalidates_;  // nodes that name this node as pInvalidator
  std::vector<Node*> selecting_;
  bool isFeature_ = false;
  uint64_t visitMark_ = 0;

  std::vector<PendingLink> pendingLinks_;
};

// Bounds the depth of link following, so that a cycle in a description ends in a
// LogicalErrorException instead of exhausting the stack.
class Descent {
 public:
  explicit Descent(const Node& target);
  ~Descent();
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;

 private:
  NodeMap& map_;
};

// Reading and writing another node's value through a link.
template <class T>
T ReadLinked(Node& node, bool ignoreCache);
template <>
inline int64_t ReadLinked<int64_t>(Node& node, bool ignoreCache) {
  Descent descent(node);
  return node.ReadInteger(ignoreCache);
}
template <>
inline double ReadLinked<double>(Node& node, bool ignoreCache) {
  Descent descent(node);
  return node.ReadFloat(ignoreCache);
}
template <>
inline std::string ReadLinked<std::string>(Node& node, bool ignoreCache) {
  Descent descent(node);
  return node.ReadText(ignoreCache);
}
inline void WriteLinked(Node& node, int64_t value) {
  Descent descent(node);
  node.WriteInteger(value);
}
inline void WriteLinked(Node& node, double value) {
  Descent descent(node);
  node.WriteFloat(value);
}
inline void WriteLinked(Node& node, const std::string& value) {
  Descent descent(node);
  node.WriteText(value);
}
inline EAccessMode AccessOfLinked(const Node& node) {
  Descent descent(node);
  return node.AccessMode();
}

// The mode that results from two restrictions, for example a register's own mode and its
// port's, or a kind's mode and an imposed one.
EAccessMode CombineAccess(EAccessMode base, EAccessMode imposed);

// Double to integer with rounding to the nearest value, saturating at the int64 range.
int64_t RoundToInteger(double value);

// Text of an access mode for messages ("RO", "NA", ...).
const char* AccessModeName(EAccessMode mode);

}  // namespace GenApi::impl
