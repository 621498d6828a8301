/*
 * Implements the register behaviour that every register kind shares. Configuration turns the
 * description into address parts, a length, an access mode, a port, a byte order and a sign, and
 * it runs before any access. On each access the address and length are computed again, and whole
 * registers move through the port by way of ReadBytes and WriteBytes. The IRegister and IValue
 * methods lock the node, check access and the buffer length, and then call those two methods. A
 * byte cache for the one register holds the last read or write-through write, keyed by address and
 * length.
 */
#include "RegisterNode.h"

#include "NodeMap.h"
#include "Port.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace GenApi::impl {
namespace {

// Largest register the engine reads in one piece; longer lengths in a description are faults.
constexpr int64_t kMaxRegisterLength = int64_t{1} << 24;

}  // namespace

// Builds the value most significant byte first: big endian takes bytes from the front, little
// endian from the back. E.g. {0xFF, 0xFE} big-endian gives 0xFFFE; when signed with length 2, bit
// 15 is set, so the upper 48 bits are filled, giving -2. At length 8 the top bit is already the
// sign, so nothing is extended.
int64_t BytesToInteger(const uint8_t* bytes, size_t length, EEndianess endianess, bool isSigned) {
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = endianess == BigEndian ? bytes[i] : bytes[length - 1 - i];
    value = (value << 8) | byte;
  }
  if (isSigned && length < 8 && (value >> (8 * length - 1)) & 1)
    value |= ~uint64_t{0} << (8 * length);
  return static_cast<int64_t>(value);
}

