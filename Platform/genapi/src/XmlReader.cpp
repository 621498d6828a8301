#include "XmlReader.h"

#include <GCBase/GCException.h>

#include <rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace GenApi::impl {
namespace {

// GenICam descriptions nest a few levels (root, group, node, entry, property); anything much
// deeper is refused before the recursive parser could exhaust the stack.
constexpr int kMaxNesting = 48;

using XmlNode = rapidxml::xml_node<char>;

[[noreturn]] void Fail(const std::string& message, uint32_t line) {
  std::string text = "Malformed description";
  if (line > 0) text += " (line " + std::to_string(line) + ")";
  throw GenICam::RuntimeException(text + ": " + message, __FILE__, __LINE__);
}

// Line numbers of positions in the original text. Positions are asked for in document order,
// so counting proceeds from the last position asked.
class LineCounter {
 public:
  LineCounter(const char* original, size_t size) : original_(original), size_(size) {}

  uint32_t LineAt(size_t offset) {
    offset = std::min(offset, size_);
    if (offset < position_) {
      position_ = 0;
      line_ = 1;
    }
    for (; position_ < offset; ++position_)
      if (original_[position_] == '\n') ++line_;
    return line_;
  }

 private:
  const char* original_;
  size_t size_;
  size_t position_ = 0;
  uint32_t line_ = 1;
};

// Finds the deepest element nesting without building a tree; comments, CDATA sections,
// processing instructions, declarations and quoted attribute values are skipped.
int MaxNesting(const char* text, size_t size) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  auto skipPast = [&](const char* terminator) {
    const char* end =
        static_cast<const char*>(memmem(text + i, size - i, terminator, std::strlen(terminator)));
    i = end ? static_cast<size_t>(end - text) + std::strlen(terminator) : size;
  };
  while (i < size) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (size - i >= 4 && std::memcmp(text + i, "<!--", 4) == 0) {
      skipPast("-->");
    } else if (size - i >= 9 && std::memcmp(text + i, "<![CDATA[", 9) == 0) {
      skipPast("]]>");
    } else if (size - i >= 2 && (text[i + 1] == '?' || text[i + 1] == '!')) {
      skipPast(">");
    } else if (size - i >= 2 && text[i + 1] == '/') {
      --depth;
      skipPast(">");
    } else {
      char quote = 0;
      char previous = 0;
      for (++i; i < size; ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        previous = c;
      }
      ++i;
      if (previous != '/') deepest = std::max(deepest, ++depth);
    }
  }
  return deepest;
}

