/*
 * Builds and owns the parameter-information trees handed to grabcore, one set per port. Every node
 * comes from newNode, which records it in the port's nodes vector before anything else. clearPort
 * and the destructor therefore free each node, with its copied texts and arrays, by walking that
 * vector rather than the tree. Categories without a parent are chained as roots through nextRoot
 * and prevRoot. Every other node is attached to its parent by appendChild, which grows the
 * parent's children array by one.
 */
#include "ParameterInfoList.h"

#include <cstring>

namespace vexa::wrapper {
namespace {

char* CopyText(const char* text) {
  // Null stays null; otherwise it returns a new[] copy with its terminator, which freeNode
  // releases with delete[].
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// Lets nodesOf return a reference for a port outside the range.
const std::vector<ParameterInfoNode*> kNoNodes;

}  // namespace

ParameterInfoList::ParameterInfoList(std::int32_t portCount)
    : ports_(portCount > 0 ? static_cast<std::size_t>(portCount) : 0) {}

ParameterInfoList::~ParameterInfoList() {
  // Each node of each port is freed, whether or not it is still reachable from a root.
  for (std::int32_t port = 0; port < portCount(); ++port) clearPort(port);
}

ParameterInfoNode* ParameterInfoList::getRoot(std::int32_t port) const {
  return isPort(port) ? ports_[static_cast<std::size_t>(port)].root : nullptr;
}

const std::vector<ParameterInfoNode*>& ParameterInfoList::nodesOf(std::int32_t port) const {
  return isPort(port) ? ports_[static_cast<std::size_t>(port)].nodes : kNoNodes;
}

void ParameterInfoList::clearPort(std::int32_t port) {
  if (!isPort(port)) return;
  Port& entry = ports_[static_cast<std::size_t>(port)];
  // The vector holds every node once, so children are freed here and not through their parents'
  // arrays.
  for (ParameterInfoNode* node : entry.nodes) freeNode(node);
  entry.nodes.clear();
  entry.root = nullptr;
}

void ParameterInfoList::freeNode(ParameterInfoNode* node) {
  delete[] node->label;
  delete[] node->parentLabel;
  delete[] node->name;
  delete[] node->unit;
  switch (node->kind) {
    case kParameterInfoCategory:
      // Only the array of child pointers is freed here: the children are separate entries of the
      // port's nodes and are freed on their own.
      delete[] node->value.category.children;
      break;
    case kParameterInfoString:
      delete[] node->value.string.text;
      break;
    case kParameterInfoEnumeration: {
      ParameterInfoEnumeration& entries = node->value.enumeration;
      // Entries never set are null from addEnumeration's value-initialisation, so their delete[]
      // does nothing.
      for (std::int32_t i = 0; i < entries.count; ++i) {
        delete[] entries.labels[i];
        delete[] entries.names[i];
      }
      delete[] entries.labels;
      delete[] entries.values;
      delete[] entries.names;
      break;
    }
    default:
      break;
  }
  delete node;
}

ParameterInfoNode* ParameterInfoList::newNode(std::int32_t kind, std::int32_t port) {
  auto* node = new ParameterInfoNode{};
  Port& entry = ports_[static_cast<std::size_t>(port)];
  try {
    // The node is recorded before its fields are set; if push_back throws, the node is deleted, so
    // it is never left unowned. Once it is in the vector, a later throw (e.g. from CopyText) still
    // leaves it to be freed by clearPort.
    entry.nodes.push_back(node);
  } catch (...) {
    delete node;
    throw;
  }
  node->kind = kind;
  node->port = port;
  return node;
}

void ParameterInfoList::appendChild(ParameterInfoNode* parent, ParameterInfoNode* child) {
  ParameterInfoCategory& category = parent->value.category;
  const std::int32_t count = category.childCount;
  // A fresh array of count + 1 every time: e.g. with 2 children, a 3-slot array is filled and the
  // old one deleted. If new throws, the parent is unchanged.
  auto** children = new ParameterInfoNode*[static_cast<std::size_t>(count) + 1];
  for (std::int32_t i = 0; i < count; ++i) children[i] = category.children[i];
  children[count] = child;
  delete[] category.children;
  category.children = children;
  category.childCount = count + 1;
  // childIndex comes from nextChildIndex, a counter of its own, not from the slot position in
  // children.
  child->childIndex = category.nextChildIndex++;
}

ParameterInfoNode* ParameterInfoList::addCategory(std::int32_t port, ParameterInfoNode* parent,
                                                  const char* name) {
  if (!isPort(port)) return nullptr;
  // A null parent means a new root; a non-null parent must be a category.
  if (parent != nullptr && parent->kind != kParameterInfoCategory) return nullptr;
  ParameterInfoNode* node = newNode(kParameterInfoCategory, port);
  node->label = CopyText(name);
  if (parent == nullptr) {
    Port& entry = ports_[static_cast<std::size_t>(port)];
    // For example, adding roots A then B sets A.nextRoot = B, B.prevRoot = A and root = B, so a
    // walk along prevRoot goes from B back to A.
    if (entry.root != nullptr) {
      entry.root->nextRoot = node;
      node->prevRoot = entry.root;
    }
    entry.root = node;
    return node;
  }
  // Depth counts on from the parent's; the parent's label is copied, not shared, so freeing either
  // node leaves the other's text intact.
  node->depth = parent->depth + 1;
  node->parentLabel = CopyText(parent->label);
  appendChild(parent, node);
  return node;
}

void ParameterInfoList::setCategoryName(ParameterInfoNode* category, const char* name) {
  if (category == nullptr || category->kind != kParameterInfoCategory) return;
  // The copy is made before the old name is deleted, so a throwing copy keeps the old name. A name
  // that points at the current one is also read before it is freed.
  char* copy = CopyText(name);
  delete[] category->name;
  category->name = copy;
}

ParameterInfoNode* ParameterInfoList::addFeature(std::int32_t kind, ParameterInfoNode* parent,
                                                 const char* label, const char* name,
                                                 std::uint32_t access, std::uint32_t level,
                                                 std::uint32_t listed, const char* unit,
                                                 std::int32_t id, std::int32_t port) {
  // Unlike addCategory, a feature always needs a parent and becomes the parent's next child.
  if (!isPort(port) || parent == nullptr) return nullptr;
  ParameterInfoNode* node = newNode(kind, port);
  node->label = CopyText(label);
  // Label, name and unit are copied, and a null one stays null.
  node->name = CopyText(name);
  node->unit = CopyText(unit);
  node->access = access;
  node->level = level;
  node->listed = listed;
  node->id = id;
  appendChild(parent, node);
  return node;
}

ParameterInfoNode* ParameterInfoList::addUInt32(ParameterInfoNode* parent, const char* label,
                                                const char* name, std::uint32_t min,
                                                std::uint32_t max, std::uint32_t increment,
                                                std::uint32_t access, std::uint32_t level,
                                                std::uint32_t listed, const char* unit,
                                                std::int32_t id, std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoUInt32, parent, label, name, access, level, listed, unit, id, port);
  if (node != nullptr) node->value.int32Range = {min, max, increment, 0};
  return node;
}

ParameterInfoNode* ParameterInfoList::addInt32(ParameterInfoNode* parent, const char* label,
                                               const char* name, std::int32_t min, std::int32_t max,
                                               std::int32_t increment, std::uint32_t access,
                                               std::uint32_t level, std::uint32_t listed,
                                               const char* unit, std::int32_t id,
                                               std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoInt32, parent, label, name, access, level, listed, unit, id, port);
  if (node != nullptr) {
    // Signed bounds are kept as their bit patterns in the unsigned fields, e.g. -1 becomes
    // 0xFFFFFFFF.
    node->value.int32Range = {static_cast<std::uint32_t>(min), static_cast<std::uint32_t>(max),
                              static_cast<std::uint32_t>(increment), 0};
  }
  return node;
}

