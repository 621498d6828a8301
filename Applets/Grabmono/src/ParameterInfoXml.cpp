/*
 * Builds the GenICam register-description XML for one port's parameter tree as a single string.
 * buildXml writes a fixed header, then walks the port's root and each older root through prevRoot;
 * writeFeatures recurses through the categories and hands each leaf to writeFeature. writeFeature
 * picks a writer by the node's kind, and each writer appends a register element and usually a
 * feature element to the shared text_ buffer. fileFeature then records the feature's name in
 * root_, a one-level tree of categories. writeCategory can only emit that tree after every feature
 * has been filed, so it runs last; the Port element closes the description.
 */
#include "ParameterInfoXml.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "FgFkWrapper.h"

namespace vexa::wrapper {
namespace {

// Serves as the default xmlns and again as the first half of the namespace/location pair in
// xsi:schemaLocation.
constexpr const char* kGenApiNamespace = "http://www.genicam.org/GenApi/Version_1_0";
constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kRootCategory = "Root";
constexpr const char* kRegisterCategory = "Direct Register Access";
// Appended after each feature that is written, so consecutive features are kept apart in the text.
constexpr const char* kFeatureEnd = "\n\r";

// Turns a null text into an empty string, so a missing label or name can still be compared and
// concatenated.
std::string Text(const char* text) {
  return text != nullptr ? text : "";
}

std::string Decimal(std::int64_t value) {
  return std::to_string(value);
}

// The C conversion %.12g: at most 12 significant digits.
std::string General(double value) {
  // %.12g produces at most about 20 characters (for example "-1.23456789012e+308"), so 64 bytes
  // leave room to spare.
  char text[64];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// Only ASCII letters count; bytes above 127, such as parts of UTF-8 characters, are not letters
// and get dropped.
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// A null text yields an empty string because the loop checks the pointer first. The apostrophe is
// escaped as well, because names are written into attributes quoted both with ' and with ".
// Example: a<b&c becomes a&lt;b&amp;c.
std::string EscapeXml(const char* text) {
  std::string escaped;
  for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
    switch (*c) {
      case '"':
        escaped += "&quot;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += *c;
    }
  }
  return escaped;
}

// The test i > 0 uses the position in the input, not in the output. Example: "_1a" drops the
// underscore at position 0 but keeps the 1 at position 1, giving "1a". "Direct Register Access"
// becomes "DirectRegisterAccess".
std::string ToIdentifier(const std::string& text) {
  std::string identifier;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsLetter(c) || (i > 0 && ((c >= '0' && c <= '9') || c == '_'))) identifier += text[i];
  }
  return identifier;
}

// Only references to the list and the applet are kept, so both must outlive the builder. root_ is
// named "Root" so that writeCategory can recognize it.
ParameterInfoBuilderXML::ParameterInfoBuilderXML(const ParameterInfoList& list, FgFkWrapper& applet,
                                                 std::int32_t port)
    : list_(list), applet_(applet), port_(port) {
  root_.name = kRootCategory;
}

ParameterInfoBuilderXML::~ParameterInfoBuilderXML() = default;

// Features come first because the category tree only fills up while they are written. The Port
// element is the target of every pPort written by writeRegisterBody. The result is moved out of
// text_.
std::string ParameterInfoBuilderXML::buildXml() {
  text_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n";
  text_ += "<RegisterDescription\n";
  text_ += "ModelName=\"" + EscapeXml(applet_.getAppletName()) + "\"\n";
  text_ += "VendorName=\"" + Text(applet_.getVendorName()) + "\"\n";
  text_ += "StandardNameSpace=\"None\"\n";
  text_ += "SchemaMajorVersion=\"1\"\n";
  text_ += "SchemaMinorVersion=\"0\"\n";
  text_ += "SchemaSubMinorVersion=\"1\"\n";
  text_ += "MajorVersion=\"1\"\n";
  text_ += "MinorVersion=\"0\"\n";
  text_ += "SubMinorVersion=\"0\"\n";
  text_ += "ProductGuid=\"0\"\n";
  text_ += "VersionGuid=\"0\"\n";
  text_ += "xmlns=\"" + std::string(kGenApiNamespace) + "\"\n";
  text_ += "xmlns:xsi=\"" + std::string(kSchemaInstanceNamespace) + "\"\n";
  text_ += "xsi:schemaLocation=\"" + std::string(kGenApiNamespace) +
           " GenApiSchema_Version_1_0.xsd\">\n";
  // Starts at the port's newest root and follows prevRoot; if getRoot returns null, only the
  // header, the empty Root category and the Port are written.
  for (const ParameterInfoNode* root = list_.getRoot(port_); root != nullptr;
       root = root->prevRoot) {
    writeFeatures(*root);
  }
  writeCategory(root_);
  text_ += "<Port Name=\"DevicePort\"></Port>\n";
  text_ += "</RegisterDescription>\n";
  return std::move(text_);
}

