// The description XML of small trees made for the case: what is written for each kind, what is
// left out, how categories are grouped and named, and how texts are escaped.
#include <gtest/gtest.h>

#include <string>

#include "FgFkWrapperImpl.h"
#include "ParameterInfoXml.h"

namespace applet_test {
namespace {

using vexa::wrapper::EscapeXml;
using vexa::wrapper::FgFkWrapperImpl;
using vexa::wrapper::ParameterInfoBuilderXML;
using vexa::wrapper::ParameterInfoList;
using vexa::wrapper::ToIdentifier;

// Builds small trees in the list of a wrapper object of one port and compares the XML written for
// port 0.
class ParameterInfoXml : public ::testing::Test {
 protected:
  ParameterInfoList& list() { return object_.getParameterInfoList(); }
  // The XML is rebuilt on every call, so it reflects every node added so far.
  std::string text() { return ParameterInfoBuilderXML(list(), object_, 0).buildXml(); }
  // The text between the start tag and the first Category line.
  std::string features() {
    const std::string all = text();
    // 31 is the length of the searched marker, so begin lands just after the header's closing
    // line.
    const std::size_t begin = all.find("GenApiSchema_Version_1_0.xsd\">\n") + 31;
    return all.substr(begin, all.find("<Category Name='Root'") - begin);
  }
  std::string categories() {
    const std::string all = text();
    // The category part runs from the first Root category up to the Port element.
    const std::size_t begin = all.find("<Category Name='Root'");
    return all.substr(begin, all.find("<Port Name=") - begin);
  }

