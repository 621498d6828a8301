/*
 * Supplies the behaviour every node kind shares. Configure reads the common elements of a node
 * description and queues each link by target name together with the member it should fill; Connect
 * wires a resolved link into the parent, child, invalidator or selector lists of both nodes. The
 * access mode is derived from the implemented, available and locked links and from the imposed
 * mode. Value access on the base fails by default and limits default to the full int64 range, so
 * kinds override only what they support. All locking and the Descent depth counter go through the
 * owning map, which every node of that map shares.
 */
#include "Node.h"

#include "NodeMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace GenApi::impl {
namespace {

// Deepest chain of links followed while one value is read; real descriptions stay far below.
constexpr int kMaxLinkDepth = 100;

// Text must match a keyword exactly; FailProperty always throws, so no value is returned past the
// loop.
template <class E>
E ParseKeyword(const Node& node, const PropertyDescription& property,
               std::initializer_list<std::pair<const char*, E>> keywords) {
  for (const auto& [word, value] : keywords)
    if (property.text == word) return value;
  node.FailProperty("<" + std::string(property.name) + "> has the unknown value '" +
                        std::string(property.text) + "'",
                    property.line);
}

template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
  // Linear search keeps the list free of duplicates when the same node is linked twice.
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

// Worked cases: base RW with imposed RO gives RO; base RO with imposed WO gives NA; base NI stays
// NI whatever is imposed; imposed RW leaves the base unchanged.
EAccessMode CombineAccess(EAccessMode base, EAccessMode imposed) {
  if (base == NI || base == NA) return base;
  if (imposed == RW) return base;
  if (imposed == NI || imposed == NA || base == RW || base == imposed) return imposed;
  return NA;  // read only imposed on write only, or the reverse
}

const char* AccessModeName(EAccessMode mode) {
  switch (mode) {
    case NI:
      return "NI";
    case NA:
      return "NA";
    case WO:
      return "WO";
    case RO:
      return "RO";
    case RW:
      return "RW";
    default:
      return "undefined";
  }
}

// Saturates instead of letting llround overflow: NaN gives 0, values at or beyond plus or minus
// 2^63 clamp to the int64 limits, and halves round away from zero, so 2.5 gives 3.
int64_t RoundToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return std::llround(value);
}

Node::Node(NodeMap& map, const NodeDescription& description)
    : Node(map, description, std::string(description.name)) {}

Node::Node(NodeMap& map, const NodeDescription& description, std::string name)
    : map_(map),
      name_(std::move(name)),
      nameSpace_(description.nameSpace),
      line_(description.line) {}

Node::~Node() = default;

