#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ParameterInfoList.h"

namespace vexa::wrapper {

class FgFkWrapper;

// Writes the parameter-information tree of one port as a GenICam register description
// (GenApi schema 1.0): a register and, except for texts, a feature per listed parameter of the
// kinds 1, 3, 5, 6 and 11 (the parameter id is the register address), grouped into one level of
// categories named after the tree's categories. Reads the tree and changes nothing.
class ParameterInfoBuilderXML {
 public:
  ParameterInfoBuilderXML(const ParameterInfoList& list, FgFkWrapper& applet, std::int32_t port);
  virtual ~ParameterInfoBuilderXML();

  ParameterInfoBuilderXML(const ParameterInfoBuilderXML&) = delete;
  ParameterInfoBuilderXML& operator=(const ParameterInfoBuilderXML&) = delete;

  // The whole description; the port's tree must have a root.
  std::string buildXml();

 private:
  struct XmlCategory {
    std::string name;
    std::vector<std::unique_ptr<XmlCategory>> children;
    std::vector<std::string> features;
  };

  void writeFeatures(const ParameterInfoNode& category);
  void writeFeature(const ParameterInfoNode& node, const ParameterInfoNode& parent);
  void writeRegisterBody(const ParameterInfoNode& node, std::int32_t length);
  void writeDescription(const ParameterInfoNode& node);
  void writeInteger(const ParameterInfoNode& node);
  void writeEnumeration(const ParameterInfoNode& node);
  void writeFloat(const ParameterInfoNode& node);
  void writeString(const ParameterInfoNode& node);
  void fileFeature(const ParameterInfoNode& node, const ParameterInfoNode& parent);
  void writeCategory(const XmlCategory& category);

  const ParameterInfoList& list_;
  FgFkWrapper& applet_;
  std::int32_t port_;
  XmlCategory root_;
  std::string text_;
};

// The XML escapes of a text (quotation mark, ampersand, apostrophe, less and greater than).
std::string EscapeXml(const char* text);
// The letters of a text, and after its first byte also its digits and underscores.
std::string ToIdentifier(const std::string& text);

}  // namespace vexa::wrapper
