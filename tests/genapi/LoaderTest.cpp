// Loading descriptions: schema versions, byte-order marks and name spaces, files and the
// factory, and the refusal of malformed or inconsistent descriptions with a useful message
// and without a partial node map.
#include "GenApiTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vexa_test/InstallTree.h"

using namespace GenApi;
using genapi_test::Describe;
using genapi_test::IntRegXml;
using genapi_test::MemoryPort;

namespace {

// Returns the loader's description of the fault, or "loaded" when the text is accepted.
// std::exception is caught first and tagged, so a fault that escapes as a standard exception shows
// up in the failure message instead of passing for an expected GenICam text.
std::string LoadError(const std::string& xml) {
  try {
    CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
  } catch (const std::exception& e) {
    return std::string("std::exception: ") + e.what();
  } catch (const GenICam::GenericException& e) {
    return e.GetDescription();
  }
  return "loaded";
}

TEST(LoaderTest, MalformedAndInconsistentDescriptionsNameTheFault) {
  const std::string good = Describe(IntRegXml("Width", 0x10));
  const struct {
    const char* what;
    std::string xml;
    // Matched as a substring, so each case pins only the part of the message it names.
    const char* message;  // a part of the exception's description
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "line"},
      {"wrong nesting", Describe("<Integer Name='A'><Value>1</Integer></Value>"), "line 6"},
      {"dangling pValue", Describe("<Integer Name='A'><pValue>Missing</pValue></Integer>"),
       "Node 'A' (line 6): <pValue> refers to the unknown node 'Missing'"},
      {"duplicate name",
       Describe("<Integer Name='A'><Value>1</Value></Integer>\n"
                "<Integer Name='A'><Value>2</Value></Integer>"),
       "Node 'A' (line 7): the name is already used by the node at line 6"},
      {"unknown kind", Describe("<Gadget Name='A'/>"), "line 6): unknown node kind <Gadget>"},
      {"no name", Describe("<Integer><Value>1</Value></Integer>"), "has no Name"},
      {"bad number", Describe("<Integer Name='A'><Value>12x</Value></Integer>"),
       "<Value> '12x' is not an integer"},
      {"no value", Describe("<Integer Name='A'><Min>1</Min></Integer>"),
       "has no <Value> or <pValue>"},
      {"no port", Describe("<IntReg Name='R'><Address>0</Address><Length>4</Length></IntReg>"),
       "has no <pPort>"},
      {"no address", Describe("<IntReg Name='R'><Length>4</Length><pPort>Device</pPort></IntReg>"),
       "has no <Address>"},
      {"pPort to a non-port",
       Describe("<IntReg Name='R'><Address>0</Address><Length>4</Length><pPort>A</pPort></IntReg>"
                "<Integer Name='A'><Value>1</Value></Integer>"),
       "which does not offer a port"},
      {"pValue to a text",
       Describe("<Integer Name='A'><pValue>S</pValue></Integer>"
                "<String Name='S'><Value>x</Value></String>"),
       "which does not offer a numeric value"},
      {"bad formula", Describe("<IntSwissKnife Name='K'><Formula>1 +</Formula></IntSwissKnife>"),
       "Node 'K' (line 6): formula '1 +'"},
      {"bad keyword",
       Describe("<Integer Name='A'><Value>1</Value><Visibility>Hidden</Visibility></Integer>"),
       "<Visibility> has the unknown value 'Hidden'"},
      {"entry without value",
       Describe("<Enumeration Name='E'><EnumEntry Name='X'/><Value>0</Value></Enumeration>"),
       "Node 'EnumEntry_E_X'"},
      {"wrong root", "<?xml version='1.0'?><Description/>", "not <RegisterDescription>"},
      {"schema 2", "<RegisterDescription SchemaMajorVersion='2'/>", "schema version 2"},
      {"not XML", "this is not a description", "line 1"},
      {"empty", "", "no root element"},
      {"deep nesting",
       [] {
         // Five thousand unclosed <a> elements: the depth limit must be what is reported, not the
         // missing end tags or the wrong root.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "<a>";
         return s;
       }(),
       "nested more than"},
      {"deeper",
       Describe(std::string(1000, ' ') +
                [] {
                  // A hundred nested Group elements inside an otherwise valid description are
                  // refused as well, so the limit lies far below the 5000 levels of the previous
                  // case.
                  std::string s;
                  for (int i = 0; i < 100; ++i) s += "<Group>";
                  for (int i = 0; i < 100; ++i) s += "</Group>";
                  return s;
                }()),
       "nested more than"},
  };
  // Every case loads into its own CNodeMapRef inside LoadError, so one refusal cannot affect the
  // next.
  for (const auto& c : cases) {
    const std::string error = LoadError(c.xml);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// The second load fails on the dangling pValue; the reference must still hold the first
// description's nodes and none of the rejected one's.
TEST(LoaderTest, FailedLoadKeepsThePreviousMap) {
  MemoryPort port;
  CNodeMapRef map = genapi_test::Load(Describe(IntRegXml("Width", 0x10)), port);
  EXPECT_THROW(
      map._LoadXMLFromString(Describe("<Integer Name='A'><pValue>X</pValue></Integer>").c_str()),
      GenICam::GenericException);
  ASSERT_NE(map._GetNode("Width"), nullptr);
  EXPECT_EQ(map._GetNode("A"), nullptr);
}

// Schema 1.0 with a prefixed name space and a Group wrapper: A's 0x2A must read as 42 and E's
// current entry as X.
TEST(LoaderTest, ByteOrderMarkNameSpacesAndSchema10) {
  const std::string body =
      "<gen:RegisterDescription xmlns:gen='http://www.genicam.org/GenApi/Version_1_0'"
      " SchemaMajorVersion='1' SchemaMinorVersion='0' SchemaSubMinorVersion='1'>"
      "<gen:Group Comment='all'><gen:Integer Name='A'><gen:Value>0x2A</gen:Value></gen:Integer>"
      "<gen:Enumeration Name='E'><gen:EnumEntry Name='X'><gen:Value>1</gen:Value></gen:EnumEntry>"
      "<gen:Value>1</gen:Value></gen:Enumeration></gen:Group>"
      "<gen:Port Name='Device'/></gen:RegisterDescription>";
  // Loaded once as is and once behind a UTF-8 byte-order mark, with a fresh port and map each
  // time.
  for (const std::string& xml : {body, "\xEF\xBB\xBF" + body}) {
    MemoryPort port;
    CNodeMapRef map = genapi_test::Load(xml, port);
    EXPECT_EQ(CIntegerPtr(map._GetNode("A"))->GetValue(), 42);
    EXPECT_EQ(CEnumerationPtr(map._GetNode("E"))->ToString(), "X");
  }
}

// CDATA lets < and > stand raw, so K is (3 < 4) && (2 > 1) = 1; &amp; is decoded to &, so L is 6 &
// 3 = 2.
TEST(LoaderTest, CDataAndEntitiesInFormulas) {
  MemoryPort port;
  CNodeMapRef map = genapi_test::Load(
      Describe("<IntSwissKnife Name='K'><Formula><![CDATA[(3 < 4) && (2 > "
               "1)]]></Formula></IntSwissKnife>"
               "<IntSwissKnife Name='L'><Formula>6 &amp; 3</Formula></IntSwissKnife>"),
      port);
  EXPECT_EQ(CIntegerPtr(map._GetNode("K"))->GetValue(), 1);
  EXPECT_EQ(CIntegerPtr(map._GetNode("L"))->GetValue(), 2);
}

TEST(LoaderTest, FilesAndFactory) {
  const vexa_test::TemporaryFolder folder("genapi-loader");
  const std::string path = folder / "description.xml";
  {
    // The inner scope closes the file, flushing it, before it is loaded.
    std::ofstream file(path, std::ios::binary);
    file << Describe("<Integer Name='A'><Value>5</Value></Integer>");
  }
  CNodeMapRef map;
  map._LoadXMLFromFile(path.c_str());
  EXPECT_EQ(CIntegerPtr(map._GetNode("A"))->GetValue(), 5);

  // ContentType_Auto leaves the content type to the factory; each CreateNodeMap builds a separate
  // map under the given device name, owned here by unique_ptr.
  CNodeMapFactory factory(ContentType_Auto, path.c_str());
  std::unique_ptr<INodeMap> first(factory.CreateNodeMap("First"));
  std::unique_ptr<INodeMap> second(factory.CreateNodeMap("Second"));
  EXPECT_EQ(first->GetDeviceName(), "First");
  EXPECT_NE(first->GetNode("A"), second->GetNode("A")) << "each map has its own nodes";

  // A path that cannot be opened raises RuntimeException rather than a parse error.
  EXPECT_THROW(map._LoadXMLFromFile("/nonexistent/description.xml"), GenICam::RuntimeException);
  // Starts like a ZIP archive but does not continue as one; sizeof counts the trailing NUL as
  // well.
  const char zipped[] = "PK\x03\x04 rest of an archive";
  EXPECT_THROW(CNodeMapFactory(ContentType_Auto, zipped, sizeof zipped), GenICam::RuntimeException);
}

}  // namespace