// Each property goes to the kind's ConfigureProperty first, so a kind can take over any common
// element; children follow, and CheckConfiguration runs last, once every property and child has
// been seen.
void Node::Configure(const NodeDescription& description) {
  for (const PropertyDescription& property : description.properties) {
    if (ConfigureProperty(property)) continue;
    const std::string_view p = property.name;
    if (p == "ToolTip") {
      toolTip_ = property.text;
    } else if (p == "Description") {
      description_ = property.text;
    } else if (p == "DisplayName") {
      displayName_ = property.text;
    } else if (p == "Visibility") {
      visibility_ = ParseKeyword<EVisibility>(
          *this, property,
          {{"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}});
    } else if (p == "ImposedAccessMode") {
      imposedAccess_ = ParseKeyword<EAccessMode>(
          *this, property, {{"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}});
    } else if (p == "Cachable") {
      caching_ = ParseKeyword<ECachingMode>(
          *this, property,
          {{"NoCache", NoCache}, {"WriteThrough", WriteThrough}, {"WriteAround", WriteAround}});
    } else if (p == "PollingTime") {
      // The countdown starts full, so the first poll fires only after a whole period.
      pollingTime_ = pollingLeft_ = ParseInteger(property);
    } else if (p == "pIsImplemented") {
      // Links are only queued here; the member stays null until the link is filled in, so code
      // reading it tests for null first.
      AddLink(property, isImplemented_, Need::Number, Role::Reading);
    } else if (p == "pIsAvailable") {
      AddLink(property, isAvailable_, Need::Number, Role::Reading);
    } else if (p == "pIsLocked") {
      AddLink(property, isLocked_, Need::Number, Role::Reading);
    } else if (p == "pError") {
      AddLink(property, error_, Need::Number, Role::Reading);
    } else if (p == "pAlias") {
      AddLink(property, alias_, Need::Any, Role::Other);
    } else if (p == "pCastAlias") {
      AddLink(property, castAlias_, Need::Any, Role::Other);
    } else if (p == "pInvalidator") {
      AddLinkToList(property, invalidators_, Need::Any, Role::Invalidating);
    } else if (p == "pSelected") {
      AddLinkToList(property, selected_, Need::Any, Role::Selecting);
    }
    // Other elements (EventID, DocuURL, IsDeprecated, Streamable, ...) carry nothing the
    // engine evaluates.
  }
  // Kinds without child elements keep the base ConfigureChild, which rejects any child.
  for (const NodeDescription& child : description.children) ConfigureChild(child);
  CheckConfiguration();
}

bool Node::ConfigureProperty(const PropertyDescription&) {
  return false;
}

void Node::ConfigureChild(const NodeDescription& child) {
  FailProperty("unexpected <" + std::string(child.kind) + "> element", child.line);
}

void Node::FailProperty(const std::string& message, uint32_t line) const {
  throw GenICam::PropertyException(
      "Node '" + name_ + "' (line " + std::to_string(line) + "): " + message, __FILE__, __LINE__);
}

void Node::FailNoValue(const char* what) const {
  throw GenICam::LogicalErrorException("Node '" + name_ + "' has no " + what, __FILE__, __LINE__);
}

// The sign and a 0x prefix are removed before from_chars reads the magnitude as unsigned; "-0x10"
// gives base 16, magnitude 16 and value -16. Negating in unsigned arithmetic lets
// "-9223372036854775808" become INT64_MIN without signed overflow.
int64_t Node::ParseInteger(const PropertyDescription& property) const {
  std::string_view text = property.text;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test leaves a bare "0x" in base 10, where from_chars stops at 'x' and the text is
  // rejected.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    FailProperty("<" + std::string(property.name) + "> '" + std::string(property.text) +
                     "' is not an integer",
                 property.line);
  const int64_t value = static_cast<int64_t>(magnitude);
  return negative ? static_cast<int64_t>(0 - magnitude) : value;
}

// from_chars for double accepts neither a leading '+' nor a 0x prefix, so the '+' is dropped and
// hexadecimal text is read by ParseInteger from the original text.
double Node::ParseFloat(const PropertyDescription& property) const {
  std::string_view text = property.text;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return static_cast<double>(ParseInteger(property));
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    FailProperty(
        "<" + std::string(property.name) + "> '" + std::string(property.text) + "' is not a number",
        property.line);
  return value;
}

void Node::AddLink(const PropertyDescription& property, Node*& slot, Need need, Role role) {
  if (property.text.empty())
    FailProperty("<" + std::string(property.name) + "> is empty", property.line);
  // The pending link carries the target node's name and the address of the member it should fill,
  // with the element name and line kept for error messages.
  pendingLinks_.push_back(
      {property.text, &slot, nullptr, 0, property.name, need, role, property.line});
}

void Node::AddLinkToList(const PropertyDescription& property, std::vector<Node*>& list, Need need,
                         Role role) {
  if (property.text.empty())
    FailProperty("<" + std::string(property.name) + "> is empty", property.line);
  // A null placeholder reserves the list position now and the pending link records its index, so
  // list entries keep document order.
  list.push_back(nullptr);
  pendingLinks_.push_back(
      {property.text, nullptr, &list, list.size() - 1, property.name, need, role, property.line});
}

// ReadingWriting falls through to Reading, so a written child is also a reading child; parents are
// recorded on the target, with repeats skipped.
void Node::Connect(Node& target, Role role) {
  switch (role) {
    case Role::ReadingWriting:
      AddOnce(writingChildren_, &target);
      [[fallthrough]];
    case Role::Reading:
      readingChildren_.push_back(&target);
      AddOnce(target.parents_, this);
      break;
    case Role::Feature:
      readingChildren_.push_back(&target);
      AddOnce(target.parents_, this);
      target.isFeature_ = true;
      break;
    case Role::Invalidating:
      // Invalidating and Selecting register this node on the target's list, the reverse direction
      // of the link.
      AddOnce(target.invalidates_, this);
      break;
    case Role::Selecting:
      AddOnce(target.selecting_, this);
      break;
    case Role::Other:
      break;
  }
}

// Order decides the result: not implemented wins over not available, which wins over the combined
// base and imposed mode; a set lock then lowers RW to RO and WO to NA.
EAccessMode Node::AccessMode() const {
  if (isImplemented_ && ReadLinked<int64_t>(*isImplemented_, false) == 0) return NI;
  if (isAvailable_ && ReadLinked<int64_t>(*isAvailable_, false) == 0) return NA;
  EAccessMode mode = CombineAccess(BaseAccessMode(), imposedAccess_);
  if (isLocked_ && (mode == RW || mode == WO) && ReadLinked<int64_t>(*isLocked_, false) != 0)
    mode = mode == RW ? RO : NA;
  return mode;
}

void Node::CheckReadable() const {
  const EAccessMode mode = AccessMode();
  if (!GenApi::IsReadable(mode))
    throw GenICam::AccessException(
        "Node '" + name_ + "' is not readable (access mode " + AccessModeName(mode) + ")", __FILE__,
        __LINE__);
}

void Node::CheckWritable() const {
  const EAccessMode mode = AccessMode();
  if (!GenApi::IsWritable(mode))
    throw GenICam::AccessException(
        "Node '" + name_ + "' is not writable (access mode " + AccessModeName(mode) + ")", __FILE__,
        __LINE__);
}

void Node::Changed() {
  map_.ValueChanged(*this);
}

// The error node is read bypassing the cache; a nonzero value is reported by its entry's symbolic
// name when the error node is an enumeration with that entry, otherwise as a number.
void Node::CheckErrorIndicator() {
  if (!error_) return;
  const int64_t error = ReadLinked<int64_t>(*error_, true);
  if (error == 0) return;
  std::string what = std::to_string(error);
  if (auto* enumeration = dynamic_cast<IEnumeration*>(error_))
    if (IEnumEntry* entry = enumeration->GetEntry(error)) what = entry->GetSymbolic().str();
  throw GenICam::RuntimeException("Node '" + name_ + "': the device reports error " + what,
                                  __FILE__, __LINE__);
}

// All nodes of a map share its recursive mutex, so a locked public call can descend into linked
// nodes that lock again on the same thread.
std::unique_lock<std::recursive_mutex> Node::Lock() const {
  return std::unique_lock<std::recursive_mutex>(map_.Mutex());
}

IValue* Node::AsValue() {
  return dynamic_cast<IValue*>(this);
}

// Example: polling time 100 and calls with 30 ms leave 70, 40 and 10, then -20 fires and reloads
// 100; a polling time of zero or less never fires.
bool Node::PollElapsed(int64_t milliseconds) {
  if (pollingTime_ <= 0) return false;
  pollingLeft_ -= milliseconds;
  if (pollingLeft_ > 0) return false;
  pollingLeft_ = pollingTime_;
  return true;
}

// The base kind has no value, so reads and writes raise LogicalErrorException; float access falls
// back to the integer path, with writes rounded by RoundToInteger.
int64_t Node::ReadInteger(bool) {
  FailNoValue("integer value");
}
double Node::ReadFloat(bool ignoreCache) {
  return static_cast<double>(ReadInteger(ignoreCache));
}
void Node::WriteInteger(int64_t) {
  FailNoValue("writable integer value");
}
void Node::WriteFloat(double value) {
  WriteInteger(RoundToInteger(value));
}
std::string Node::ReadText(bool) {
  FailNoValue("text value");
}
void Node::WriteText(const std::string&) {
  FailNoValue("writable text value");
}
// Defaults for kinds without limits: the full int64 range and increment 1, with the float limits
// being these values converted to double.
int64_t Node::IntegerMinimum() {
  return std::numeric_limits<int64_t>::min();
}
int64_t Node::IntegerMaximum() {
  return std::numeric_limits<int64_t>::max();
}
int64_t Node::IntegerIncrement() {
  return 1;
}
double Node::FloatMinimum() {
  return static_cast<double>(IntegerMinimum());
}
double Node::FloatMaximum() {
  return static_cast<double>(IntegerMaximum());
}
double Node::FloatIncrement() {
  return static_cast<double>(IntegerIncrement());
}
int64_t Node::EntryValueForFormula(const std::string&) {
  FailNoValue("enumeration entries");
}

// ----- INode -----

gcstring Node::GetName(bool FullQualified) const {
  // The qualified form adds Std:: for the Standard namespace and Cust:: for any other.
  if (!FullQualified) return name_;
  return (nameSpace_ == "Standard" ? "Std::" : "Cust::") + name_;
}

gcstring Node::GetDisplayName() const {
  return displayName_.empty() ? name_ : displayName_;
}
gcstring Node::GetToolTip() const {
  return toolTip_;
}
gcstring Node::GetDescription() const {
  return description_;
}
EVisibility Node::GetVisibility() const {
  return visibility_;
}
bool Node::IsFeature() const {
  return isFeature_;
}
ECachingMode Node::GetCachingMode() const {
  return caching_;
}
int64_t Node::GetPollingTime() const {
  return pollingTime_;
}
INode* Node::GetAlias() const {
  return alias_;
}
INode* Node::GetCastAlias() const {
  return castAlias_;
}
INodeMap* Node::GetNodeMap() const {
  return &map_;
}
gcstring Node::GetDeviceName() const {
  return map_.GetDeviceName();
}

EAccessMode Node::GetAccessMode() const {
  auto lock = Lock();
  return AccessMode();
}

void Node::InvalidateNode() {
  auto lock = Lock();
  map_.Invalidate(*this);
}

void Node::GetParents(NodeList_t& Parents) const {
  Parents.assign(parents_.begin(), parents_.end());
}

// Depending and terminal nodes are collected by the map; the other kinds copy a stored list, where
// invalidating children are this node's own pInvalidator targets and value-changing children its
// pSelected targets.
void Node::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
  auto lock = Lock();
  Children.clear();
  const std::vector<Node*>* list = nullptr;
  switch (LinkType) {
    case ctParentNodes:
      list = &parents_;
      break;
    case ctReadingChildren:
      list = &readingChildren_;
      break;
    case ctWritingChildren:
      list = &writingChildren_;
      break;
    case ctInvalidatingChildren:
      list = &invalidators_;
      break;
    case ctValueChangingChildren:
      list = &selected_;
      break;
    case ctDependingNodes:
    case ctTerminalNodes: {
      std::vector<Node*> found;
      map_.Related(const_cast<Node&>(*this), LinkType == ctTerminalNodes, found);
      Children.assign(found.begin(), found.end());
      return;
    }
  }
  if (list) Children.assign(list->begin(), list->end());
}

// ----- ISelector -----

bool Node::IsSelector() const {
  // A node is a selector exactly when it has at least one pSelected link.
  return !selected_.empty();
}

void Node::GetSelectedFeatures(FeatureList_t& Features) const {
  Features.clear();
  // Selected nodes without an IValue interface are left out.
  for (Node* node : selected_)
    if (IValue* value = node->AsValue()) Features.push_back(value);
}

void Node::GetSelectingFeatures(FeatureList_t& Features) const {
  Features.clear();
  for (Node* node : selecting_)
    if (IValue* value = node->AsValue()) Features.push_back(value);
}

// ----- Descent -----

Descent::Descent(const Node& target) : map_(target.Map()) {
  // The counter lives on the map, so depth adds up across all nodes; on overflow it is lowered
  // again before throwing, because the destructor does not run when a constructor throws.
  if (++map_.Depth() > kMaxLinkDepth) {
    --map_.Depth();
    throw GenICam::LogicalErrorException(
        "Node '" + target.Name() + "': links nested too deeply (is the description cyclic?)",
        __FILE__, __LINE__);
  }
}

Descent::~Descent() {
  --map_.Depth();
}

}  // namespace GenApi::impl
