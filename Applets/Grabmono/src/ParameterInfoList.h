#pragma once

#include <cstdint>
#include <vector>

#include "outside/ParameterInfoNode.h"

namespace vexa::wrapper {

// Whether a node of grabcore's tree is an operator parameter the applet takes: kinds 1, 3, 5,
// 6, 9, 11 and 12 (grabcore has further kinds, which the applet passes over).
inline bool IsOperatorParameterKind(std::int32_t kind) {
  switch (kind) {
    case kParameterInfoUInt32:
    case kParameterInfoEnumeration:
    case kParameterInfoString:
    case kParameterInfoDouble:
    case kParameterInfoUInt64:
    case kParameterInfoInt32:
    case kParameterInfoInt64:
      return true;
    default:
      return false;
  }
}

inline bool IsCategory(const ParameterInfoNode* node) {
  return node != nullptr && node->kind == kParameterInfoCategory;
}

// The parameter-information trees of one applet object, one per port. The list owns every node
// it makes (and every text and array the nodes point to) until the port is cleared or the list
// is destroyed; the trees are read by grabcore from the newest root of a port along prevRoot.
// No lock: it is filled while the applet object is created, before anyone else sees it.
class ParameterInfoList {
 public:
  explicit ParameterInfoList(std::int32_t portCount);
  ~ParameterInfoList();

  ParameterInfoList(const ParameterInfoList&) = delete;
  ParameterInfoList& operator=(const ParameterInfoList&) = delete;

  std::int32_t portCount() const { return static_cast<std::int32_t>(ports_.size()); }

  // The port's newest root, or null (also for a port outside 0 to portCount - 1).
  ParameterInfoNode* getRoot(std::int32_t port) const;
  // Frees every node of the port and forgets its root; nothing for a port outside the range.
  void clearPort(std::int32_t port);

  // A category: a new root of the port without a parent; null for a port outside the range or
  // a parent that is no category.
  ParameterInfoNode* addCategory(std::int32_t port, ParameterInfoNode* parent, const char* name);

  // Gives a category a parameter name: a copy of name (null clears it); nothing for a node that
  // is no category.
  void setCategoryName(ParameterInfoNode* category, const char* name);

  // Features below a category (null for a null parent or a port outside the range). Label and
  // name are copied; unit may be null.
  ParameterInfoNode* addUInt32(ParameterInfoNode* parent, const char* label, const char* name,
                               std::uint32_t min, std::uint32_t max, std::uint32_t increment,
                               std::uint32_t access, std::uint32_t level, std::uint32_t listed,
                               const char* unit, std::int32_t id, std::int32_t port);
  ParameterInfoNode* addInt32(ParameterInfoNode* parent, const char* label, const char* name,
                              std::int32_t min, std::int32_t max, std::int32_t increment,
                              std::uint32_t access, std::uint32_t level, std::uint32_t listed,
                              const char* unit, std::int32_t id, std::int32_t port);
  ParameterInfoNode* addUInt64(ParameterInfoNode* parent, const char* label, const char* name,
                               std::uint64_t min, std::uint64_t max, std::uint64_t increment,
                               std::uint32_t access, std::uint32_t level, std::uint32_t listed,
                               const char* unit, std::int32_t id, std::int32_t port);
  ParameterInfoNode* addInt64(ParameterInfoNode* parent, const char* label, const char* name,
                              std::int64_t min, std::int64_t max, std::int64_t increment,
                              std::uint32_t access, std::uint32_t level, std::uint32_t listed,
                              const char* unit, std::int32_t id, std::int32_t port);
  ParameterInfoNode* addDouble(ParameterInfoNode* parent, const char* label, const char* name,
                               double min, double max, double increment, std::uint32_t access,
                               std::uint32_t level, std::uint32_t listed, const char* unit,
                               std::int32_t id, std::int32_t port);
  ParameterInfoNode* addDoubleArray(ParameterInfoNode* parent, const char* label, const char* name,
                                    std::uint32_t count, double min, double max,
                                    std::uint32_t access, std::uint32_t level, std::uint32_t listed,
                                    const char* unit, std::int32_t id, std::int32_t port);
  // An enumeration with entryCount empty entries (null for a negative count as well).
  ParameterInfoNode* addEnumeration(ParameterInfoNode* parent, const char* label, const char* name,
                                    std::int32_t entryCount, std::uint32_t access,
                                    std::uint32_t level, std::uint32_t listed, const char* unit,
                                    std::int32_t id, std::int32_t port);
  // Replaces entry index of an enumeration with copies of label and name (name may be null).
  // Answers 0; an index outside the entries, a null label or a node that is no enumeration
  // changes nothing.
  std::int32_t setEnumEntry(ParameterInfoNode* node, std::int32_t index, const char* label,
                            std::int32_t value, const char* name);
  // A string feature with a copy of text (null stays null).
  ParameterInfoNode* addString(ParameterInfoNode* parent, const char* label, const char* name,
                               const char* text, std::uint32_t access, std::uint32_t level,
                               std::uint32_t listed, const char* unit, std::int32_t id,
                               std::int32_t port);

  // The nodes made for a port, in creation order (empty for a port outside the range).
  const std::vector<ParameterInfoNode*>& nodesOf(std::int32_t port) const;

 private:
  struct Port {
    ParameterInfoNode* root = nullptr;
    std::vector<ParameterInfoNode*> nodes;
  };

  bool isPort(std::int32_t port) const { return port >= 0 && port < portCount(); }
  // Makes a feature of the kind below parent, or null; fills the common fields.
  ParameterInfoNode* addFeature(std::int32_t kind, ParameterInfoNode* parent, const char* label,
                                const char* name, std::uint32_t access, std::uint32_t level,
                                std::uint32_t listed, const char* unit, std::int32_t id,
                                std::int32_t port);
  // A zeroed node of the kind, appended to the port's nodes.
  ParameterInfoNode* newNode(std::int32_t kind, std::int32_t port);
  static void appendChild(ParameterInfoNode* parent, ParameterInfoNode* child);
  static void freeNode(ParameterInfoNode* node);

  std::vector<Port> ports_;
};

}  // namespace vexa::wrapper
