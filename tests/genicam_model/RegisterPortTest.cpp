// The camera's register port and the node map built over it.
#include <gtest/gtest.h>

#include <GenApi/GenApi.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "model/CTransportLayer.h"

namespace {

using genicam_test::BoardWithDouble;
using vexa::genicam::BlankEmptyToolTips;
using vexa::genicam::CTransportLayer;
using vexa::genicam::LoadCameraXmlIntoGenApi;
using vexa::genicam::VGCCameraInterface;

// A description with one big-endian register feature, Width, at 0x1000 of the named port.
std::string Description(const char* portName) {
  // The port name goes into both the feature's pPort and the Port node, so one test can make a
  // description whose port the camera's transport layer cannot serve; the empty ToolTip elements
  // are left for the loader to blank.
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="M" VendorName="V" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Width</pFeature></Category>
  <IntReg Name="Width" NameSpace="Standard">
    <ToolTip></ToolTip>
    <Address>0x1000</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>)") +
         portName + R"(</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name=")" +
         portName + R"(" NameSpace="Standard"/>
</RegisterDescription>
)";
}

TEST(RegisterPort, ReadsAndWritesReachTheBoardOnTheCamerasPort) {
  BoardWithDouble fixture;
  // The camera and its transport layer are both given port 2, which every call recorded below must
  // carry.
  const VGCCameraInterface camera(&fixture.board->Controls(), 2);
  CTransportLayer port(&fixture.board->Controls(), &camera, 2);
  EXPECT_EQ(port.GetAccessMode(), GenApi::RW);

  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A 4-byte write reaches the controller as one register write, and an 8-byte write as one memory
  // write, which is why each call list holds a single entry.
  port.Write(bytes, 0x100, 4);
  port.Write(bytes, 0x200, 8);
  const auto registers = fixture.controller->CallsOf("WriteRegister");
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].port, 2u);
  // The bytes 1, 2, 3, 4 are passed as one word in host order, which is 0x04030201 on a
  // little-endian host, with no swap requested.
  EXPECT_EQ(registers[0].value, 0x04030201u);  // host order, not swapped
  EXPECT_EQ(registers[0].swap, 0u);
  EXPECT_EQ(registers[0].ackMode, 0u);
  const auto memory = fixture.controller->CallsOf("WriteMemory");
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0].length, 8u);

  uint8_t back[8] = {};
  // The double keeps what was written, so reading 8 bytes at 0x200 returns the same bytes; the
  // read goes out with a 2000 timeout.
  port.Read(back, 0x200, 8);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
  const auto reads = fixture.controller->CallsOf("ReadMemoryRaw");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].swap, 0u);
  EXPECT_EQ(reads[0].timeout, 2000u);
}

TEST(RegisterPort, ReservedRegistersAreDroppedAndFailuresCarryTheErrorText) {
  BoardWithDouble fixture;
  // 0x4010 falls inside the reserved range 0x4000 to 0x4014, so the write below is dropped
  // silently: it throws nothing and the controller records no call.
  fixture.controller->ReserveRegisters(0x4000, 0x4014);
  const VGCCameraInterface camera(&fixture.board->Controls(), 0);
  CTransportLayer port(&fixture.board->Controls(), &camera, 0);
  const uint32_t value = 5;
  EXPECT_NO_THROW(port.Write(&value, 0x4010, 4));
  EXPECT_TRUE(fixture.controller->Calls().empty());

  // Each failure is thrown as a runtime_error carrying the error's text: -1998 gives the
  // internal-error text, and a code with no text of its own, such as -4242, gives "Unknown
  // Error.".
  fixture.controller->FailOperation("ReadMemoryRaw", -1998);
  uint32_t out = 0;
  try {
    port.Read(&out, 0x10, 4);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "An internal error occurred");
  }
  try {
    // A negative length is refused as an invalid argument.
    port.Read(&out, 0x10, -4);  // a length no transfer carries
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid function argument");
  }
  fixture.controller->FailOperation("WriteMemory", -4242);
  try {
    port.Write("abcdef", 0x10, 6);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown Error.");
  }
}