// Emits the lowest byte first, into the last position for big endian and the first for little
// endian; bits above 8*length are dropped. E.g. 0x1234 in 2 bytes big-endian gives {0x12, 0x34}.
void IntegerToBytes(int64_t value, uint8_t* bytes, size_t length, EEndianess endianess) {
  uint64_t bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < length; ++i) {
    const size_t position = endianess == BigEndian ? length - 1 - i : i;
    bytes[position] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

RegisterNode::~RegisterNode() = default;

// Returns true when the property belongs to the register and false to let the caller try others;
// every <Address> adds one more part to the sum.
bool RegisterNode::ConfigureProperty(const PropertyDescription& property) {
  const std::string_view p = property.name;
  if (p == "Address") {
    addresses_.push_back(ParseInteger(property));
  } else if (p == "pAddress") {
    AddLink(property, addressLinks_.emplace_back(nullptr), Need::Number, Role::Reading);
  } else if (p == "pIndex") {
    // Offset and pOffset arrive as attributes of <pIndex>; each is treated as a property of its
    // own on the element's line, so its errors point at that element.
    IndexPart& part = indexes_.emplace_back();
    AddLink(property, part.index, Need::Number, Role::Reading);
    if (const std::string_view* offset = property.Attribute("Offset"))
      part.offset = ParseInteger({"Offset", *offset, {}, property.line});
    if (const std::string_view* offset = property.Attribute("pOffset"))
      AddLink({"pOffset", *offset, {}, property.line}, part.offsetLink, Need::Number,
              Role::Reading);
  } else if (length_.Configure(*this, property, "Length", "pLength", Role::Reading)) {
  } else if (p == "AccessMode") {
    if (property.text == "RO")
      accessMode_ = RO;
    else if (property.text == "WO")
      accessMode_ = WO;
    else if (property.text == "RW")
      accessMode_ = RW;
    else
      FailProperty("<AccessMode> '" + std::string(property.text) + "' is unknown", property.line);
  } else if (p == "pPort") {
    AddLink(property, port_, Need::Port, Role::Other);
  } else if (p == "Endianess") {
    if (property.text == "BigEndian")
      endianess_ = BigEndian;
    else if (property.text == "LittleEndian")
      endianess_ = LittleEndian;
    else
      FailProperty("<Endianess> '" + std::string(property.text) + "' is unknown", property.line);
  } else if (p == "Sign") {
    if (property.text == "Signed")
      sign_ = Signed;
    else if (property.text == "Unsigned")
      sign_ = Unsigned;
    else
      FailProperty("<Sign> '" + std::string(property.text) + "' is unknown", property.line);
  } else {
    // Not a register property; the caller passes it on.
    return false;
  }
  return true;
}

// Only <IntSwissKnife> children add address parts; any other child goes to Node.
void RegisterNode::ConfigureChild(const NodeDescription& child) {
  if (child.kind != "IntSwissKnife") return Node::ConfigureChild(child);
  if (!child.name.empty()) {
    // A named knife is a node of the map, read like a <pAddress>.
    AddLink({"pAddress", child.name, {}, child.line}, addressLinks_.emplace_back(nullptr),
            Need::Number, Role::Reading);
    return;
  }
  // An unnamed knife belongs to this register alone. Its scope takes every property except
  // Formula, and the formula is parsed only after the loop, so it may come before the variables it
  // uses.
  AddressFormula& part = addressFormulas_.emplace_back();
  part.scope = std::make_unique<FormulaScope>(*this);
  const PropertyDescription* formula = nullptr;
  for (const PropertyDescription& property : child.properties) {
    if (property.name == "Formula")
      formula = &property;
    else
      part.scope->Configure(property);
  }
  if (!formula) FailProperty("the address <IntSwissKnife> has no <Formula>", child.line);
  part.formula = part.scope->Parse(*formula);
}

// port_ is not set by configuration itself, so the <pPort> is looked for among the pending links
// by property name.
void RegisterNode::CheckConfiguration() {
  if (addresses_.empty() && addressLinks_.empty() && addressFormulas_.empty())
    FailProperty("has no <Address>, <pAddress> or address <IntSwissKnife>", Line());
  length_.Require(*this, "<Length> or <pLength>");
  bool hasPort = false;
  for (const PendingLink& link : PendingLinks()) hasPort |= link.property == "pPort";
  if (!hasPort) FailProperty("has no <pPort>", Line());
}

// Hands this register to its port; the cast relies on the link having been made with Need::Port.
void RegisterNode::Finish() {
  static_cast<Port*>(port_)->AddRegister(*this);
}

// The declared mode (RO unless given) is combined with the port's access.
EAccessMode RegisterNode::BaseAccessMode() const {
  return CombineAccess(AccessOfLinked(*port_), accessMode_);
}

// Sums every part in uint64_t, so overflow wraps rather than being signed overflow. E.g. Address
// 0x1000 plus a <pIndex> reading 3 with no offset on a 4-byte register gives 0x1000 + 3 * 4 =
// 0x100C.
int64_t RegisterNode::Address() {
  uint64_t address = 0;
  for (int64_t part : addresses_) address += static_cast<uint64_t>(part);
  for (Node* link : addressLinks_)
    address += static_cast<uint64_t>(ReadLinked<int64_t>(*link, false));
  for (AddressFormula& part : addressFormulas_)
    address += static_cast<uint64_t>(part.formula.EvaluateInteger(*part.scope, false));
  for (const IndexPart& part : indexes_) {
    // pOffset takes precedence over Offset, and Offset over the register length.
    const int64_t offset = part.offsetLink ? ReadLinked<int64_t>(*part.offsetLink, false)
                           : part.offset   ? *part.offset
                                           : Length();
    address += static_cast<uint64_t>(ReadLinked<int64_t>(*part.index, false)) *
               static_cast<uint64_t>(offset);
  }
  return static_cast<int64_t>(address);
}

// Read anew on every call because the length may be linked; values outside 1 to 2^24 bytes raise
// OutOfRangeException.
int64_t RegisterNode::Length() {
  const int64_t length = length_.Read(*this, false);
  if (length <= 0 || length > kMaxRegisterLength)
    throw GenICam::OutOfRangeException(
        "Node '" + Name() + "': register length " + std::to_string(length) + " is out of range",
        __FILE__, __LINE__);
  return length;
}

// The cache is used only when it is valid, not ignored, at the same address and of the current
// length, since address and length can change between calls.
const std::vector<uint8_t>& RegisterNode::ReadBytes(bool ignoreCache) {
  const int64_t address = Address();
  const int64_t length = Length();
  if (!ignoreCache && cacheValid_ && cacheAddress_ == address &&
      cache_.size() == static_cast<size_t>(length))
    return cache_;
  // Invalidated before the port read, so a read that throws leaves no cache marked valid;
  // afterwards it is valid only when caching is not NoCache.
  cacheValid_ = false;
  cache_.resize(static_cast<size_t>(length));
  static_cast<Port*>(port_)->ReadBytes(cache_.data(), address, length);
  cacheAddress_ = address;
  cacheValid_ = caching_ != NoCache;
  return cache_;
}

// The bytes must fill the register exactly. Under WriteThrough they become the cache; otherwise
// the cache is left untouched. Changed() runs after the port write.
void RegisterNode::WriteBytes(const std::vector<uint8_t>& bytes) {
  const int64_t address = Address();
  if (static_cast<int64_t>(bytes.size()) != Length())
    throw GenICam::OutOfRangeException("Node '" + Name() + "': wrong number of bytes to write",
                                       __FILE__, __LINE__);
  static_cast<Port*>(port_)->WriteBytes(bytes.data(), address, static_cast<int64_t>(bytes.size()));
  if (caching_ == WriteThrough) {
    cache_ = bytes;
    cacheAddress_ = address;
    cacheValid_ = true;
  }
  Changed();
}

// Drops the cache when [address, address + length) overlaps the cached range. E.g. a 4-byte cache
// at 0x100 ends at 0x104: a 2-byte write at 0x103 overlaps it, while one at 0x104 does not.
void RegisterNode::DropCacheOverlapping(int64_t address, int64_t length) {
  if (!cacheValid_) return;
  const int64_t end = cacheAddress_ + static_cast<int64_t>(cache_.size());
  if (address < end && cacheAddress_ < address + length) cacheValid_ = false;
}

// ----- IRegister and IValue -----

void RegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool Verify) {
  // The buffer must be non-null and exactly the register's length before anything is written;
  // Verify then checks the error indicator.
  auto lock = Lock();
  CheckWritable();
  if (!pBuffer || Length != this->Length())
    throw GenICam::OutOfRangeException("Node '" + Name() + "': buffer length " +
                                           std::to_string(Length) + " differs from the register's",
                                       __FILE__, __LINE__);
  WriteBytes(std::vector<uint8_t>(pBuffer, pBuffer + Length));
  if (Verify) CheckErrorIndicator();
}

void RegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  if (!pBuffer || Length != this->Length())
    throw GenICam::OutOfRangeException("Node '" + Name() + "': buffer length " +
                                           std::to_string(Length) + " differs from the register's",
                                       __FILE__, __LINE__);
  const std::vector<uint8_t>& bytes = ReadBytes(IgnoreCache);
  std::memcpy(pBuffer, bytes.data(), bytes.size());
}

int64_t RegisterNode::GetLength() {
  auto lock = Lock();
  return Length();
}

int64_t RegisterNode::GetAddress() {
  auto lock = Lock();
  return Address();
}

// Gives two lowercase hex digits per byte in address order; digits holds two characters plus the
// terminator. E.g. {0x0A, 0xFF} gives "0x0aff".
gcstring RegisterNode::ToString(bool, bool IgnoreCache) {
  auto lock = Lock();
  CheckReadable();
  std::string text = "0x";
  char digits[3];
  for (uint8_t byte : ReadBytes(IgnoreCache)) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

// Accepts only 0x or 0X followed by an even number of hex digits; the isxdigit checks are needed
// because sscanf would accept a leading blank or sign. E.g. "0x1" fails on its odd length, and
// "0x" alone yields no bytes, which Set refuses because a register has at least one byte.
void RegisterNode::FromString(const gcstring& ValueStr, bool Verify) {
  auto lock = Lock();
  const std::string& text = ValueStr.str();
  std::vector<uint8_t> bytes;
  const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  bool valid = prefixed && text.size() % 2 == 0;
  for (size_t i = 2; valid && i < text.size(); i += 2) {
    unsigned value = 0;
    valid = std::sscanf(text.c_str() + i, "%2x", &value) == 1 &&
            std::isxdigit(static_cast<unsigned char>(text[i])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1]));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  if (!valid)
    throw GenICam::InvalidArgumentException(
        "Node '" + Name() + "': '" + text + "' is not a hexadecimal byte string", __FILE__,
        __LINE__);
  Set(bytes.data(), static_cast<int64_t>(bytes.size()), Verify);
}

bool RegisterNode::IsValueCacheValid() const {
  auto lock = Lock();
  return cacheValid_;
}

}  // namespace GenApi::impl
