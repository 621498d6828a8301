/*
 * Holds the GenICam register description that the simulated camera stores in its memory and lists
 * in its manifest. Its registers point into that camera's map: the vendor, model, serial and
 * user-name strings at the bootstrap addresses the camera fills, the current device configuration
 * at 0x10010, and Width, Height and TestPattern in the user register block from 0x11000. Its
 * access modes match what the camera lets GenCP write: the user name and user registers are RW,
 * the rest RO.
 */
#include "ClhsSimDescription.h"

namespace vexa_sim::clhs {

// Built once on first call as a function-local static, so the returned reference stays valid for
// the rest of the program and every camera gets the same text; the manifest records its exact
// size.
const std::string& SimCameraDescription() {
  static const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="CLHSSimCamera" VendorName="VexaSimulation" ToolTip="Simulated Camera Link HS camera"
    StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="5E0C6F7A-4C1B-4E0D-9A2B-1C0A5D3E7F10"
    VersionGuid="5E0C6F7A-4C1B-4E0D-9A2B-1C0A5D3E7F11"
    xmlns="http://www.genicam.org/GenApi/Version_1_1"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root">
    <pFeature>DeviceControl</pFeature>
    <pFeature>ImageFormatControl</pFeature>
  </Category>
  <Category Name="DeviceControl">
    <pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature>
    <pFeature>DeviceSerialNumber</pFeature>
    <pFeature>DeviceUserID</pFeature>
    <pFeature>DeviceLinkConfiguration</pFeature>
  </Category>
  <Category Name="ImageFormatControl">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>TestPattern</pFeature>
  </Category>
  <StringReg Name="DeviceVendorName">
    <Address>0x0004</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceModelName">
    <Address>0x0044</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceSerialNumber">
    <Address>0x0144</Address>
    <Length>64</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
  </StringReg>
  <StringReg Name="DeviceUserID">
    <Address>0x0184</Address>
    <Length>64</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
  </StringReg>
  <IntReg Name="DeviceLinkConfiguration">
    <Address>0x10010</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Width">
    <Address>0x11000</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Height">
    <Address>0x11004</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="TestPattern">
    <Address>0x11008</Address>
    <Length>2</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device">
    <ToolTip>Port to the camera's GenCP memory</ToolTip>
  </Port>
</RegisterDescription>
)";
  return xml;
}

}  // namespace vexa_sim::clhs