// Nested categories are flattened: a leaf is filed under its nearest enclosing category, never
// under an outer one. A null child array writes nothing.
void ParameterInfoBuilderXML::writeFeatures(const ParameterInfoNode& category) {
  const ParameterInfoCategory& children = category.value.category;
  if (children.children == nullptr) return;
  for (std::int32_t i = 0; i < children.childCount; ++i) {
    const ParameterInfoNode* child = children.children[i];
    if (child == nullptr) continue;
    if (child->kind == kParameterInfoCategory) {
      writeFeatures(*child);
    } else {
      writeFeature(*child, category);
    }
  }
}

void ParameterInfoBuilderXML::writeFeature(const ParameterInfoNode& node,
                                           const ParameterInfoNode& parent) {
  // Unlisted nodes and any leaf whose parent is labelled "Direct Register Access" are skipped. An
  // unknown kind returns before filing, so no category lists a feature that has no element.
  if (node.listed == 0 || Text(parent.label) == kRegisterCategory) return;
  switch (node.kind) {
    case kParameterInfoUInt32:
    case kParameterInfoInt32:
      writeInteger(node);
      break;
    case kParameterInfoEnumeration:
      writeEnumeration(node);
      break;
    case kParameterInfoString:
      writeString(node);
      break;
    case kParameterInfoDouble:
      writeFloat(node);
      break;
    default:
      return;
  }
  // Filing only after the element is written keeps every pFeature pointing at something that was
  // emitted.
  fileFeature(node, parent);
  text_ += kFeatureEnd;
}

void ParameterInfoBuilderXML::fileFeature(const ParameterInfoNode& node,
                                          const ParameterInfoNode& parent) {
  // Example: the name FG_WIDTH stays FG_WIDTH, because underscores after the first byte are kept.
  const std::string feature = ToIdentifier(ToIdentifier(Text(node.name)));
  const std::string label = Text(parent.label);
  // A leaf whose parent has no label is listed directly under Root.
  if (label.empty()) {
    root_.features.push_back(feature);
    return;
  }
  const std::string name = ToIdentifier(label);
  // A linear search keeps categories in the order they first appear. Labels that reduce to the
  // same identifier, such as "Trigger In" and "TriggerIn", share one category.
  for (const auto& category : root_.children) {
    if (category->name == name) {
      category->features.push_back(feature);
      return;
    }
  }
  // The new category is owned by root_ through a unique_ptr and is only ever a direct child of
  // Root, so the tree stays one level deep.
  auto category = std::make_unique<XmlCategory>();
  category->name = name;
  category->features.push_back(feature);
  root_.children.push_back(std::move(category));
}

void ParameterInfoBuilderXML::writeRegisterBody(const ParameterInfoNode& node,
                                                std::int32_t length) {
  // An id of 0 leaves out the Address element. Length is counted in bytes.
  if (node.id != 0) text_ += "<Address>" + Decimal(node.id) + "</Address>\n";
  text_ += "<Length>" + Decimal(length) + "</Length>\n";
  // Bit 0 of access means readable and bit 1 means writable. Example: access 3 gives RW, 1 gives
  // RO, 2 gives WO, and 0 gives an empty AccessMode.
  const bool readable = (node.access & 1U) != 0;
  const bool writable = (node.access & 2U) != 0;
  text_ += "<AccessMode>";
  if (readable && writable) {
    text_ += "RW";
  } else if (readable) {
    text_ += "RO";
  } else if (writable) {
    text_ += "WO";
  }
  text_ += "</AccessMode>\n";
  text_ += "<pPort>DevicePort</pPort>\n";
}

void ParameterInfoBuilderXML::writeDescription(const ParameterInfoNode& node) {
  // A null or empty label gives no Description; the node's label is used as the description text.
  if (node.label != nullptr && node.label[0] != '\0') {
    text_ += "<Description>" + EscapeXml(node.label) + "</Description>\n";
  }
}

