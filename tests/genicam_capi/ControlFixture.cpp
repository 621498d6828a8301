/*
 * Builds GenApi register descriptions and prepared cameras for the C API tests, plus the trace
 * records an exported call is expected to log. ControlDescription places one register per feature
 * on the Device port at 0x1000 and above, covering integer, float, boolean, string, enumeration
 * and command nodes with RW, RO and WO access. ControlledCamera seeds a double board's registers,
 * loads a description into the camera's node map and marks it connected without calling
 * Vgc_connectCamera. ExpectedTrace finds the tracing statement's line by scanning the export's
 * source under VEXA_SOURCE_DIR, so the expected records follow edits to that file.
 */
#include "ControlFixture.h"

#include <cstdlib>
#include <fstream>

#include "model/CTransportLayer.h"
#include "vexa/templates/platform/ThreadId.h"

namespace capi_test {

// Width accepts 16 to 4096 in steps of 16. Key and TestModeReg are write-only, while Model and
// Serial are read-only. Model's 16 bytes at 0x1030 match what ControlledCamera pokes.
std::string ControlDescription() {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="M" VendorName="V" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Enabled</pFeature>
    <pFeature>UserName</pFeature><pFeature>Model</pFeature><pFeature>Key</pFeature>
    <pFeature>Serial</pFeature><pFeature>PixelFormat</pFeature><pFeature>TestMode</pFeature>
    <pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>
  </Category>
  <Integer Name="Width" NameSpace="Standard">
    <pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>16</Inc>
  </Integer>
  <IntReg Name="WidthReg" NameSpace="Custom">
    <Address>0x1000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <FloatReg Name="Gain" NameSpace="Standard">
    <Address>0x1004</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Boolean Name="Enabled" NameSpace="Standard">
    <pValue>EnabledReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="EnabledReg" NameSpace="Custom">
    <Address>0x1008</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <StringReg Name="UserName" NameSpace="Standard">
    <Address>0x1010</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <StringReg Name="Model" NameSpace="Standard">
    <Address>0x1030</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <IntReg Name="Key" NameSpace="Custom">
    <Address>0x1020</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Serial" NameSpace="Custom">
    <Address>0x1024</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard">
    <EnumEntry Name="Mono8" NameSpace="Standard"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono16" NameSpace="Standard"><Value>0x01100007</Value></EnumEntry>
    <EnumEntry Name="RGB8" NameSpace="Standard"><Value>0x02180014</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg" NameSpace="Custom">
    <Address>0x1040</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="TestMode" NameSpace="Custom">
    <EnumEntry Name="Off" NameSpace="Custom"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On" NameSpace="Custom"><Value>1</Value></EnumEntry>
    <pValue>TestModeReg</pValue>
  </Enumeration>
  <IntReg Name="TestModeReg" NameSpace="Custom">
    <Address>0x1044</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcquisitionStartReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStartReg" NameSpace="Custom">
    <Address>0x1050</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Command Name="AcquisitionStop" NameSpace="Standard">
    <pValue>AcquisitionStopReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="AcquisitionStopReg" NameSpace="Custom">
    <Address>0x1054</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

// Inserting Version before Width makes it the first entry of the Root category, defined as an
// Integer with the constant Value 3 ahead of the Port node. Both anchors must be present, since
// std::string::insert throws std::out_of_range at npos.
std::string ControlDescriptionWithAConstantFirst() {
  std::string xml = ControlDescription();
  const std::string first = "<pFeature>Width</pFeature>";
  xml.insert(xml.find(first), "<pFeature>Version</pFeature>");
  const std::string port = "  <Port Name=\"Device\"";
  xml.insert(xml.find(port),
             "  <Integer Name=\"Version\" NameSpace=\"Custom\"><Value>3</Value></Integer>\n");
  return xml;
}

ControlledCamera::ControlledCamera(std::string description) {
  camera = fixture.AddCamera(0);
  // 640 fits ControlDescription's Width range of 16 to 4096 and its step of 16.
  fixture.controller->PokeRegister(0, kWidthAddress, 640);
  fixture.controller->PokeRegister(0, kPixelFormatAddress, static_cast<uint32_t>(kMono8));
  // The array zero-fills after "model-7", so all 16 bytes of the Model register are written and
  // the string ends with a NUL.
  const char model[16] = "model-7";
  fixture.controller->PokeMemory(0, 0x1030, model, sizeof model);
  // The loader gets a char pointer into this by-value copy, so the caller's string is untouched
  // whatever the loader does with it.
  vexa::genicam::LoadCameraXmlIntoGenApi(&description[0], &fixture.board->Controls(), camera);
  // The flag is set directly, so feature calls work without the URL and file reads of
  // Vgc_connectCamera.
  camera->SetGenICamConnected(true);
}

void ControlledCamera::Invalidate() {
  // Invalidating the node map's cached values makes the next feature reads fetch the registers
  // again, for example after a register was poked directly.
  camera->GetNodeMap()->_InvalidateNodes();
}

namespace {

// The line of the export's tracing statement in its source file.
int TraceStatementLine(const std::string& file, const std::string& function) {
  std::ifstream source(std::string(std::getenv("VEXA_SOURCE_DIR")) + "/" + file);
  // The pattern stops after the quoted name, so it matches statements with further arguments. The
  // closing quote keeps a name from matching a longer name that begins with it.
  const std::string statement = "VGC_TRACE_CALL(trace, \"" + function + "\"";
  std::string line;
  // Lines count from 1 and the first matching line wins. With no match the test fails and 0 is
  // returned.
  for (int number = 1; std::getline(source, line); ++number) {
    if (line.find(statement) != std::string::npos) return number;
  }
  ADD_FAILURE() << "no tracing statement of " << function << " in " << file;
  return 0;
}

}  // namespace

std::vector<std::string> ExpectedTrace(const std::string& file, const std::string& function,
                                       const std::string& arguments, const std::string& extra,
                                       const std::string& leaveTail, const std::string& failure) {
  // The same repository-relative path names the file in the records and locates it for the line
  // search.
  const std::string path = "Runtime/vexa_genicam/impl/capi/" + file;
  // The thread id is the calling thread's, so these records match only calls made on the test's
  // own thread.
  const std::string tid = std::to_string(vexa::templates::platform::CurrentThreadId());
  const std::string prefix = "source-file=" + path +
                             ",source-line=" + std::to_string(TraceStatementLine(path, function)) +
                             ",thread-id=" + tid;
  // For example, function "F" with arguments ",a=1" gives
  // "source-file=<path>,source-line=N,thread-id=T,a=1|Entering F", with "; extra" appended when
  // extra is set.
  std::vector<std::string> records = {prefix + arguments + "|Entering " + function +
                                      (extra.empty() ? "" : "; " + extra)};
  // The failure record carries only the thread id, without source file and line, and sits between
  // the entering and leaving records.
  if (!failure.empty()) records.push_back("thread-id=" + tid + arguments + "|" + failure);
  // leaveTail goes between the prefix and the arguments, so the leaving record can add fields the
  // entering record lacks.
  records.push_back(prefix + leaveTail + arguments + "|Leaving " + function);
  return records;
}

}  // namespace capi_test
