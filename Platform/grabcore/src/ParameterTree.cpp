/*
 * Builds the parameter-information tree from the operator list and renders it as text. The
 * constructor splits each operator path at '_', creates or reuses one category node per path
 * prefix through categories_, and appends an operator node below the deepest category. Every node,
 * string, child array and entry array lives in deques or maps owned by the tree, so the raw
 * pointers kept in ParameterInfoNode fields stay valid as the tree grows; the tree must therefore
 * outlive every reader of Root(). DescribeParameterTree walks the roots through prevRoot and each
 * category depth first.
 */
#include "ParameterTree.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace vexa::grabcore {
namespace {

using vexa::sim::DesignOperator;
using vexa::sim::OperatorKind;
using vexa::sim::RegisterDirection;

// The words of an operator path.
std::vector<std::string> Words(const std::string& path) {
  // For example, "Device1_Process0_Width" splits into Device1, Process0 and Width. Doubled
  // underscores give empty words, a trailing underscore gives an empty last word, and an empty
  // path gives one empty word.
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find('_', start);
    words.push_back(path.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// Direction maps to flag bits: read 1, write 2, both 3, and 0 for any other value.
uint32_t AccessFlags(RegisterDirection direction) {
  switch (direction) {
    case RegisterDirection::kRead:
      return 1;
    case RegisterDirection::kWrite:
      return 2;
    case RegisterDirection::kReadWrite:
      return 3;
  }
  return 0;
}

// The node kind of an operator: its own override, an enumeration for one with entries, else
// after the kind and width.
int32_t NodeKind(const DesignOperator& declared) {
  // A nonzero nodeKind from the design overrides the derived kind. An unsigned operator with
  // entries is an enumeration whatever its width; otherwise a width of 33 bits gives a 64-bit kind
  // and 32 bits a 32-bit kind.
  if (declared.nodeKind != 0) return declared.nodeKind;
  switch (declared.kind) {
    case OperatorKind::kUnsigned:
      if (!declared.entries.empty()) return kParameterInfoEnumeration;
      return declared.bits > 32 ? kParameterInfoUInt64 : kParameterInfoUInt32;
    case OperatorKind::kSigned:
      return declared.bits > 32 ? kParameterInfoInt64 : kParameterInfoInt32;
    case OperatorKind::kDouble:
      return kParameterInfoDouble;
    case OperatorKind::kText:
      return kParameterInfoString;
  }
  // Reached only for a kind value outside the enumeration.
  return kParameterInfoString;
}

}  // namespace

ParameterTree::ParameterTree(const std::vector<Entry>& operators) {
  for (const Entry& entry : operators) {
    const std::vector<std::string> words = Words(entry.declared->path);
    ParameterInfoNode* parent = nullptr;
    std::string prefix;
    // Every word but the last is a category. For "A_B_C", prefix "A_" makes root A, "A_B_" makes B
    // under A, and C goes under B. Each prefix keeps its trailing underscore, so keys for
    // different depths never collide.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      prefix += words[i] + "_";
      parent = Category(prefix, words[i], parent);
    }
    // A path of one word has no block: it goes below a root of its own name.
    if (parent == nullptr) parent = Category(entry.declared->path + "_", words[0], nullptr);
    AddOperator(*entry.declared, entry.id, parent, words.back());
  }
}

// texts_ is a deque, so push_back never moves earlier strings. The returned pointer stays valid
// and points at the kept copy, not at the argument.
char* ParameterTree::Keep(const std::string& text) {
  texts_.push_back(text);
  return &texts_.back()[0];
}

ParameterInfoNode* ParameterTree::NewNode(int32_t kind, const std::string& label,
                                          const std::string* name) {
  // Nodes live in a deque so that the addresses handed out earlier survive later additions.
  ParameterInfoNode& node = nodes_.emplace_back();
  node.kind = kind;
  node.label = Keep(label);
  node.name = name != nullptr ? Keep(*name) : nullptr;
  node.level = 1;
  node.listed = 1;
  return &node;
}

void ParameterTree::Append(ParameterInfoNode* parent, ParameterInfoNode* child) {
  // Taking a reference to the map slot means the first child of a parent inserts a null entry,
  // which is then given a vector in childArrays_. Because childArrays_ is a deque, those vectors
  // never move.
  std::vector<ParameterInfoNode*>*& children = children_[parent];
  if (children == nullptr) children = &childArrays_.emplace_back();
  ParameterInfoCategory& category = parent->value.category;
  // The index comes from the category's counter, so it equals the child's position in the array.
  child->childIndex = category.nextChildIndex++;
  children->push_back(child);
  category.childCount = static_cast<int32_t>(children->size());
  // The data pointer is refreshed after each push_back, because push_back may reallocate the
  // vector.
  category.children = children->data();
}

ParameterInfoNode* ParameterTree::Category(const std::string& prefix, const std::string& word,
                                           ParameterInfoNode* parent) {
  // Categories are memoised by prefix, so a repeated prefix returns the existing node and ignores
  // the word and parent passed in.
  ParameterInfoNode*& known = categories_[prefix];
  if (known != nullptr) return known;
  known = NewNode(kParameterInfoCategory, word, nullptr);
  // A category without a parent becomes the newest root and is linked both ways with the previous
  // newest root.
  if (parent == nullptr) {
    if (root_ != nullptr) {
      root_->nextRoot = known;
      known->prevRoot = root_;
    }
    root_ = known;
  } else {
    // Only nested categories get a depth and a parent label here; roots get neither.
    known->depth = parent->depth + 1;
    known->parentLabel = parent->label;
    Append(parent, known);
  }
  return known;
}

void ParameterTree::AddOperator(const DesignOperator& declared, int32_t id,
                                ParameterInfoNode* parent, const std::string& lastWord) {
  const int32_t kind = NodeKind(declared);
  ParameterInfoNode* node =
      NewNode(kind, declared.label.empty() ? lastWord : declared.label, &declared.path);
  node->access = AccessFlags(declared.access);
  node->id = id;
  node->unit = declared.unit.empty() ? nullptr : Keep(declared.unit);
  switch (kind) {
    case kParameterInfoUInt32:
    case kParameterInfoInt32:
      // Signed 32-bit bounds are stored as their bit patterns in the unsigned fields. A minimum of
      // -5 is kept as 4294967291, and ValueFields casts it back to print -5. The increment is 1
      // and the value is 0.
      node->value.int32Range = {static_cast<uint32_t>(declared.minimum.integer),
                                static_cast<uint32_t>(declared.maximum.integer), 1, 0};
      break;
    case kParameterInfoUInt64:
    case kParameterInfoInt64:
      node->value.int64Range = {declared.minimum.integer, declared.maximum.integer, 1};
      break;
    case kParameterInfoDouble:
      // Doubles get an increment of 0.
      node->value.doubleRange = {declared.minimum.number, declared.maximum.number, 0, 0};
      break;
    case kParameterInfoDoubleArray:
      // This kind arises only from a nodeKind override. Its fields are min, max, a count of 1, a
      // zero reserved field, and the minimum as the value.
      node->value.doubleArray = {declared.minimum.number, declared.maximum.number, 1, 0,
                                 declared.minimum.number};
      break;
    case kParameterInfoString:
      // A string node shows the declared initial text, not the current value.
      node->value.string.text = Keep(declared.init.text);
      break;
    case kParameterInfoEnumeration: {
      // Labels and names both hold each entry's name. The three arrays live in deques so that the
      // data() pointers stored in the node stay valid.
      std::vector<char*>& labels = textArrays_.emplace_back();
      std::vector<char*>& names = textArrays_.emplace_back();
      std::vector<int32_t>& values = valueArrays_.emplace_back();
      for (const vexa::sim::OperatorEntry& entry : declared.entries) {
        labels.push_back(Keep(entry.name));
        names.push_back(Keep(entry.name));
        values.push_back(entry.value);
      }
      ParameterInfoEnumeration& enumeration = node->value.enumeration;
      enumeration.count = static_cast<int32_t>(values.size());
      enumeration.labels = labels.data();
      enumeration.values = values.data();
      enumeration.names = names.data();
      break;
    }
    // Other kinds that an override can name leave the value area unset.
    default:
      break;
  }
  Append(parent, node);
}

namespace {

std::string Text(const char* text) {
  return text != nullptr ? "\"" + std::string(text) + "\"" : "null";
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 characters is cut short by vsnprintf. The enumeration entries are
// appended outside Format, so they are never cut.
std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// The fields of a node's value area that its kind uses.
std::string ValueFields(const ParameterInfoNode& node) {
  // The kind decides which union member is read. The 64-bit kinds print no value field.
  switch (node.kind) {
    case kParameterInfoCategory:
      return Format(" children=%d next=%d", node.value.category.childCount,
                    node.value.category.nextChildIndex);
    case kParameterInfoUInt32:
      return Format(" min=%" PRIu32 " max=%" PRIu32 " inc=%" PRIu32 " value=%" PRIu32,
                    node.value.int32Range.min, node.value.int32Range.max,
                    node.value.int32Range.increment, node.value.int32Range.value);
    case kParameterInfoInt32:
      return Format(" min=%" PRId32 " max=%" PRId32 " inc=%" PRId32 " value=%" PRId32,
                    static_cast<int32_t>(node.value.int32Range.min),
                    static_cast<int32_t>(node.value.int32Range.max),
                    static_cast<int32_t>(node.value.int32Range.increment),
                    static_cast<int32_t>(node.value.int32Range.value));
    case kParameterInfoUInt64:
      return Format(" min=%" PRIu64 " max=%" PRIu64 " inc=%" PRIu64, node.value.int64Range.min,
                    node.value.int64Range.max, node.value.int64Range.increment);
    case kParameterInfoInt64:
      return Format(" min=%" PRId64 " max=%" PRId64 " inc=%" PRId64,
                    static_cast<int64_t>(node.value.int64Range.min),
                    static_cast<int64_t>(node.value.int64Range.max),
                    static_cast<int64_t>(node.value.int64Range.increment));
    case kParameterInfoDouble:
      return Format(" min=%.17g max=%.17g inc=%.17g", node.value.doubleRange.min,
                    node.value.doubleRange.max, node.value.doubleRange.increment);
    case kParameterInfoDoubleArray:
      return Format(" min=%.17g max=%.17g count=%" PRIu32 " zero=%" PRIu32 " value=%.17g",
                    node.value.doubleArray.min, node.value.doubleArray.max,
                    node.value.doubleArray.count, node.value.doubleArray.reserved0,
                    node.value.doubleArray.value);
    case kParameterInfoString:
      return " text=" + Text(node.value.string.text);
    case kParameterInfoEnumeration: {
      const ParameterInfoEnumeration& entries = node.value.enumeration;
      std::string text = Format(" entries=%d", entries.count);
      // Listing stops at once if the values array is null; a null labels or names array prints
      // null for each entry.
      for (int32_t i = 0; i < entries.count && entries.values != nullptr; ++i) {
        text += " [" + Text(entries.labels != nullptr ? entries.labels[i] : nullptr) + " " +
                std::to_string(entries.values[i]) + " " +
                Text(entries.names != nullptr ? entries.names[i] : nullptr) + "]";
      }
      return text;
    }
    default:
      return {};
  }
}

void DescribeNode(const ParameterInfoNode& node, int32_t indent, bool isRoot, std::string* out) {
  // Each depth adds two spaces, and roots print no index because they are not anyone's child.
  out->append(static_cast<size_t>(2 * indent), ' ');
  *out += Format("kind=%d", node.kind);
  if (!isRoot) *out += Format(" index=%d", node.childIndex);
  *out += " label=" + Text(node.label) + " name=" + Text(node.name);
  *out += Format(" access=%" PRIu32 " level=%" PRIu32 " listed=%" PRIu32 " id=%d", node.access,
                 node.level, node.listed, node.id);
  *out += ValueFields(node);
  if (node.kind == kParameterInfoCategory) {
    *out += Format(" depth=%d", node.depth) + " parent=" + Text(node.parentLabel);
  }
  *out += " unit=" + Text(node.unit) + Format(" port=%d\n", node.port);
}

// A tree of more levels than this is taken for a loop.
constexpr int32_t kMaxIndent = 64;

void DescribeBelow(const ParameterInfoNode& category, int32_t indent, std::string* out) {
  const ParameterInfoCategory& children = category.value.category;
  // Descent stops past depth 64, so a cycle among the child pointers still ends. Null children are
  // skipped.
  if (children.children == nullptr || indent > kMaxIndent) return;
  for (int32_t i = 0; i < children.childCount; ++i) {
    const ParameterInfoNode* child = children.children[i];
    if (child == nullptr) continue;
    DescribeNode(*child, indent, false, out);
    if (child->kind == kParameterInfoCategory) DescribeBelow(*child, indent + 1, out);
  }
}

}  // namespace

std::string DescribeParameterTree(const ParameterInfoNode* root) {
  std::string text;
  // The walk starts at the newest root and follows prevRoot to older roots, giving the
  // newest-first order; nextRoot is not used here.
  for (const ParameterInfoNode* node = root; node != nullptr; node = node->prevRoot) {
    DescribeNode(*node, 0, true, &text);
    if (node->kind == kParameterInfoCategory) DescribeBelow(*node, 1, &text);
  }
  return text;
}

}  // namespace vexa::grabcore