// The part of a qualified name after its name-space prefix.
std::string_view LocalPart(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view LocalName(const XmlNode& node) {
  return LocalPart({node.name(), node.name_size()});
}

std::string_view Trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

const XmlNode* FirstElement(const XmlNode& parent) {
  for (const XmlNode* child = parent.first_node(); child; child = child->next_sibling())
    if (child->type() == rapidxml::node_element) return child;
  return nullptr;
}

const XmlNode* NextElement(const XmlNode& node) {
  for (const XmlNode* next = node.next_sibling(); next; next = next->next_sibling())
    if (next->type() == rapidxml::node_element) return next;
  return nullptr;
}

std::string_view AttributeValue(const XmlNode& element, std::string_view name) {
  for (const auto* a = element.first_attribute(); a; a = a->next_attribute())
    if (LocalPart({a->name(), a->name_size()}) == name) return {a->value(), a->value_size()};
  return {};
}

bool IsNestedNodeKind(std::string_view kind) {
  return kind == "EnumEntry" || kind == "StructEntry" || kind == "IntSwissKnife";
}

class Reader {
 public:
  Reader(const char* text, size_t size, const char* buffer, std::deque<std::string>& texts)
      : lines_(text, size), buffer_(buffer), texts_(texts) {}

  void Read(const XmlNode& document, std::vector<NodeDescription>& nodes) {
    const XmlNode* root = FirstElement(document);
    if (!root) Fail("no root element", 0);
    if (LocalName(*root) != "RegisterDescription")
      Fail("the root element is <" + std::string(LocalName(*root)) + ">, not <RegisterDescription>",
           LineOf(*root));
    if (NextElement(*root)) Fail("more than one root element", LineOf(*NextElement(*root)));

    CheckSchemaVersion(*root);
    ReadNodes(*root, nodes);
  }

 private:
  uint32_t LineOf(const XmlNode& node) {
    return lines_.LineAt(static_cast<size_t>(node.name() - buffer_));
  }

  // Schema 1.x (1.0 and 1.1 in use) is read; a file without version is taken as 1.x.
  void CheckSchemaVersion(const XmlNode& root) {
    const std::string_view major = AttributeValue(root, "SchemaMajorVersion");
    if (!major.empty() && major != "1")
      Fail("schema version " + std::string(major) + "." +
               std::string(AttributeValue(root, "SchemaMinorVersion")) + " is not supported",
           LineOf(root));
  }

  // Reads the node elements below the root or a Group.
  void ReadNodes(const XmlNode& parent, std::vector<NodeDescription>& nodes) {
    for (const XmlNode* e = FirstElement(parent); e; e = NextElement(*e)) {
      const std::string_view kind = LocalName(*e);
      if (kind == "Group") {
        ReadNodes(*e, nodes);
        continue;
      }
      NodeDescription node = ReadNode(*e, kind);
      MoveOutNamedNodes(node, nodes);
      if (kind == "StructReg")
        SplitStructReg(node, nodes);
      else
        nodes.push_back(std::move(node));
    }
  }

  NodeDescription ReadNode(const XmlNode& element, std::string_view kind) {
    NodeDescription node;
    node.kind = kind;
    node.line = LineOf(element);
    node.name = AttributeValue(element, "Name");
    node.nameSpace = AttributeValue(element, "NameSpace");
    if (node.name.empty() && kind != "StructReg" && kind != "IntSwissKnife")
      Fail("<" + std::string(kind) + "> has no Name attribute", node.line);
    for (const XmlNode* child = FirstElement(element); child; child = NextElement(*child)) {
      const std::string_view childKind = LocalName(*child);
      if (childKind == "Extension") continue;
      if (IsNestedNodeKind(childKind)) {
        node.children.push_back(ReadNode(*child, childKind));
        continue;
      }
      PropertyDescription property;
      property.name = childKind;
      property.line = LineOf(*child);
      property.text = TextOf(*child);
      for (const auto* a = child->first_attribute(); a; a = a->next_attribute())
        property.attributes.emplace_back(std::string_view(a->name(), a->name_size()),
                                         std::string_view(a->value(), a->value_size()));
      node.properties.push_back(std::move(property));
    }
    return node;
  }

  // A named node defined inside another (an address IntSwissKnife) is a node of the map like
  // any other: it is moved to `nodes`, and the enclosing node keeps a reference to it, the
  // kind and name alone. A StructReg's knife thus becomes one node shared by its entries.
  static void MoveOutNamedNodes(NodeDescription& node, std::vector<NodeDescription>& nodes) {
    for (NodeDescription& child : node.children) {
      MoveOutNamedNodes(child, nodes);
      if (child.kind != "IntSwissKnife" || child.name.empty()) continue;
      NodeDescription reference;
      reference.kind = child.kind;
      reference.name = child.name;
      reference.line = child.line;
      nodes.push_back(std::exchange(child, std::move(reference)));
    }
  }

  // A StructReg describes one register shared by several bit fields; each StructEntry becomes
  // a MaskedIntReg with the register's properties followed by its own, so that the entry's
  // settings (Sign, AccessMode, ...) take precedence.
  static void SplitStructReg(const NodeDescription& structReg,
                             std::vector<NodeDescription>& nodes) {
    for (const NodeDescription& entry : structReg.children) {
      if (entry.kind != "StructEntry") continue;
      NodeDescription field;
      field.kind = "MaskedIntReg";
      field.name = entry.name;
      field.nameSpace = entry.nameSpace;
      field.line = entry.line;
      field.properties = structReg.properties;
      field.properties.insert(field.properties.end(), entry.properties.begin(),
                              entry.properties.end());
      for (const NodeDescription& part : structReg.children)
        if (part.kind != "StructEntry") field.children.push_back(part);
      field.children.insert(field.children.end(), entry.children.begin(), entry.children.end());
      nodes.push_back(std::move(field));
    }
  }

  // The text of an element: its data and CDATA children, joined when there are several.
  std::string_view TextOf(const XmlNode& element) {
    std::string_view single;
    std::string* joined = nullptr;
    for (const XmlNode* child = element.first_node(); child; child = child->next_sibling()) {
      if (child->type() != rapidxml::node_data && child->type() != rapidxml::node_cdata) continue;
      const std::string_view piece(child->value(), child->value_size());
      if (joined) {
        joined->append(piece);
      } else if (single.data()) {
        joined = &texts_.emplace_back(single);
        joined->append(piece);
      } else {
        single = piece;
      }
    }
    return Trimmed(joined ? std::string_view(*joined) : single);
  }

  LineCounter lines_;
  const char* buffer_;
  std::deque<std::string>& texts_;
};

}  // namespace

Description ReadDescription(const char* text, size_t size) {
  if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    size -= 3;
  }
  if (MaxNesting(text, size) > kMaxNesting)
    Fail("elements nested more than " + std::to_string(kMaxNesting) + " levels deep", 0);

  // rapidxml parses in place and stops at the first zero byte.
  Description description;
  std::vector<char>& buffer = description.file;
  buffer.reserve(size + 1);
  buffer.assign(text, text + size);
  buffer.push_back('\0');
  rapidxml::xml_document<char> document;
  try {
    document.parse<rapidxml::parse_default | rapidxml::parse_validate_closing_tags |
                   rapidxml::parse_trim_whitespace>(buffer.data());
  } catch (const rapidxml::parse_error& error) {
    const char* where = error.where<char>();
    size_t offset = size;
    if (where >= buffer.data() && where <= buffer.data() + size)
      offset = static_cast<size_t>(where - buffer.data());
    LineCounter lines(text, size);
    Fail(error.what(), lines.LineAt(offset));
  }
  Reader reader(text, size, buffer.data(), description.texts);
  reader.Read(document, description.nodes);
  return description;
}

}  // namespace GenApi::impl
