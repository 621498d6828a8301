/*
 * Supplies the GenICam register description that the C interface tests load for a camera. It
 * defines six features, all listed under the Root category, each backed by a register on the
 * single port Device. Width, Secret and Hidden are 4-byte unsigned big-endian integer registers.
 * Enabled reads and writes EnabledReg, with 1 as on and 0 as off. Hidden takes its availability
 * from Never, an integer fixed at 0, so it is never available.
 */
#include "CapiFixture.h"

namespace capi_test {

// Builds a new string on each call, so callers may keep or change their copy.
std::string FeatureDescription() {
  // No two registers overlap: Width covers 0x1000–0x1003, Gain 0x1004–0x1007, EnabledReg
  // 0x1008–0x100B, Label 0x1010–0x101F, Secret 0x1020–0x1023 and Hidden 0x1024–0x1027. EnabledReg
  // and Never are not in the category, so they are reached only through Enabled and Hidden.
  return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="M" VendorName="V" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Width</pFeature><pFeature>Gain</pFeature><pFeature>Enabled</pFeature>
    <pFeature>Label</pFeature><pFeature>Secret</pFeature><pFeature>Hidden</pFeature>
  </Category>
  <IntReg Name="Width" NameSpace="Standard">
    <ToolTip></ToolTip>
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
  <StringReg Name="Label" NameSpace="Standard">
    <Address>0x1010</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <IntReg Name="Secret" NameSpace="Custom">
    <Address>0x1020</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Never" NameSpace="Custom"><Value>0</Value></Integer>
  <IntReg Name="Hidden" NameSpace="Custom">
    <pIsAvailable>Never</pIsAvailable>
    <Address>0x1024</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

}  // namespace capi_test
