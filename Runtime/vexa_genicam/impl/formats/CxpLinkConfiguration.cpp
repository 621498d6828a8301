#include "CxpLinkConfiguration.h"

#include <rapidxml.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "filesave/BoundedFileRead.h"
#include "filesave/FileReasons.h"
#include "formats/TextFileSave.h"

namespace vexa::core::plex {

namespace {

// The largest profile file a load reads and a save writes: far above what four link groups of
// four links take.
constexpr std::size_t kMaxFileBytes = 1 << 20;

struct Link {
  uint32_t phyIndex = CxpLinkConfiguration::kUnset;
  uint32_t fkIndex = CxpLinkConfiguration::kUnset;
  uint32_t line = 0;  // of its <link> element, 0 when not read
};

struct LinkGroup {
  std::array<Link, CxpLinkConfiguration::kMaxLinksPerGroup> links;
  uint32_t linkCount = 0;
  uint32_t masterPhyIndex = CxpLinkConfiguration::kUnset;
  uint32_t masterId = 0;
  uint32_t speed = 1250;
  uint32_t streamPacketSize = 4096;
  uint32_t markedMasterSlot = CxpLinkConfiguration::kUnset;  // the slot marked isMaster
  uint32_t line = 0;                                         // of its <linkgroup> element
};

constexpr const char* kLineEnd = "\r\n";

constexpr std::array<uint32_t, 7> kSpeeds = {1250, 2500, 3125, 5000, 6250, 10000, 12500};

// The speed of a link without a bit rate of its own (a Camera Link camera).
constexpr uint32_t kNoBitRate = 0;

// Root element of each kind; other kinds have none and are read without checks.
const char* RootElementOf(const std::string& kind) {
  if (kind == "cxp") return "cxpconfiguration";
  if (kind == "clhs") return "clhsconfiguration";
  if (kind == "cl") return "clconfiguration";
  return nullptr;
}

std::string_view NameOf(const rapidxml::xml_base<>* item) {
  return item ? std::string_view(item->name(), item->name_size()) : std::string_view();
}

bool IsElement(const rapidxml::xml_node<>* node, std::string_view name) {
  return node->type() == rapidxml::node_element && NameOf(node) == name;
}

// The value of the last attribute named `name`, if there is one.
std::optional<std::string> AttributeOf(const rapidxml::xml_node<>* node, std::string_view name) {
  std::optional<std::string> value;
  for (auto* a = node->first_attribute(); a != nullptr; a = a->next_attribute()) {
    if (NameOf(a) == name) {
      value.emplace(a->value(), a->value_size());
    }
  }
  return value;
}

bool IsMissing(const std::optional<std::string>& value) {
  return !value || value->empty();
}

// Standard stream extraction of an unsigned 32-bit number: leading blanks skipped, reading
// stops at the first character that cannot continue the number.
bool ReadUnsigned(const std::string& text, uint32_t& value) {
  std::istringstream in(text);
  in >> value;
  return !in.fail();
}

std::runtime_error NotFound(const std::string& attribute, const std::string& element,
                            const std::string& file) {
  return std::runtime_error("Attribute '" + attribute + "' not found in <" + element +
                            "> of XML file '" + file + "'");
}

std::runtime_error IllegalValue(const std::string& attribute, const std::string& element,
                                const std::string& file, const std::string& value) {
  return std::runtime_error("Illegal value of attribute '" + attribute + "' in <" + element +
                            "> of XML file '" + file + "': " + value);
}

// Reads a required number of `element`; throws the not-found or illegal-value message.
uint32_t RequiredNumber(const rapidxml::xml_node<>* node, const std::string& attribute,
                        const std::string& element, const std::string& file) {
  const auto value = AttributeOf(node, attribute);
  if (IsMissing(value)) {
    throw NotFound(attribute, element, file);
  }
  uint32_t number = 0;
  if (!ReadUnsigned(*value, number)) {
    throw IllegalValue(attribute, element, file, *value);
  }
  return number;
}

// The parser descends once per element that has content, so a file of deeply nested elements
// could exhaust the stack. A profile holds a root, four groups and their links; a file with
// more elements that have content than this is no profile.
constexpr size_t kMaxElementsWithContent = 1024;

// Counts the start tags that are not self-closing, up to `limit`: their number bounds the
// nesting depth whatever the end tags say. Comments, CDATA sections, processing instructions
// and other "<!" constructs are skipped no farther than the parser skips them.
size_t CountElementsWithContent(const char* text, size_t limit) {
  size_t count = 0;
  const char* p = text;
  auto skipPast = [&p](const char* terminator) {
    const char* end = std::strstr(p, terminator);
    p = end != nullptr ? end + std::strlen(terminator) : p + std::strlen(p);
  };
  while (count < limit && (p = std::strchr(p, '<')) != nullptr) {
    ++p;
    if (std::strncmp(p, "!--", 3) == 0) {
      skipPast("-->");
    } else if (std::strncmp(p, "![CDATA[", 8) == 0) {
      skipPast("]]>");
    } else if (*p == '?') {
      skipPast("?>");
    } else if (*p == '!' || *p == '/') {
      skipPast(">");
    } else {
      char quote = 0;
      char previous = 0;
      for (; *p != 0 && (quote != 0 || *p != '>'); ++p) {
        if (quote != 0) {
          quote = *p == quote ? 0 : quote;
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        }
        previous = *p;
      }
      count += previous == '/' ? 0 : 1;
    }
  }
  return count;
}

// A port: a plain unsigned decimal number (digits only) below the unset marker, which is no
// port. A sign, blanks or trailing text are refused, never read as another port or as unset.
uint32_t RequiredPort(const rapidxml::xml_node<>* node, const std::string& attribute,
                      const std::string& file) {
  const auto value = AttributeOf(node, attribute);
  if (IsMissing(value)) {
    throw NotFound(attribute, "link", file);
  }
  uint64_t port = 0;
  for (const char digit : *value) {
    if (digit < '0' || digit > '9' || port >= CxpLinkConfiguration::kUnset) {
      throw IllegalValue(attribute, "link", file, *value);
    }
    port = port * 10 + static_cast<uint32_t>(digit - '0');
  }
  if (port >= CxpLinkConfiguration::kUnset) {
    throw IllegalValue(attribute, "link", file, *value);
  }
  return static_cast<uint32_t>(port);
}

bool IsMasterText(const std::optional<std::string>& value) {
  return value && (*value == "1" || *value == "true" || *value == "yes");
}

}  // namespace

struct CxpLinkConfiguration::D {
  uint32_t links = 0;
  uint32_t linkgroups = 0;
  std::array<LinkGroup, kMaxLinkGroups> groups;
  std::string fileName;
  std::string kind;
  bool valid = true;
  std::string lastError;
  uint32_t lastErrorLine = 0;
};

// Lines of the text being parsed: where each line starts, taken before the parser changes the
// text in place (it writes string terminators over the character after a name or a value, which
// may be a line end), and the place the reader is at, which a failure names.
class CxpLinkConfiguration::TextPosition {
 public:
  explicit TextPosition(const char* text) : text_(text) {
    for (const char* p = text; (p = std::strchr(p, '\n')) != nullptr; ++p) {
      lineEnds_.push_back(static_cast<size_t>(p - text));
    }
  }
  // The reader is at `where`, a place in the text (null: nowhere in particular).
  void At(const char* where) { where_ = where; }
  // The line of the place the reader is at; 0 when it is at none.
  uint32_t Line() const {
    if (where_ == nullptr || where_ < text_) return 0;
    const auto offset = static_cast<size_t>(where_ - text_);
    const auto before = std::lower_bound(lineEnds_.begin(), lineEnds_.end(), offset);
    return static_cast<uint32_t>(before - lineEnds_.begin()) + 1;
  }