// Writes an IntReg named "<name>_Reg" and an Integer that refers to it through pValue. The
// register is 8 bytes long only for FG_TRANSFER_LEN and 4 bytes for every other integer.
void ParameterInfoBuilderXML::writeInteger(const ParameterInfoNode& node) {
  const std::string name = EscapeXml(node.name);
  text_ += "<IntReg Name=\"" + name + "_Reg\">\n";
  writeRegisterBody(node, Text(node.name) == "FG_TRANSFER_LEN" ? 8 : 4);
  text_ += "<Sign>Signed</Sign>\n<Endianess>LittleEndian</Endianess>\n</IntReg>\n";
  text_ += "<Integer Name='" + name + "'>\n";
  writeDescription(node);
  text_ += "<pValue>" + name + "_Reg</pValue>\n";
  const ParameterInfoInt32Range& range = node.value.int32Range;
  const bool isSigned = node.kind == kParameterInfoInt32;
  // The 32-bit pattern is printed according to the node's kind. Example: 0xFFFFFFFF prints as -1
  // for Int32 and as 4294967295 for UInt32.
  const auto limit = [isSigned](std::uint32_t bits) {
    return isSigned ? Decimal(static_cast<std::int32_t>(bits)) : Decimal(bits);
  };
  text_ += "<Min>" + limit(range.min) + "</Min>\n";
  text_ += "<Max>" + limit(range.max) + "</Max>\n";
  // An increment of 0 leaves out Inc; a non-zero increment is printed with the same signedness as
  // Min and Max.
  if (range.increment != 0) text_ += "<Inc>" + limit(range.increment) + "</Inc>\n";
  text_ += "</Integer>";
}

void ParameterInfoBuilderXML::writeEnumeration(const ParameterInfoNode& node) {
  const std::string name = EscapeXml(node.name);
  // The Enumeration element comes first, then a blank line, then its unsigned 4-byte register.
  text_ += "<Enumeration Name='" + name + "'>\n";
  writeDescription(node);
  // By value, ascending; of entries with one value the last one named counts.
  std::map<std::int32_t, const char*> entries;
  const ParameterInfoEnumeration& enumeration = node.value.enumeration;
  // If either array is missing there are no entries, and entries with null names are skipped.
  // Example: values {2,1,2} with names {A,B,C} give 1→B and 2→C.
  if (enumeration.values != nullptr && enumeration.names != nullptr) {
    for (std::int32_t i = 0; i < enumeration.count; ++i) {
      if (enumeration.names[i] != nullptr) {
        entries[enumeration.values[i]] = enumeration.names[i];
      }
    }
  }
  for (const auto& [value, entryName] : entries) {
    text_ += "<EnumEntry Name=\"" + EscapeXml(entryName) + "\">\n";
    text_ += "<Value>" + Decimal(value) + "</Value>\n";
    text_ += "</EnumEntry>\n";
  }
  text_ += "<pValue>" + name + "_Reg</pValue>\n";
  text_ += "</Enumeration>\n\n";
  text_ += "<IntReg Name=\"" + name + "_Reg\">\n";
  writeRegisterBody(node, 4);
  text_ += "<Sign>Unsigned</Sign>\n<Endianess>LittleEndian</Endianess>\n</IntReg>";
}

// An 8-byte FloatReg plus a Float feature whose Min and Max are printed with %.12g; no increment
// is written.
void ParameterInfoBuilderXML::writeFloat(const ParameterInfoNode& node) {
  const std::string name = EscapeXml(node.name);
  text_ += "<FloatReg Name=\"" + name + "_Reg\">\n";
  writeRegisterBody(node, 8);
  text_ += "<Endianess>LittleEndian</Endianess>\n</FloatReg>\n";
  text_ += "<Float Name=\"" + name + "\">\n";
  writeDescription(node);
  text_ += "<pValue>" + name + "_Reg</pValue>\n";
  text_ += "<Min>" + General(node.value.doubleRange.min) + "</Min>\n";
  text_ += "<Max>" + General(node.value.doubleRange.max) + "</Max>\n";
  text_ += "</Float>";
}

void ParameterInfoBuilderXML::writeString(const ParameterInfoNode& node) {
  // A text becomes only a StringReg of 4096 bytes under the node's own name (no _Reg suffix), with
  // its Description placed before the register body.
  text_ += "<StringReg Name=\"" + EscapeXml(node.name) + "\">\n";
  writeDescription(node);
  writeRegisterBody(node, 4096);
  text_ += "</StringReg>";
}

// Only Root gets NameSpace='Standard'. Child categories are listed before features, and each
// child's element follows the parent's closing tag.
void ParameterInfoBuilderXML::writeCategory(const XmlCategory& category) {
  text_ += "<Category Name='" + category.name + "' ";
  if (category.name == kRootCategory) text_ += "NameSpace='Standard'";
  text_ += " >\n";
  for (const auto& child : category.children) {
    text_ += "<pFeature>" + child->name + "</pFeature>\n";
  }
  for (const std::string& feature : category.features) {
    text_ += "<pFeature>" + feature + "</pFeature>\n";
  }
  text_ += "</Category>\n";
  for (const auto& child : category.children) writeCategory(*child);
}

}  // namespace vexa::wrapper