  FgFkWrapperImpl object_{1};
};

// The five XML special characters become entities, and null gives "". Identifiers lose blanks,
// slashes, a leading digit or underscore, and the trailing non-ASCII byte. Inner underscores and
// digits stay.
TEST(XmlText, EscapesAndIdentifiers) {
  EXPECT_EQ("a&lt;b&amp;c&gt;&quot;d&apos;", EscapeXml("a<b&c>\"d'"));
  EXPECT_EQ("", EscapeXml(nullptr));
  EXPECT_EQ("PulseFormGenerator0", ToIdentifier("Pulse Form Generator 0"));
  EXPECT_EQ("FramesSec", ToIdentifier("Frames/Sec"));
  EXPECT_EQ("Ab_1", ToIdentifier("0Ab_1\xB5"));
  EXPECT_EQ("A", ToIdentifier("_A"));
}

// Each feature block ends in "\n\r". Access 3, 1 and 2 give RW, RO and WO. Address is left out for
// id 0, Description for an empty label, and Inc for increment 0. Sign is Signed even for unsigned
// values. FG_TRANSFER_LEN gets Length 8 although it is added as a 32-bit value. Labels are
// escaped.
TEST_F(ParameterInfoXml, IntegerBlockOfEachSign) {
  ParameterInfoNode* root = list().addCategory(0, nullptr, "Cat");
  list().addUInt32(root, "Width <px> & more", "FG_WIDTH", 8, 0xFFFFFFFFu, 8, 3, 2, 1, "pixel", 100,
                   0);
  list().addInt32(root, "", "FG_SIGNED", -5, 7, 0, 1, 1, 1, nullptr, 0, 0);
  list().addUInt32(root, "Length", "FG_TRANSFER_LEN", 0, 1, 1, 2, 1, 1, "", 5210, 0);
  EXPECT_EQ(
      "<IntReg Name=\"FG_WIDTH_Reg\">\n<Address>100</Address>\n<Length>4</Length>\n"
      "<AccessMode>RW</AccessMode>\n<pPort>DevicePort</pPort>\n<Sign>Signed</Sign>\n"
      "<Endianess>LittleEndian</Endianess>\n</IntReg>\n<Integer Name='FG_WIDTH'>\n"
      "<Description>Width &lt;px&gt; &amp; more</Description>\n<pValue>FG_WIDTH_Reg</pValue>\n"
      "<Min>8</Min>\n<Max>4294967295</Max>\n<Inc>8</Inc>\n</Integer>\n\r"
      "<IntReg Name=\"FG_SIGNED_Reg\">\n<Length>4</Length>\n<AccessMode>RO</AccessMode>\n"
      "<pPort>DevicePort</pPort>\n<Sign>Signed</Sign>\n<Endianess>LittleEndian</Endianess>\n"
      "</IntReg>\n<Integer Name='FG_SIGNED'>\n<pValue>FG_SIGNED_Reg</pValue>\n<Min>-5</Min>\n"
      "<Max>7</Max>\n</Integer>\n\r"
      "<IntReg Name=\"FG_TRANSFER_LEN_Reg\">\n<Address>5210</Address>\n<Length>8</Length>\n"
      "<AccessMode>WO</AccessMode>\n<pPort>DevicePort</pPort>\n<Sign>Signed</Sign>\n"
      "<Endianess>LittleEndian</Endianess>\n</IntReg>\n<Integer Name='FG_TRANSFER_LEN'>\n"
      "<Description>Length</Description>\n<pValue>FG_TRANSFER_LEN_Reg</pValue>\n<Min>0</Min>\n"
      "<Max>1</Max>\n<Inc>1</Inc>\n</Integer>\n\r",
      features());
}

// Entries without a name are dropped. The rest come in ascending value, and of the two named
// entries with value 1 only the later, FG_AGAIN, appears. Access 0 gives an empty AccessMode. The
// float writes Min and Max but no Inc. The string block gives Length 4096 and omits its text. No
// unit is written.
TEST_F(ParameterInfoXml, EnumerationFloatAndStringBlocks) {
  ParameterInfoNode* root = list().addCategory(0, nullptr, "Cat");
  ParameterInfoNode* yesNo =
      list().addEnumeration(root, "Flag", "FG_FLAG", 4, 0, 1, 1, "", 300202, 0);
  list().setEnumEntry(yesNo, 0, "Yes", 1, "FG_YES");
  list().setEnumEntry(yesNo, 1, "No", 0, "FG_NO");
  list().setEnumEntry(yesNo, 2, "Unnamed", 5, nullptr);
  list().setEnumEntry(yesNo, 3, "Again", 1, "FG_AGAIN");
  list().addDouble(root, "Rate", "FG_RATE", 0.0032, 1e12, 0.5, 7, 1, 1, "Hz", 90, 0);
  list().addString(root, "File", "FG_FILE", "*.mcf", 7, 1, 1, "", 900000, 0);
  EXPECT_EQ(
      "<Enumeration Name='FG_FLAG'>\n<Description>Flag</Description>\n"
      "<EnumEntry Name=\"FG_NO\">\n<Value>0</Value>\n</EnumEntry>\n"
      "<EnumEntry Name=\"FG_AGAIN\">\n<Value>1</Value>\n</EnumEntry>\n"
      "<pValue>FG_FLAG_Reg</pValue>\n</Enumeration>\n\n"
      "<IntReg Name=\"FG_FLAG_Reg\">\n<Address>300202</Address>\n<Length>4</Length>\n"
      "<AccessMode></AccessMode>\n<pPort>DevicePort</pPort>\n<Sign>Unsigned</Sign>\n"
      "<Endianess>LittleEndian</Endianess>\n</IntReg>\n\r"
      "<FloatReg Name=\"FG_RATE_Reg\">\n<Address>90</Address>\n<Length>8</Length>\n"
      "<AccessMode>RW</AccessMode>\n<pPort>DevicePort</pPort>\n"
      "<Endianess>LittleEndian</Endianess>\n</FloatReg>\n<Float Name=\"FG_RATE\">\n"
      "<Description>Rate</Description>\n<pValue>FG_RATE_Reg</pValue>\n<Min>0.0032</Min>\n"
      "<Max>1e+12</Max>\n</Float>\n\r"
      "<StringReg Name=\"FG_FILE\">\n<Description>File</Description>\n"
      "<Address>900000</Address>\n<Length>4096</Length>\n<AccessMode>RW</AccessMode>\n"
      "<pPort>DevicePort</pPort>\n</StringReg>\n\r",
      features());
}

// Left out are an unlisted node, the UInt64 and the double array, and everything under "Direct
// Register Access". Roots are written newest first. Top-level categories fold into the first Root
// list. A sub-category named Root gets its own Root block. Same-named Statistics groups merge in
// newest-root order. The unnamed category's feature FG_D is listed in its parent directly.
TEST_F(ParameterInfoXml, LeftOutNodesAndCategoryGrouping) {
  ParameterInfoNode* older = list().addCategory(0, nullptr, "Older");
  ParameterInfoNode* stats = list().addCategory(0, older, "Statistics");
  list().addUInt32(stats, "A", "FG_A", 0, 1, 1, 1, 1, 1, "", 1, 0);
  list().addUInt32(older, "Hidden", "FG_HIDDEN", 0, 1, 1, 1, 1, 0, "", 2, 0);
  list().addUInt64(older, "Wide", "FG_WIDE", 0, 1, 1, 1, 1, 1, "", 3, 0);
  list().addDoubleArray(older, "Array", "FG_ARRAY", 1, -1, 1, 1, 1, 1, "", 4, 0);
  ParameterInfoNode* registers = list().addCategory(0, nullptr, "Direct Register Access");
  list().addUInt32(registers, "R (8)", "DRA_R", 0, 255, 1, 7, 1, 1, nullptr, 1000008, 0);
  ParameterInfoNode* newer = list().addCategory(0, nullptr, "Newer");
  ParameterInfoNode* root = list().addCategory(0, newer, "Root");
  list().addUInt32(root, "B", "FG_B", 0, 1, 1, 1, 1, 1, "", 5, 0);
  ParameterInfoNode* otherStats = list().addCategory(0, newer, "Statistics");
  list().addUInt32(otherStats, "C", "FG_C", 0, 1, 1, 1, 1, 1, "", 6, 0);
  ParameterInfoNode* unnamed = list().addCategory(0, newer, "");
  list().addUInt32(unnamed, "D", "FG_D", 0, 1, 1, 1, 1, 1, "", 7, 0);

  const std::string written = features();
  for (const char* absent : {"FG_HIDDEN", "FG_WIDE", "FG_ARRAY", "DRA_R"}) {
    EXPECT_EQ(std::string::npos, written.find(absent)) << absent;
  }
  // Newest root first: FG_B, FG_C, FG_D, then FG_A.
  EXPECT_LT(written.find("FG_B_Reg"), written.find("FG_C_Reg"));
  EXPECT_LT(written.find("FG_D_Reg"), written.find("FG_A_Reg"));
  EXPECT_EQ(
      "<Category Name='Root' NameSpace='Standard' >\n<pFeature>Root</pFeature>\n"
      "<pFeature>Statistics</pFeature>\n<pFeature>FG_D</pFeature>\n</Category>\n"
      "<Category Name='Root' NameSpace='Standard' >\n<pFeature>FG_B</pFeature>\n</Category>\n"
      "<Category Name='Statistics'  >\n<pFeature>FG_C</pFeature>\n<pFeature>FG_A</pFeature>\n"
      "</Category>\n",
      categories());
}

// The header is fixed text. A tree with only an empty category still yields one empty Root
// category and the DevicePort element. The category's own label "Empty" appears nowhere.
TEST_F(ParameterInfoXml, HeaderAndEnd) {
  list().addCategory(0, nullptr, "Empty");
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n\n<RegisterDescription\n"
      "ModelName=\"Grabmono\"\nVendorName=\"Quellmark\"\nStandardNameSpace=\"None\"\n"
      "SchemaMajorVersion=\"1\"\nSchemaMinorVersion=\"0\"\nSchemaSubMinorVersion=\"1\"\n"
      "MajorVersion=\"1\"\nMinorVersion=\"0\"\nSubMinorVersion=\"0\"\nProductGuid=\"0\"\n"
      "VersionGuid=\"0\"\nxmlns=\"http://www.genicam.org/GenApi/Version_1_0\"\n"
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_0 "
      "GenApiSchema_Version_1_0.xsd\">\n"
      "<Category Name='Root' NameSpace='Standard' >\n</Category>\n"
      "<Port Name=\"DevicePort\"></Port>\n</RegisterDescription>\n",
      text());
}

}  // namespace
}  // namespace applet_test