 private:
  const char* text_;
  const char* where_ = nullptr;
  std::vector<size_t> lineEnds_;
};

namespace {

LinkGroup& CheckedGroup(CxpLinkConfiguration::D& d, uint32_t group) {
  if (group >= d.linkgroups) {
    throw std::runtime_error("link group index out of bounds.");
  }
  return d.groups[group];
}

Link& CheckedLink(CxpLinkConfiguration::D& d, uint32_t group, uint32_t slot) {
  LinkGroup& checked = CheckedGroup(d, group);
  if (slot >= CxpLinkConfiguration::kMaxLinksPerGroup) {
    throw std::runtime_error("link index out of bounds.");
  }
  return checked.links[slot];
}

}  // namespace

std::shared_ptr<CxpLinkConfiguration> CxpLinkConfiguration::Create(const std::string& kind) {
  return std::make_shared<CxpLinkConfiguration>(kind);
}

CxpLinkConfiguration::CxpLinkConfiguration(const std::string& kind) : d_(std::make_shared<D>()) {
  d_->kind = kind;
}

CxpLinkConfiguration::~CxpLinkConfiguration() = default;

void CxpLinkConfiguration::SetFileName(const std::string& fileName) {
  d_->fileName = fileName;
}

bool CxpLinkConfiguration::Load() {
  if (d_->fileName.empty()) {
    return false;
  }
  try {
    LoadFile(d_->fileName);
    d_->valid = true;
    d_->lastError.clear();
    d_->lastErrorLine = 0;
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const LinkProfileError& e) {
    d_->valid = false;
    d_->lastError = e.what();
    d_->lastErrorLine = e.Line();
    return false;
  } catch (const std::exception& e) {
    d_->valid = false;
    d_->lastError = e.what();
    d_->lastErrorLine = 0;
    return false;
  }
}

bool CxpLinkConfiguration::Save() {
  if (d_->fileName.empty()) {
    return false;
  }
  try {
    SaveFile(d_->fileName);
    d_->lastError.clear();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    d_->lastError = e.what();
    return false;
  }
}

void CxpLinkConfiguration::LoadFile(const std::string& fileName) {
  // Read whole under the lock that saves respect, so that no half-saved file is read. Memory that
  // runs out is no fault of the file: std::bad_alloc reaches the caller.
  std::string text;
  int systemError = 0;
  const filesave::BoundedReadResult read =
      filesave::ReadBoundedFile(fileName.c_str(), kMaxFileBytes, text, &systemError);
  if (read == filesave::BoundedReadResult::kNoFile) {
    throw std::runtime_error("Error opening file '" + fileName + "' for reading!");
  }
  if (read != filesave::BoundedReadResult::kRead) {
    throw std::runtime_error("Error reading file '" + fileName +
                             "': " + filesave::ReadFailureReason(read, systemError, kMaxFileBytes));
  }
  // Parsed in place: the string's buffer ends with a NUL.
  ParseXml(text.data(), fileName);
}

void CxpLinkConfiguration::LoadFromString(const std::string& xml) {
  std::unique_ptr<char[]> copy(new char[xml.size() + 1]);
  xml.copy(copy.get(), xml.size());
  copy[xml.size()] = 0;
  ParseXml(copy.get(), "<buffer>");
}

void CxpLinkConfiguration::ParseXml(char* text, const std::string& fileName) {
  // A profile that fails to parse must not be half applied: restore what was held before (by a
  // move, which cannot fail).
  D before = *d_;
  if (text == nullptr || *text == 0) {
    throw LinkProfileError("XML file is empty: '" + fileName + "'", 0);
  }
  TextPosition position(text);
  try {
    ParseDocument(text, fileName, position);
  } catch (const std::runtime_error& e) {
    *d_ = std::move(before);
    throw LinkProfileError(e.what(), position.Line());
  } catch (...) {
    *d_ = std::move(before);
    throw;
  }
}

void CxpLinkConfiguration::ParseDocument(char* text, const std::string& file, TextPosition& place) {
  if (CountElementsWithContent(text, kMaxElementsWithContent + 1) > kMaxElementsWithContent) {
    throw std::runtime_error("Error parsing XML file '" + file + "': too many nested elements");
  }
  rapidxml::xml_document<> document;
  try {
    document.parse<0>(text);
  } catch (const rapidxml::parse_error& e) {
    place.At(e.where<char>());
    throw std::runtime_error("Error parsing XML file '" + file + "': " + e.what());
  }

  const rapidxml::xml_node<>* root = document.first_node();
  const char* rootElement = RootElementOf(d_->kind);
  if (root != nullptr) place.At(root->name());
  if (root == nullptr || (rootElement != nullptr && NameOf(root) != rootElement)) {
    throw std::runtime_error("Illegal root node found in XML file '" + file +
                             "': " + std::string(NameOf(root)));
  }

  uint32_t links = 0;
  uint32_t linkgroups = 0;
  if (rootElement != nullptr) {
    links = RequiredNumber(root, "links", rootElement, file);
    linkgroups = RequiredNumber(root, "linkgroups", rootElement, file);
  } else {
    // Kinds without a root element of their own read what they can and take 0 otherwise.
    const auto linksText = AttributeOf(root, "links");
    const auto groupsText = AttributeOf(root, "linkgroups");
    if (!linksText || !ReadUnsigned(*linksText, links)) links = 0;
    if (!groupsText || !ReadUnsigned(*groupsText, linkgroups)) linkgroups = 0;
  }
  ResetCounts();
  SetLinks(links);
  SetLinkGroupCount(linkgroups);
  if (links > kMaxLinkGroups || linkgroups > kMaxLinkGroups) {
    throw std::runtime_error("No more than 4 physical links and linkgroups allowed!");
  }

  uint32_t g = 0;
  for (auto* group = root->first_node(); group != nullptr; group = group->next_sibling()) {
    if (!IsElement(group, "linkgroup")) {
      continue;
    }
    place.At(group->name());
    uint32_t masterId = 0;
    const auto masterIdText = AttributeOf(group, "masterId");
    if (!IsMissing(masterIdText) && !ReadUnsigned(*masterIdText, masterId)) {
      throw IllegalValue("masterId", "linkgroup", file, *masterIdText);
    }
    // A group beyond the count fails here, in the group check.
    CheckedGroup(*d_, g).line = place.Line();
    // A speed that is missing or empty keeps the default; a written 0 (a Camera Link camera's)
    // is kept as 0; any other text that names no bit rate is kept as such, for the board to
    // refuse. A packet size that cannot be read keeps the default.
    const std::string speedText = AttributeOf(group, "speed").value_or("");
    const uint32_t speed = SpeedFromString(speedText);
    if (speed != 0 || speedText == SpeedToString(kNoBitRate)) {
      SetSpeed(g, speed);
    } else if (!speedText.empty()) {
      SetSpeed(g, kUnknownSpeed);
    }
    uint32_t packetSize = 0;
    const auto packetSizeText = AttributeOf(group, "streampacketsize");
    if (packetSizeText && ReadUnsigned(*packetSizeText, packetSize)) {
      SetStreamPacketSize(g, packetSize);
    }

    uint32_t linkCount = 0;
    for (auto* link = group->first_node(); link != nullptr; link = link->next_sibling()) {
      linkCount += IsElement(link, "link") ? 1 : 0;
    }
    if (linkCount > kMaxLinksPerGroup) {
      throw std::runtime_error("No more than 4 links per linkgroup allowed!");
    }
    SetLinkCount(g, linkCount);

    uint32_t position = 0;
    uint32_t firstPhy = kUnset;
    uint32_t slotsSeen = 0;
    bool masterSeen = false;
    for (auto* link = group->first_node(); link != nullptr; link = link->next_sibling()) {
      if (!IsElement(link, "link")) {
        continue;
      }
      place.At(link->name());
      const uint32_t phyIndex = RequiredPort(link, "phyIndex", file);
      const uint32_t fkIndex = RequiredPort(link, "fkIndex", file);
      uint32_t slot = position;
      const auto slotText = AttributeOf(link, "linkIndex");
      if (!IsMissing(slotText) && !ReadUnsigned(*slotText, slot)) {
        throw IllegalValue("linkIndex", "link", file, *slotText);
      }
      const bool isMaster = IsMasterText(AttributeOf(link, "isMaster"));
      // A group holds one link per slot and one master link: a second would silently replace
      // the first.
      if (slot < kMaxLinksPerGroup && (slotsSeen >> slot & 1u) != 0) {
        throw std::runtime_error("Link index " + std::to_string(slot) +
                                 " given twice in <linkgroup> of XML file '" + file + "'");
      }
      if (isMaster && masterSeen) {
        throw std::runtime_error("More than one master link in <linkgroup> of XML file '" + file +
                                 "'");
      }
      masterSeen = masterSeen || isMaster;
      slotsSeen |= slot < kMaxLinksPerGroup ? 1u << slot : 0u;
      if (isMaster && masterId == 0) {
        masterId = phyIndex + 1;
      }
      SetLinkPhyIndex(g, slot, phyIndex);
      SetLinkFkIndex(g, slot, fkIndex);
      d_->groups[g].links[slot].line = place.Line();
      if (isMaster) {
        SetMasterPhyIndex(g, phyIndex);
        d_->groups[g].markedMasterSlot = slot;
      }
      ++position;
      if (firstPhy == kUnset) {
        firstPhy = phyIndex;
      }
    }
    if (GetMasterPhyIndex(g) == kUnset && firstPhy != kUnset) {
      SetMasterPhyIndex(g, firstPhy);
    }
    SetMasterId(g, masterId);
    ++g;
  }
}

void CxpLinkConfiguration::SaveFile(const std::string& fileName) const {
  vexa::genicam::TextInMemory text;
  WriteXml(text);
  switch (vexa::genicam::SaveTextFile("Board configuration", fileName.c_str(), text.str(),
                                      kMaxFileBytes)) {
    case vexa::genicam::TextFileSaved::kSaved:
      return;
    case vexa::genicam::TextFileSaved::kNotOpened:
      throw std::runtime_error("Error opening file '" + fileName + "' for writing!");
    case vexa::genicam::TextFileSaved::kNotSaved:
      break;
  }
  throw std::runtime_error("Error writing file '" + fileName + "'!");
}

void CxpLinkConfiguration::WriteXml(std::ostream& out) const {
  const char* rootElement = RootElementOf(d_->kind);
  if (rootElement != nullptr) {
    out << '<' << rootElement << " links=\"" << d_->links << "\" linkgroups=\"" << d_->linkgroups
        << "\">" << kLineEnd;
  }
  for (uint32_t g = 0; g < d_->linkgroups; ++g) {
    const LinkGroup& group = d_->groups[g];
    out << "\t<linkgroup masterId=\"" << group.masterId << "\" speed=\""
        << SpeedToString(group.speed) << "\" streampacketsize=\"" << group.streamPacketSize << "\">"
        << kLineEnd;
    uint32_t written = 0;
    for (uint32_t slot = 0; slot < kMaxLinksPerGroup && written < group.linkCount; ++slot) {
      const Link& link = group.links[slot];
      if (link.phyIndex == kUnset || link.fkIndex == kUnset) {
        continue;
      }
      out << "\t\t<link phyIndex=\"" << link.phyIndex << "\" fkIndex=\"" << link.fkIndex
          << "\" linkIndex=\"" << slot << '"' << (slot == 0 ? " isMaster=\"true\"/>" : "/>")
          << kLineEnd;
      ++written;
    }
    out << "\t</linkgroup>" << kLineEnd;
  }
  if (rootElement != nullptr) {
    out << "</" << rootElement << '>' << kLineEnd;
  }
}

bool CxpLinkConfiguration::IsValid() const {
  return d_->valid;
}

const std::string& CxpLinkConfiguration::LastError() const {
  return d_->lastError;
}

uint32_t CxpLinkConfiguration::LastErrorLine() const {
  return d_->lastErrorLine;
}

uint32_t CxpLinkConfiguration::GetLinks() const {
  return d_->links;
}

void CxpLinkConfiguration::SetLinks(uint32_t links) {
  d_->links = links;
}

uint32_t CxpLinkConfiguration::GetLinkGroupCount() const {
  return d_->linkgroups;
}

void CxpLinkConfiguration::SetLinkGroupCount(uint32_t count) {
  if (count <= kMaxLinkGroups) {
    d_->linkgroups = count;
  }
}

void CxpLinkConfiguration::ResetCounts() {
  d_->links = 0;
  d_->linkgroups = 0;
}

uint32_t CxpLinkConfiguration::GetLinkCount(uint32_t group) const {
  return CheckedGroup(*d_, group).linkCount;
}

void CxpLinkConfiguration::SetLinkCount(uint32_t group, uint32_t count) {
  LinkGroup& checked = CheckedGroup(*d_, group);
  if (count <= kMaxLinksPerGroup) {
    checked.linkCount = count;
  }
}

uint32_t CxpLinkConfiguration::GetMasterPhyIndex(uint32_t group) const {
  return CheckedGroup(*d_, group).masterPhyIndex;
}

void CxpLinkConfiguration::SetMasterPhyIndex(uint32_t group, uint32_t phyIndex) {
  CheckedGroup(*d_, group).masterPhyIndex = phyIndex;
}

uint32_t CxpLinkConfiguration::GetMasterId(uint32_t group) const {
  return CheckedGroup(*d_, group).masterId;
}

void CxpLinkConfiguration::SetMasterId(uint32_t group, uint32_t masterId) {
  CheckedGroup(*d_, group).masterId = masterId;
}

uint32_t CxpLinkConfiguration::GetSpeed(uint32_t group) const {
  return CheckedGroup(*d_, group).speed;
}

void CxpLinkConfiguration::SetSpeed(uint32_t group, uint32_t speed) {
  CheckedGroup(*d_, group).speed = speed;
}

uint32_t CxpLinkConfiguration::GetStreamPacketSize(uint32_t group) const {
  return CheckedGroup(*d_, group).streamPacketSize;
}

void CxpLinkConfiguration::SetStreamPacketSize(uint32_t group, uint32_t bytes) {
  CheckedGroup(*d_, group).streamPacketSize = bytes;
}

uint32_t CxpLinkConfiguration::GetMarkedMasterSlot(uint32_t group) const {
  return CheckedGroup(*d_, group).markedMasterSlot;
}

uint32_t CxpLinkConfiguration::GetLine(uint32_t group) const {
  return CheckedGroup(*d_, group).line;
}

uint32_t CxpLinkConfiguration::GetLinkPhyIndex(uint32_t group, uint32_t slot) const {
  return CheckedLink(*d_, group, slot).phyIndex;
}

void CxpLinkConfiguration::SetLinkPhyIndex(uint32_t group, uint32_t slot, uint32_t phyIndex) {
  CheckedLink(*d_, group, slot).phyIndex = phyIndex;
}

uint32_t CxpLinkConfiguration::GetLinkFkIndex(uint32_t group, uint32_t slot) const {
  return CheckedLink(*d_, group, slot).fkIndex;
}

void CxpLinkConfiguration::SetLinkFkIndex(uint32_t group, uint32_t slot, uint32_t fkIndex) {
  CheckedLink(*d_, group, slot).fkIndex = fkIndex;
}

uint32_t CxpLinkConfiguration::GetLinkLine(uint32_t group, uint32_t slot) const {
  return CheckedLink(*d_, group, slot).line;
}

std::string CxpLinkConfiguration::SpeedToString(uint32_t speed) {
  if (speed == kNoBitRate) {
    return "0";
  }
  for (uint32_t known : kSpeeds) {
    if (known == speed) {
      return std::to_string(speed);
    }
  }
  return std::string();
}

uint32_t CxpLinkConfiguration::SpeedFromString(const std::string& text) {
  for (uint32_t known : kSpeeds) {
    if (text == std::to_string(known)) {
      return known;
    }
  }
  return 0;
}

}  // namespace vexa::core::plex