ParameterInfoNode* ParameterInfoList::addUInt64(ParameterInfoNode* parent, const char* label,
                                                const char* name, std::uint64_t min,
                                                std::uint64_t max, std::uint64_t increment,
                                                std::uint32_t access, std::uint32_t level,
                                                std::uint32_t listed, const char* unit,
                                                std::int32_t id, std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoUInt64, parent, label, name, access, level, listed, unit, id, port);
  if (node != nullptr) node->value.int64Range = {min, max, increment};
  return node;
}

ParameterInfoNode* ParameterInfoList::addInt64(ParameterInfoNode* parent, const char* label,
                                               const char* name, std::int64_t min, std::int64_t max,
                                               std::int64_t increment, std::uint32_t access,
                                               std::uint32_t level, std::uint32_t listed,
                                               const char* unit, std::int32_t id,
                                               std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoInt64, parent, label, name, access, level, listed, unit, id, port);
  if (node != nullptr) {
    // The same holds for 64 bits: -1 is stored as 0xFFFFFFFFFFFFFFFF.
    node->value.int64Range = {static_cast<std::uint64_t>(min), static_cast<std::uint64_t>(max),
                              static_cast<std::uint64_t>(increment)};
  }
  return node;
}

ParameterInfoNode* ParameterInfoList::addDouble(ParameterInfoNode* parent, const char* label,
                                                const char* name, double min, double max,
                                                double increment, std::uint32_t access,
                                                std::uint32_t level, std::uint32_t listed,
                                                const char* unit, std::int32_t id,
                                                std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoDouble, parent, label, name, access, level, listed, unit, id, port);
  if (node != nullptr) node->value.doubleRange = {min, max, increment, 0.0};
  return node;
}

