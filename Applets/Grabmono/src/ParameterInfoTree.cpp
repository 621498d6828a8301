// The applet's parameter-information tree of port 0: the fixed tree of the SDK parameters, the
// design registers of direct register access and copies of grabcore's nodes of the operator
// parameters selected for direct operator access.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "KelrtBinding.h"
#include "ParameterInfoRows.h"
#include "SdkParameters.h"

namespace vexa::wrapper {
namespace {

// Every node built in this file belongs to port 0. The value is the port argument of each
// addCategory and add call and the first index used in parameterInfoIndex.
constexpr std::int32_t kPort = 0;
// Passed as the listed flag of every fixed-row and register node; copied operator parameters take
// grabcore's own listed value instead.
constexpr std::uint32_t kListed = 1;
// Attribute of every register node. Fixed rows carry their own attribute, and copied operator
// parameters pass grabcore's level instead.
constexpr std::uint32_t kAttribute = 1;
constexpr std::uint32_t kReadOnly = 1;
constexpr std::uint32_t kReadWrite = 7;
// kReadWrite with the kReadOnly bit cleared: 7 & ~1 = 6.
constexpr std::uint32_t kWriteOnly = kReadWrite & ~kReadOnly;
// Registers wider than this become UInt64 nodes; a width of 32 or less stays UInt32.
constexpr std::int32_t kNarrowRegisterBits = 32;
constexpr std::int32_t kWideRegisterBits = 64;
constexpr std::size_t kEntryLabelCapacity = 256;  // bytes with the terminating NUL

// The largest unsigned value of a register of that width (0 for a width below 1).
std::uint64_t RegisterMaximum(std::int32_t width) {
  if (width <= 0) return 0;
  // Widths of 64 or more return all ones directly, because shifting a 64-bit 1 by 64 places is
  // undefined.
  if (width >= kWideRegisterBits) return ~std::uint64_t{0};
  // For example, width 12 gives (1 << 12) - 1 = 4095 and width 32 gives 0xFFFFFFFF.
  return (std::uint64_t{1} << width) - 1;
}

// Fills an enumeration node with every record of its entry list, in order.
void SetEntries(ParameterInfoList& list, ParameterInfoNode* node, const EnumEntryArray& entries) {
  for (std::size_t i = 0; i < entries.count; ++i) {
    const EnumEntryRecord& record = entries.records[i];
    char label[kEntryLabelCapacity];
    // snprintf copies the label into a fixed buffer, cutting it to 255 bytes plus the NUL, so a
    // record label of any length reaches setEnumEntry bounded.
    std::snprintf(label, sizeof label, "%s", record.label);
    // The entry index is the record's position, so the node's entries keep the array's order. The
    // record's value is narrowed to int32.
    list.setEnumEntry(node, static_cast<std::int32_t>(i), label,
                      static_cast<std::int32_t>(record.value), record.name);
  }
}

// Creates the node that matches the row's kind below parent and returns it. It returns null when
// the list refuses the node or the row is a category. The caller stores the result under id even
// when it is null. Only kEnumeration does extra work, filling its entries once the node exists.
ParameterInfoNode* AddRowParameter(ParameterInfoList& list, ParameterInfoNode* parent,
                                   const ParameterInfoRow& row, std::int32_t id) {
  switch (row.kind) {
    case InfoRowKind::kUInt32:
      // These casts only undo UInt32's widening into the 64-bit fields, so no value changes.
      return list.addUInt32(parent, row.label, row.name, static_cast<std::uint32_t>(row.intMin),
                            static_cast<std::uint32_t>(row.intMax),
                            static_cast<std::uint32_t>(row.intStep), row.access, row.attribute,
                            kListed, row.unit, id, kPort);
    case InfoRowKind::kUInt64:
      return list.addUInt64(parent, row.label, row.name, row.intMin, row.intMax, row.intStep,
                            row.access, row.attribute, kListed, row.unit, id, kPort);
    case InfoRowKind::kDouble:
      return list.addDouble(parent, row.label, row.name, row.min, row.max, row.step, row.access,
                            row.attribute, kListed, row.unit, id, kPort);
    case InfoRowKind::kDoubleArray:
      return list.addDoubleArray(parent, row.label, row.name, row.count, row.min, row.max,
                                 row.access, row.attribute, kListed, row.unit, id, kPort);
    case InfoRowKind::kEnumeration: {
      // The entry count is given at creation, and SetEntries then fills exactly that many slots,
      // from 0 to count - 1.
      ParameterInfoNode* node = list.addEnumeration(
          parent, row.label, row.name, static_cast<std::int32_t>(row.entries->count), row.access,
          row.attribute, kListed, row.unit, id, kPort);
      if (node != nullptr) SetEntries(list, node, *row.entries);
      return node;
    }
    case InfoRowKind::kString:
      return list.addString(parent, row.label, row.name, row.text, row.access, row.attribute,
                            kListed, row.unit, id, kPort);
    // Categories never reach this function, because addFixedParameterInfo handles them before
    // calling it; the case only completes the switch and falls through to the null return.
    case InfoRowKind::kCategory:
      break;
  }
  return nullptr;
}

// A node of grabcore's tree found by id, with the categories above it, root first.
struct GrabcoreMatch {
  const ParameterInfoNode* node = nullptr;
  std::vector<const ParameterInfoNode*> ancestors;
};

// Searches grabcore's tree for the parameter whose id plus the operator base is id. A category
// is searched once even when grabcore's links lead back to it.
GrabcoreMatch FindGrabcoreParameter(const ParameterInfoNode* root, std::int32_t id) {
  // Maps each category reached to the category it was reached from; the root and prevRoot
  // categories map to null. The map also serves as the visited set, so a category reached twice is
  // queued only the first time.
  std::map<const ParameterInfoNode*, const ParameterInfoNode*> parents{{root, nullptr}};
  // Used as a stack, so the search is depth first and visits the most recently found category
  // next.
  std::vector<const ParameterInfoNode*> work{root};
  GrabcoreMatch match;
  // The category that holds the match; the ancestor chain is walked up from it.
  const ParameterInfoNode* parent = nullptr;
  while (!work.empty() && match.node == nullptr) {
    const ParameterInfoNode* node = work.back();
    work.pop_back();
    // Every node popped here is a category: only category children and IsCategory-checked prevRoot
    // links are pushed, and the caller checks the root.
    const ParameterInfoCategory& category = node->value.category;
    // A null children pointer counts as no children, whatever childCount says.
    const std::int32_t count = category.children != nullptr ? category.childCount : 0;
    for (std::int32_t i = 0; i < count && match.node == nullptr; ++i) {
      const ParameterInfoNode* child = category.children[i];
      if (child == nullptr) continue;
      if (child->kind == kParameterInfoCategory) {
        if (parents.emplace(child, node).second) work.push_back(child);
      } else if (static_cast<std::int64_t>(child->id) + kOperatorIdBase == id) {
        match.node = child;
        parent = node;
      }
    }
    // Besides child links, a category's prevRoot link leads to another root when that root is a
    // category. Such roots enter the map with a null parent, so the ancestor chain of a match
    // below one of them stops there.
    const ParameterInfoNode* older = node->prevRoot;
    if (match.node == nullptr && IsCategory(older) && parents.emplace(older, nullptr).second) {
      work.push_back(older);
    }
  }
  // Walks parent links from the matching category up to its root, inserting at the front so that
  // ancestors reads root first. A match directly below root yields just {root}. With no match,
  // parent stays null and ancestors stays empty.
  for (; parent != nullptr; parent = parents[parent]) {
    match.ancestors.insert(match.ancestors.begin(), parent);
  }
  return match;
}

// A copy of grabcore's parameter node below parent, under the DFKA_ name and id.
ParameterInfoNode* CopyGrabcoreParameter(ParameterInfoList& list, ParameterInfoNode* parent,
                                         const ParameterInfoNode& match, const std::string& name,
                                         std::int32_t id) {
  // label and unit pointers are passed on as they are. The copy differs from grabcore's node only
  // in its name, id and port.
  const char* label = match.label;
  const char* unit = match.unit;
  const auto& int32Range = match.value.int32Range;
  const auto& int64Range = match.value.int64Range;
  const auto& doubleRange = match.value.doubleRange;
  switch (match.kind) {
    case kParameterInfoUInt32:
      return list.addUInt32(parent, label, name.c_str(), int32Range.min, int32Range.max,
                            int32Range.increment, match.access, match.level, match.listed, unit, id,
                            kPort);
    case kParameterInfoInt32:
      // The signed kinds read the same range members as the unsigned ones and are cast to signed
      // here. Which union member is read always follows match.kind.
      return list.addInt32(parent, label, name.c_str(), static_cast<std::int32_t>(int32Range.min),
                           static_cast<std::int32_t>(int32Range.max),
                           static_cast<std::int32_t>(int32Range.increment), match.access,
                           match.level, match.listed, unit, id, kPort);
    case kParameterInfoUInt64:
      return list.addUInt64(parent, label, name.c_str(), int64Range.min, int64Range.max,
                            int64Range.increment, match.access, match.level, match.listed, unit, id,
                            kPort);
    case kParameterInfoInt64:
      return list.addInt64(parent, label, name.c_str(), static_cast<std::int64_t>(int64Range.min),
                           static_cast<std::int64_t>(int64Range.max),
                           static_cast<std::int64_t>(int64Range.increment), match.access,
                           match.level, match.listed, unit, id, kPort);
    case kParameterInfoDouble:
      return list.addDouble(parent, label, name.c_str(), doubleRange.min, doubleRange.max,
                            doubleRange.increment, match.access, match.level, match.listed, unit,
                            id, kPort);
    case kParameterInfoString:
      return list.addString(parent, label, name.c_str(), match.value.string.text, match.access,
                            match.level, match.listed, unit, id, kPort);
    case kParameterInfoEnumeration: {
      const ParameterInfoEnumeration& entries = match.value.enumeration;
      ParameterInfoNode* copy =
          list.addEnumeration(parent, label, name.c_str(), entries.count, match.access, match.level,
                              match.listed, unit, id, kPort);
      // If labels or values is missing, the enumeration is still returned, with its count set but
      // no entry filled. names alone may be absent, and null is then passed for each entry.
      if (copy == nullptr || entries.labels == nullptr || entries.values == nullptr) return copy;
      for (std::int32_t i = 0; i < entries.count; ++i) {
        list.setEnumEntry(copy, i, entries.labels[i], entries.values[i],
                          entries.names != nullptr ? entries.names[i] : nullptr);
      }
      return copy;
    }
    // Any other kind, categories included, gives null.
    default:
      return nullptr;
  }
}

}  // namespace

// Fixed rows are added first, then the optional register and operator trees, each under its own
// root category, so the optional roots come after every fixed root.
void FgFkWrapperImpl::buildParameterInfo() {
  addFixedParameterInfo();
  if (directRegisterAccess) addRegisterParameterInfo();
  if (!directOperatorIds_.empty()) addOperatorParameterInfo();
}

void FgFkWrapperImpl::addFixedParameterInfo() {
  ParameterInfoList& list = getParameterInfoList();
  // The categories open at each depth; a refused category leaves its rows without parent.
  std::vector<ParameterInfoNode*> open;
  for (std::size_t i = 0; i < kParameterInfoRowCount; ++i) {
    const ParameterInfoRow& row = kParameterInfoRows[i];
    const auto depth = static_cast<std::size_t>(row.depth);
    // The parent is the category open one level up. Depth 0, or a depth beyond the open list,
    // gives a null parent.
    ParameterInfoNode* parent = depth > 0 && depth <= open.size() ? open[depth - 1] : nullptr;
    if (row.kind == InfoRowKind::kCategory) {
      ParameterInfoNode* category =
          depth == 0 || parent != nullptr ? list.addCategory(kPort, parent, row.label) : nullptr;
      // Resizing drops every deeper open category, so a later, deeper row cannot attach to a
      // category from an earlier branch. For example, after Category(1, "Sequencer") the depth-2
      // "Statistics" category is no longer open.
      open.resize(depth + 1);
      open[depth] = category;
      continue;
    }
    // The SDK id comes from the row's name. A name missing from the SDK table skips the row and
    // leaves no index entry.
    const SdkParameter* parameter = FindSdkParameter(row.name);
    if (parameter == nullptr) continue;
    parameterInfoIndex[kPort][parameter->id] = AddRowParameter(list, parent, row, parameter->id);
  }
}

void FgFkWrapperImpl::addRegisterParameterInfo() {
  ParameterInfoList& list = getParameterInfoList();
  // The root category is added before the checks below, so without kelrt or an image it stays in
  // the tree, empty.
  ParameterInfoNode* category = list.addCategory(kPort, nullptr, "Direct Register Access");
  const KelrtFunctions* kelrt = Kelrt();
  void* image = getImageHandle();
  if (category == nullptr || kelrt == nullptr || image == nullptr) return;
  const std::int32_t count = kelrt->registerCount(image);
  // Register numbers run from 1 to count inclusive; a count of 0 or less adds nothing.
  for (std::int32_t number = 1; number <= count; ++number) {
    const char* registerName = kelrt->registerName(image, number);
    if (registerName == nullptr) continue;
    // The number is used only to get the name. The index found by looking up that name gives the
    // bit range, the access and the id.
    const std::int32_t index = kelrt->registerByName(image, registerName);
    const std::int32_t width = kelrt->registerBitRange(image, index);
    const RegisterAccess reach = RegisterAccessOf(image, index);
    // A register that is not writable is read-only whatever its read access. A writable register
    // gets 7 when it is also readable, and 6 otherwise.
    const std::uint32_t access = !reach.writable ? kReadOnly : reach.readable ? kReadWrite : kWriteOnly;
    // For example, a 16-bit register called Gain gets the label "Gain (16)", the name "DRA_Gain"
    // and a UInt32 range from 0 to 65535.
    const std::string label = std::string(registerName) + " (" + std::to_string(width) + ")";
    const std::string name = std::string("DRA_") + registerName;
    const std::int32_t id = kRegisterIdBase + index;
    const std::uint64_t maximum = RegisterMaximum(width);
    // A width of 48 instead gives a UInt64 node with maximum 2^48 - 1. The cast to uint32 happens
    // only for widths of 32 or less, where the maximum fits.
    ParameterInfoNode* node =
        width > kNarrowRegisterBits
            ? list.addUInt64(category, label.c_str(), name.c_str(), 0, maximum, 1, access,
                             kAttribute, kListed, nullptr, id, kPort)
            : list.addUInt32(category, label.c_str(), name.c_str(), 0,
                             static_cast<std::uint32_t>(maximum), 1, access, kAttribute, kListed,
                             nullptr, id, kPort);
    parameterInfoIndex[kPort][id] = node;
  }
}

void FgFkWrapperImpl::addOperatorParameterInfo() {
  ParameterInfoList& list = getParameterInfoList();
  ParameterInfoNode* category = list.addCategory(kPort, nullptr, "Direct FK Access");
  // grabcore's tree is read through a cast to ParameterInfoNode. Without a category root nothing
  // is copied, but the Direct FK Access category stays in the tree.
  const auto* root = reinterpret_cast<const ParameterInfoNode*>(fetchGrabcoreParameterInfo());
  if (category == nullptr || !IsCategory(root)) return;
  // grabcore's categories and their copies, shared by every copied parameter below them.
  std::map<const ParameterInfoNode*, ParameterInfoNode*> copies;
  for (const auto& [name, id] : directOperatorIds_) {
    const GrabcoreMatch match = FindGrabcoreParameter(root, id);
    // Operator names with no match, or whose match is not an operator parameter kind, are skipped
    // and get no index entry.
    if (match.node == nullptr || !IsOperatorParameterKind(match.node->kind)) continue;
    ParameterInfoNode* parent = category;
    for (const ParameterInfoNode* ancestor : match.ancestors) {
      // operator[] inserts null for an ancestor seen for the first time, so its category copy is
      // created then and reused by later parameters.
      ParameterInfoNode*& copy = copies[ancestor];
      if (copy == nullptr) {
        copy = list.addCategory(kPort, parent, ancestor->label);
        // The copy keeps both grabcore's label and its category name.
        list.setCategoryName(copy, ancestor->name);
      }
      parent = copy;
      // A refused copy breaks the chain and skips this parameter. Its map entry stays null, so the
      // next parameter below that category tries to add it again.
      if (parent == nullptr) break;
    }
    if (parent == nullptr) continue;
    // Indexed under the operator id; the entry is null when CopyGrabcoreParameter refuses the kind
    // or the list refuses the node.
    parameterInfoIndex[kPort][id] = CopyGrabcoreParameter(list, parent, *match.node, name, id);
  }
}

}  // namespace vexa::wrapper