TEST(RegisterPort, EmptyToolTipsAreBlanked) {
  // "<ToolTip></ToolTip>" is 19 characters, so each empty pair is overwritten by 19 spaces; the
  // filled tooltip stays, and the text keeps its length because the buffer is edited in place.
  char text[] = "<a><ToolTip></ToolTip><ToolTip>kept</ToolTip><ToolTip></ToolTip></a>";
  const size_t length = std::strlen(text);
  BlankEmptyToolTips(text);
  EXPECT_STREQ(text, (std::string("<a>") + std::string(19, ' ') + "<ToolTip>kept</ToolTip>" +
                      std::string(19, ' ') + "</a>")
                         .c_str());
  EXPECT_EQ(std::strlen(text), length);
  // A null text is accepted and changes nothing.
  BlankEmptyToolTips(nullptr);
}

TEST(RegisterPort, FeatureReadOfTheNodeMapReachesTheCamera) {
  BoardWithDouble fixture;
  auto owned = fixture.MakeCamera(3, 9);
  VGCCameraInterface* camera = fixture.Add(std::move(owned));
  // This puts 1920 at 0x1000 of port 3, which the Width feature must read through the node map.
  fixture.controller->PokeRegister(3, 0x1000, 1920);

  std::string xml = Description("Device");
  // The loader edits the caller's buffer (its empty tooltips are blanked, as checked next), then
  // builds the node map and the transport layer, but it leaves marking the camera connected to the
  // caller.
  LoadCameraXmlIntoGenApi(xml.data(), &fixture.board->Controls(), camera);
  EXPECT_EQ(xml.find("<ToolTip></ToolTip>"), std::string::npos);
  ASSERT_NE(camera->GetNodeMap(), nullptr);
  ASSERT_NE(camera->GetTransportLayer(), nullptr);
  EXPECT_FALSE(camera->IsGenICamConnected());  // the caller marks it

  GenApi::CIntegerPtr width(camera->GetNodeMap()->_GetNode("Width"));
  ASSERT_TRUE(width.IsValid());
  EXPECT_EQ(width->GetValue(), 1920);
  const auto reads = fixture.controller->CallsOf("ReadMemoryRaw");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back().port, 3u);
  EXPECT_EQ(reads.back().address, 0x1000u);

  // The write goes through the transport layer, so the board's register afterwards holds 640.
  width->SetValue(640);
  EXPECT_EQ(fixture.controller->PeekRegister(3, 0x1000), 640u);

  // Disconnecting releases both the node map and the transport layer.
  camera->SetGenICamConnected(false);
  EXPECT_EQ(camera->GetNodeMap(), nullptr);
  EXPECT_EQ(camera->GetTransportLayer(), nullptr);
}

TEST(RegisterPort, RefusedConnectionLeavesTheCameraWithoutNodeMap) {
  BoardWithDouble fixture;
  VGCCameraInterface* camera = fixture.Add(fixture.MakeCamera(0, 9));
  std::string good = Description("Device");
  LoadCameraXmlIntoGenApi(good.data(), &fixture.board->Controls(), camera);
  camera->SetGenICamConnected(true);

  // A description that does not parse: the camera keeps what it had.
  std::string broken = "<RegisterDescription";
  // A description that fails to parse throws before the camera's existing node map is replaced.
  EXPECT_ANY_THROW(LoadCameraXmlIntoGenApi(broken.data(), &fixture.board->Controls(), camera));
  EXPECT_NE(camera->GetNodeMap(), nullptr);

  // A description that names the port "Other" parses, but its port cannot be connected to the
  // camera's transport layer; the camera then loses its node map and its connected flag.
  std::string otherPort = Description("Other");
  try {
    LoadCameraXmlIntoGenApi(otherPort.data(), &fixture.board->Controls(), camera);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to connect node map to transport layer");
  }
  EXPECT_EQ(camera->GetNodeMap(), nullptr);
  EXPECT_FALSE(camera->IsGenICamConnected());
}

}  // namespace