ParameterInfoNode* ParameterInfoList::addDoubleArray(ParameterInfoNode* parent, const char* label,
                                                     const char* name, std::uint32_t count,
                                                     double min, double max, std::uint32_t access,
                                                     std::uint32_t level, std::uint32_t listed,
                                                     const char* unit, std::int32_t id,
                                                     std::int32_t port) {
  ParameterInfoNode* node = addFeature(kParameterInfoDoubleArray, parent, label, name, access,
                                       level, listed, unit, id, port);
  if (node != nullptr) node->value.doubleArray = {min, max, count, 0, min};
  return node;
}

ParameterInfoNode* ParameterInfoList::addEnumeration(ParameterInfoNode* parent, const char* label,
                                                     const char* name, std::int32_t entryCount,
                                                     std::uint32_t access, std::uint32_t level,
                                                     std::uint32_t listed, const char* unit,
                                                     std::int32_t id, std::int32_t port) {
  // Checked before any node is made, so a negative count adds nothing to the port.
  if (entryCount < 0) return nullptr;
  ParameterInfoNode* node = addFeature(kParameterInfoEnumeration, parent, label, name, access,
                                       level, listed, unit, id, port);
  if (node == nullptr) return nullptr;
  ParameterInfoEnumeration& entries = node->value.enumeration;
  const auto count = static_cast<std::size_t>(entryCount);
  // The () value-initialises the arrays, giving null texts and zero values until setEnumEntry
  // fills an entry; a count of 0 gives empty arrays.
  entries.labels = new char*[count]();
  entries.values = new std::int32_t[count]();
  entries.names = new char*[count]();
  entries.count = entryCount;
  return node;
}

std::int32_t ParameterInfoList::setEnumEntry(ParameterInfoNode* node, std::int32_t index,
                                             const char* label, std::int32_t value,
                                             const char* name) {
  // 0 also comes back for rejected input, so the answer tells nothing about success.
  if (node == nullptr || node->kind != kParameterInfoEnumeration || label == nullptr) return 0;
  ParameterInfoEnumeration& entries = node->value.enumeration;
  if (index < 0 || index >= entries.count) return 0;
  char* labelCopy = CopyText(label);
  char* nameCopy = nullptr;
  // Both copies are made before anything is freed; if the name copy throws, the label copy is
  // released and the entry keeps its old texts.
  try {
    nameCopy = CopyText(name);
  } catch (...) {
    delete[] labelCopy;
    throw;
  }
  delete[] entries.labels[index];
  delete[] entries.names[index];
  entries.labels[index] = labelCopy;
  entries.values[index] = value;
  entries.names[index] = nameCopy;
  return 0;
}

ParameterInfoNode* ParameterInfoList::addString(ParameterInfoNode* parent, const char* label,
                                                const char* name, const char* text,
                                                std::uint32_t access, std::uint32_t level,
                                                std::uint32_t listed, const char* unit,
                                                std::int32_t id, std::int32_t port) {
  ParameterInfoNode* node =
      addFeature(kParameterInfoString, parent, label, name, access, level, listed, unit, id, port);
  // A null text leaves string.text null, which freeNode's delete[] accepts.
  if (node != nullptr) node->value.string.text = CopyText(text);
  return node;
}

}  // namespace vexa::wrapper
