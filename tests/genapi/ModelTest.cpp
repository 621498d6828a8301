// The node model through the public interface: access modes and exceptions, registers and
// their byte layouts, caching, selectors, converters, commands and the smart pointers.
#include "GenApiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <type_traits>

using namespace GenApi;
using genapi_test::Describe;
using genapi_test::IntRegXml;
using genapi_test::MemoryPort;

namespace {

// Reads the camera description from tests/genapi/files under VEXA_SOURCE_DIR, or under the working
// directory when the variable is unset; a file that cannot be opened gives empty text, which the
// load in SetUp then refuses.
std::string CameraXml() {
  const char* root = std::getenv("VEXA_SOURCE_DIR");
  std::ifstream file(std::string(root ? root : ".") + "/tests/genapi/files/camera.xml");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The test camera with plausible register contents.
class CameraTest : public testing::Test {
 protected:
  // The register contents are written before the map is loaded and connected, so the first read of
  // every feature already sees them; Height's register is the one kept little-endian.
  void SetUp() override {
    port.Put32BigEndian(0x104, 2048);        // SensorWidth
    port.Put32BigEndian(0x100, 640);         // Width
    port.Put32LittleEndian(0x108, 480);      // Height
    port.Put32BigEndian(0x110, 0x01080001);  // PixelFormat Mono8
    port.Put32BigEndian(0x204, 100);         // ExposureRaw
    map = genapi_test::Load(CameraXml(), port);
  }

  // Narrows the node to the requested pointer kind; a missing node or one of another kind is
  // recorded as a failure but still returned empty, and calling through it then raises
  // LogicalErrorException.
  template <class Pointer>
  Pointer Get(const char* name) {
    Pointer pointer = map._GetNode(name);
    EXPECT_TRUE(pointer.IsValid()) << name;
    return pointer;
  }

  // Declared before map so that, members being destroyed in reverse order, the map connected to
  // this port is destroyed first.
  MemoryPort port;
  CNodeMapRef map;
};

// Runs `call` and reports which kind of GenICam exception it raised; fails the test when a
// catch (std::exception&) takes it first.
std::string ExceptionKind(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return std::string("std::exception: ") + e.what();
  } catch (const GenICam::GenericException& e) {
    // Reached only by GenICam exceptions that do not derive from std::exception; the kind string
    // is compared with names such as AccessException.
    return e.GetExceptionType();
  }
  // The call returned normally.
  return "none";
}

// PayloadSize is expected as Width × Height and WidthMax as SensorWidth's 2048; ExposureTime reads
// 1000.0 from ExposureRaw 100, the factor of ten the write test checks in reverse.
TEST_F(CameraTest, ReadsValuesThroughRegisterChains) {
  EXPECT_EQ(Get<CIntegerPtr>("Width")->GetValue(), 640);
  EXPECT_EQ(Get<CIntegerPtr>("Height")->GetValue(), 480);
  EXPECT_EQ(Get<CIntegerPtr>("PayloadSize")->GetValue(), 640 * 480);
  EXPECT_EQ(Get<CEnumerationPtr>("PixelFormat")->ToString(), "Mono8");
  EXPECT_DOUBLE_EQ(Get<CFloatPtr>("ExposureTime")->GetValue(), 1000.0);
  EXPECT_EQ(Get<CIntegerPtr>("WidthMax")->GetValue(), 2048);
  EXPECT_EQ(Get<CStringPtr>("DeviceVersion")->GetValue(), "1.2.3");
}

TEST_F(CameraTest, WritesReachTheRegistersInTheirByteOrder) {
  Get<CIntegerPtr>("Width")->SetValue(1024);
  // Width is big-endian, so 1024 reads back whole through Get32BigEndian.
  EXPECT_EQ(port.Get32BigEndian(0x100), 1024u);
  Get<CIntegerPtr>("Height")->SetValue(0x123);
  // Height is little-endian: 0x123 puts the low byte 0x23 first and 0x01 second.
  EXPECT_EQ(port.memory[0x108], 0x23);
  EXPECT_EQ(port.memory[0x109], 0x01);
  Get<CFloatPtr>("ExposureTime")->SetValue(5000.0);
  // 5000.0 divided by the same factor of ten lands as raw 500.
  EXPECT_EQ(port.Get32BigEndian(0x204), 500u);
  Get<CEnumerationPtr>("PixelFormat")->FromString("RGB8");
  EXPECT_EQ(port.Get32BigEndian(0x110), 0x02180014u);
  // PayloadSize follows both writes: the new width and height, with a factor of 3 after the switch
  // to RGB8.
  EXPECT_EQ(Get<CIntegerPtr>("PayloadSize")->GetValue(), 1024 * 0x123 * 3);
}

// Each case must raise exactly the named GenICam kind; width 0 is below the minimum, 4096 is above
// the 2048 that WidthMax reads, and 650 is off the increment that 640 and 1024 satisfy.
TEST_F(CameraTest, RefusedAccessRaisesGenICamExceptionsOnly) {
  CIntegerPtr width = Get<CIntegerPtr>("Width");
  const struct {
    const char* what;
    std::function<void()> call;
    const char* kind;
  } cases[] = {
      {"read-only register", [&] { Get<CIntegerPtr>("SensorWidth")->SetValue(1); },
       "AccessException"},
      {"formula node", [&] { Get<CIntegerPtr>("PayloadSize")->SetValue(1); }, "AccessException"},
      {"below minimum", [&] { width->SetValue(0); }, "OutOfRangeException"},
      {"above pMax", [&] { width->SetValue(4096); }, "OutOfRangeException"},
      {"off increment", [&] { width->SetValue(650); }, "OutOfRangeException"},
      {"unknown entry", [&] { Get<CEnumerationPtr>("PixelFormat")->FromString("Mono9"); },
       "InvalidArgumentException"},
      {"value of no entry", [&] { Get<CEnumerationPtr>("PixelFormat")->SetIntValue(7); },
       "OutOfRangeException"},
      {"unavailable entry", [&] { Get<CEnumerationPtr>("PixelFormat")->FromString("Mono12"); },
       "AccessException"},
      {"write-only read", [&] { Get<CIntegerPtr>("AcquisitionCommandReg")->GetValue(); },
       "AccessException"},
      {"not implemented", [&] { Get<CIntegerPtr>("BlackLevel")->GetValue(); }, "AccessException"},
      {"text too long", [&] { Get<CStringPtr>("DeviceUserID")->SetValue("0123456789abcdefX"); },
       "OutOfRangeException"},
      {"not an integer", [&] { width->FromString("wide"); }, "InvalidArgumentException"},
      {"wrong buffer",
       [&] {
         // A three-byte buffer is refused as the wrong size for LookupTable.
         uint8_t b[3];
         Get<CRegisterPtr>("LookupTable")->Get(b, 3);
       },
       "OutOfRangeException"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExceptionKind(c.call), c.kind) << c.what;
  // Width still holds its initial 640 after all cases, including the refused writes to it.
  EXPECT_EQ(port.Get32BigEndian(0x100), 640u) << "a refused write must not reach the device";
}

TEST_F(CameraTest, LockedFeatureIsReadOnlyUntilUnlocked) {
  CIntegerPtr width = Get<CIntegerPtr>("Width");
  // Writing 1 into TLParamsLocked turns Width read-only; reads still return the stored 640.
  Get<CIntegerPtr>("TLParamsLocked")->SetValue(1);
  EXPECT_EQ(width->GetAccessMode(), RO);
  EXPECT_EQ(ExceptionKind([&] { width->SetValue(1024); }), "AccessException");
  EXPECT_EQ(width->GetValue(), 640);
  // Clearing the lock restores RW and the write then goes through.
  Get<CIntegerPtr>("TLParamsLocked")->SetValue(0);
  EXPECT_EQ(width->GetAccessMode(), RW);
  width->SetValue(1024);
  EXPECT_EQ(width->GetValue(), 1024);
}

TEST_F(CameraTest, AccessModesFollowImplementedAvailableAndRegisters) {
  EXPECT_EQ(Get<CNodePtr>("BlackLevel")->GetAccessMode(), NI);
  EXPECT_EQ(Get<CNodePtr>("SensorWidth")->GetAccessMode(), RO);
  EXPECT_EQ(Get<CNodePtr>("AcquisitionStart")->GetAccessMode(), WO);
  EXPECT_EQ(Get<CNodePtr>("PayloadSize")->GetAccessMode(), RO);
  // Mono12's entry is NA while Mono12Supported reads 0, which is why GetSymbolics leaves it out of
  // the list below.
  EXPECT_EQ(Get<CNodePtr>("EnumEntry_PixelFormat_Mono12")->GetAccessMode(), NA);
  StringList_t symbolics;
  Get<CEnumerationPtr>("PixelFormat")->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono10", "RGB8"}));
  // Setting the byte alone is not enough: Mono12Supported's cached value stays until
  // InvalidateNode, after which the entry becomes readable.
  port.memory[0x114] = 1;  // Mono12Supported
  Get<CNodePtr>("Mono12Supported")->InvalidateNode();
  EXPECT_EQ(Get<CNodePtr>("EnumEntry_PixelFormat_Mono12")->GetAccessMode(), RO);
}

TEST_F(CameraTest, PortFailureSurfacesAsGenericExceptionWithItsText) {
  // Every port access now throws std::runtime_error with this text.
  port.failure = "An internal error occurred";
  CIntegerPtr width = Get<CIntegerPtr>("Width");
  try {
    // IgnoreCache forces a port access; the engine reports the failure as a GenICam
    // RuntimeException carrying the port's text unchanged.
    width->GetValue(false, true);
    FAIL() << "no exception";
  } catch (const GenICam::GenericException& e) {
    EXPECT_STREQ(e.GetDescription(), "An internal error occurred");
    EXPECT_STREQ(e.GetExceptionType(), "RuntimeException");
  }
  // Callers that guard standard exceptions see the same text.
  try {
    // The write reaches the failing port too, and the same failure is caught here as
    // std::exception with the same text.
    width->SetValue(1024);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "An internal error occurred");
  }
}

TEST_F(CameraTest, CachedValueServedUntilInvalidated) {
  CIntegerPtr width = Get<CIntegerPtr>("Width");
  EXPECT_EQ(width->GetValue(), 640);
  // Port reads counted after the first GetValue has filled the cache.
  const int reads = port.reads;
  EXPECT_EQ(width->GetValue(), 640);
  EXPECT_TRUE(width->IsValueCacheValid());
  EXPECT_EQ(port.reads, reads) << "second read must come from the cache";

  port.Put32BigEndian(0x100, 800);  // the device changes behind the engine's back
  // The cache still answers 640 after the device changed.
  EXPECT_EQ(width->GetValue(), 640);
  EXPECT_EQ(width->GetValue(false, true), 800) << "IgnoreCache reads the device";
  port.Put32BigEndian(0x100, 960);
  // Invalidating the node drops its cached value, so the next read fetches 960.
  width->GetNode()->InvalidateNode();
  EXPECT_EQ(width->GetValue(), 960);
  port.Put32BigEndian(0x100, 320);
  // Invalidating the whole map has the same effect on Width.
  map._InvalidateNodes();
  EXPECT_EQ(width->GetValue(), 320);
}

TEST_F(CameraTest, WriteThroughKeepsWrittenValueAndSelectorMovesAddress) {
  CIntegerPtr width = Get<CIntegerPtr>("Width");
  // After a write the written value is cached, so the following read costs no port access.
  width->SetValue(1024);
  const int reads = port.reads;
  EXPECT_EQ(width->GetValue(), 1024);
  EXPECT_EQ(port.reads, reads);

  // TriggerMode's register moves with TriggerSelector (pIndex with Offset 4).
  port.Put32BigEndian(0x220, 0);
  // TriggerMode's copy at 0x220 reads Off under the selector's starting entry, while LineStart's
  // copy 4 bytes on holds On.
  port.Put32BigEndian(0x224, 1);
  CEnumerationPtr mode = Get<CEnumerationPtr>("TriggerMode");
  EXPECT_EQ(mode->ToString(), "Off");
  // Changing the selector moves TriggerModeReg to 0x224 with no explicit invalidation of
  // TriggerMode.
  Get<CEnumerationPtr>("TriggerSelector")->FromString("LineStart");
  EXPECT_EQ(mode->ToString(), "On");
  *mode = "Off";
  // Writing through the enumeration lands at the moved address.
  EXPECT_EQ(port.Get32BigEndian(0x224), 0u);
  EXPECT_EQ(Get<CRegisterPtr>("TriggerModeReg")->GetAddress(), 0x224);
}

TEST(CachingTest, ModesAndInvalidators) {
  MemoryPort port;
  const std::string xml = Describe(
      IntRegXml("Cached", 0x10, "<pInvalidator>Trigger</pInvalidator>") +
      IntRegXml("Uncached", 0x14, "<Cachable>NoCache</Cachable>") +
      IntRegXml("Around", 0x18, "<Cachable>WriteAround</Cachable>") + IntRegXml("Trigger", 0x1C) +
      IntRegXml("Overlap", 0x10) +
      "<Integer Name='Polled'><pValue>PolledReg</pValue><PollingTime>100</PollingTime></Integer>" +
      IntRegXml("PolledReg", 0x20));
  CNodeMapRef map = genapi_test::Load(xml, port);
  CIntegerPtr cached = map._GetNode("Cached"), uncached = map._GetNode("Uncached"),
              around = map._GetNode("Around"), trigger = map._GetNode("Trigger"),
              overlap = map._GetNode("Overlap"), polled = map._GetNode("Polled");

  // Both are read once; afterwards Cached is served from the cache, while each Uncached read adds
  // one port read.
  cached->GetValue();
  uncached->GetValue();
  int reads = port.reads;
  cached->GetValue();
  EXPECT_EQ(port.reads, reads);
  uncached->GetValue();
  uncached->GetValue();
  EXPECT_EQ(port.reads, reads + 2) << "NoCache always reads";

  port.Put32BigEndian(0x10, 5);
  // The device change is not seen while Cached's value is cached.
  EXPECT_EQ(cached->GetValue(), 0);
  trigger->SetValue(1);  // Cached names Trigger as its invalidator
  EXPECT_EQ(cached->GetValue(), 5);

  overlap->SetValue(9);  // another register at the same address
  // Overlap is not named as an invalidator, yet writing the shared address 0x10 refreshes Cached
  // to 9.
  EXPECT_EQ(cached->GetValue(), 9);

  around->SetValue(7);
  reads = port.reads;
  EXPECT_EQ(around->GetValue(), 7);
  EXPECT_EQ(port.reads, reads + 1) << "WriteAround reads back after a write";

  polled->GetValue();
  port.Put32BigEndian(0x20, 3);
  // Polling time accumulates: 50 ms is below Polled's 100, so the old 0 stays; the second call
  // reaches 100 and the changed register is read.
  map._Poll(50);
  EXPECT_EQ(polled->GetValue(), 0);
  map._Poll(50);
  EXPECT_EQ(polled->GetValue(), 3);
}

TEST(RegisterLayoutTest, SignsEndiannessBitFieldsAndFloats) {
  MemoryPort port;
  const std::string xml = Describe(
      "<IntReg Name='Small'><Address>0x30</Address><Length>2</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>"
      "<MaskedIntReg "
      "Name='High'><Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><LSB>7</LSB><MSB>4</MSB><Sign>Signed</Sign><Endianess>BigEndian</"
      "Endianess>"
      "</MaskedIntReg>"
      "<MaskedIntReg "
      "Name='Low'><Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><LSB>31</LSB><MSB>28</MSB><Endianess>BigEndian</Endianess></"
      "MaskedIntReg>"
      "<FloatReg Name='Single'><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>"
      "<FloatReg Name='Double'><Address>0x48</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>"
      "<IntReg Name='Indirect'><pAddress>Base</pAddress><Address>4</Address>"
      "<IntSwissKnife><pVariable Name='S'>Step</pVariable><Formula>S * 2</Formula></IntSwissKnife>"
      "<Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>"
      "<Endianess>BigEndian</Endianess></IntReg>"
      "<Integer Name='Base'><Value>0x50</Value></Integer><Integer "
      "Name='Step'><Value>6</Value></Integer>");
  CNodeMapRef map = genapi_test::Load(xml, port);

  CIntegerPtr small = map._GetNode("Small");
  // -2 as a 16-bit value is 0xFFFE, stored low byte first; the range is that of a signed 16-bit
  // integer.
  small->SetValue(-2);
  EXPECT_EQ(port.memory[0x30], 0xFE);
  EXPECT_EQ(port.memory[0x31], 0xFF);
  EXPECT_EQ(small->GetMin(), -32768);
  EXPECT_EQ(small->GetMax(), 32767);

  // Big-endian bit numbers count from the most significant bit: bits 4..7 are value bits
  // 24..27, the low nibble of the first byte.
  CIntegerPtr high = map._GetNode("High"), low = map._GetNode("Low");
  // High is the signed 4-bit field at value bits 24..27: -3 is 0b1101, so byte 0x34 becomes 0x0D.
  // Low's bits 28..31 are value bits 0..3 in the last byte, so 0xA lands in byte 0x37.
  high->SetValue(-3);
  low->SetValue(0xA);
  EXPECT_EQ(port.memory[0x34], 0x0D);
  EXPECT_EQ(port.memory[0x37], 0x0A);
  EXPECT_EQ(high->GetValue(), -3);
  // A signed 4-bit field tops out at 7; Low, unsigned, refuses 16 as one past its 15.
  EXPECT_EQ(high->GetMax(), 7);
  EXPECT_EQ(ExceptionKind([&] { low->SetValue(16); }), "OutOfRangeException");

  CFloatPtr single = map._GetNode("Single"), dbl = map._GetNode("Double");
  // 1.5 as an IEEE single is 0x3FC00000.
  single->SetValue(1.5);
  EXPECT_EQ(port.Get32BigEndian(0x40), 0x3FC00000u);
  dbl->SetValue(-2.25);
  EXPECT_DOUBLE_EQ(dbl->GetValue(), -2.25);
  // -2.25 as a double is 0xC002000000000000; little-endian puts its top byte 0xC0 at the highest
  // address, 0x4F.
  EXPECT_EQ(port.memory[0x4F], 0xC0);

  // Indirect's address is Base 0x50 plus Address 4 plus the unnamed IntSwissKnife's Step * 2 = 12,
  // that is 0x60.
  port.Put32BigEndian(0x50 + 4 + 12, 77);
  EXPECT_EQ(CIntegerPtr(map._GetNode("Indirect"))->GetValue(), 77);
  EXPECT_EQ(CRegisterPtr(map._GetNode("Indirect"))->GetAddress(), 0x60);
}

TEST(ValueKindsTest, IndexedValuesConvertersBooleansCommandsAndErrors) {
  MemoryPort port;
  const std::string xml = Describe(
      "<Integer Name='Sel'><Value>0</Value></Integer>"
      "<Integer Name='PerSel'><pIndex>Sel</pIndex><ValueIndexed Index='0'>10</ValueIndexed>"
      "<pValueIndexed Index='1'>Other</pValueIndexed><ValueDefault>99</ValueDefault></Integer>"
      "<Integer Name='Other'><Value>20</Value></Integer>" +
      IntRegXml("Raw", 0x60) +
      "<IntConverter Name='Scaled'><pValue>Raw</pValue><FormulaTo>FROM / 4</FormulaTo>"
      "<FormulaFrom>TO * 4</FormulaFrom></IntConverter>"
      "<Converter Name='Inverse'><pValue>Period</pValue><FormulaTo>1000000 / FROM</FormulaTo>"
      "<FormulaFrom>1000000 / TO</FormulaFrom></Converter>"
      "<Integer Name='Period'><Value>1000</Value><Min>100</Min><Max>100000</Max></Integer>"
      "<Boolean "
      "Name='Flag'><pValue>Raw</pValue><OnValue>5</OnValue><OffValue>2</OffValue></Boolean>"
      "<Command Name='Start'><pValue>StartReg</pValue><CommandValue>1</CommandValue>"
      "<pError>ErrorCode</pError></Command>" +
      IntRegXml("StartReg", 0x64) +
      "<Enumeration Name='ErrorCode'><EnumEntry Name='NoError'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='Busy'><Value>3</Value></EnumEntry><pValue>ErrorReg</pValue></Enumeration>" +
      IntRegXml("ErrorReg", 0x68, "<Cachable>NoCache</Cachable>"));
  CNodeMapRef map = genapi_test::Load(xml, port);

  CIntegerPtr perSel = map._GetNode("PerSel"), sel = map._GetNode("Sel");
  // Sel 0 picks ValueIndexed 10; Sel 1 picks the node Other, so a write to PerSel goes into Other;
  // Sel 7 matches no index and falls back to ValueDefault 99.
  EXPECT_EQ(perSel->GetValue(), 10);
  sel->SetValue(1);
  EXPECT_EQ(perSel->GetValue(), 20);
  perSel->SetValue(21);
  EXPECT_EQ(CIntegerPtr(map._GetNode("Other"))->GetValue(), 21);
  sel->SetValue(7);
  EXPECT_EQ(perSel->GetValue(), 99);

  CIntegerPtr scaled = map._GetNode("Scaled");
  // FormulaTo turns the feature value into the register value, 40 / 4 = 10, and FormulaFrom turns
  // it back, 10 * 4 = 40; the maximum is the unsigned 32-bit register maximum times 4.
  scaled->SetValue(40);
  EXPECT_EQ(port.Get32BigEndian(0x60), 10u);
  EXPECT_EQ(scaled->GetValue(), 40);
  EXPECT_EQ(scaled->GetMax(), int64_t{0xFFFFFFFF} * 4);

  CFloatPtr inverse = map._GetNode("Inverse");
  // 1000000 / Period 1000 = 1000. Because the conversion decreases, Period's Max 100000 gives the
  // minimum 10 and its Min 100 the maximum 10000; writing 250 stores 1000000 / 250 = 4000 in
  // Period.
  EXPECT_DOUBLE_EQ(inverse->GetValue(), 1000.0);
  EXPECT_DOUBLE_EQ(inverse->GetMin(), 10.0);  // the slope is found to be decreasing
  EXPECT_DOUBLE_EQ(inverse->GetMax(), 10000.0);
  inverse->SetValue(250.0);
  EXPECT_EQ(CIntegerPtr(map._GetNode("Period"))->GetValue(), 4000);

  CBooleanPtr flag = map._GetNode("Flag");
  // Flag shares Raw: true writes OnValue 5, and a device value of 3, neither 5 nor 2, is refused
  // on an uncached read.
  flag->SetValue(true);
  EXPECT_EQ(port.Get32BigEndian(0x60), 5u);
  EXPECT_TRUE(flag->GetValue());
  port.Put32BigEndian(0x60, 3);
  EXPECT_EQ(ExceptionKind([&] { flag->GetValue(false, true); }), "OutOfRangeException");

  CCommandPtr start = map._GetNode("Start");
  // Execute writes CommandValue 1 to StartReg; IsDone stays false while the register still reads 1
  // and turns true once the device clears it, with no invalidation in between.
  start->Execute();
  EXPECT_EQ(port.Get32BigEndian(0x64), 1u);
  EXPECT_FALSE(start->IsDone());
  port.Put32BigEndian(0x64, 0);  // the device clears the command when it is done
  EXPECT_TRUE(start->IsDone());
  // ErrorReg is NoCache, so Execute(true) sees ErrorCode Busy = 3 and raises RuntimeException,
  // while Execute(false) in the same state raises nothing.
  port.Put32BigEndian(0x68, 3);  // the device reports an error after the next execution
  EXPECT_EQ(ExceptionKind([&] { start->Execute(true); }), "RuntimeException");
  EXPECT_EQ(ExceptionKind([&] { start->Execute(false); }), "none");
}

TEST_F(CameraTest, NodePropertiesRelationsAndPointers) {
  CNodePtr width = Get<CNodePtr>("Width");
  EXPECT_EQ(width->GetDisplayName(), "Image width");
  EXPECT_EQ(width->GetName(true), "Std::Width");
  EXPECT_EQ(Get<CNodePtr>("SensorWidth")->GetToolTip(), "Width of the sensor in pixels");
  EXPECT_EQ(Get<CNodePtr>("TLParamsLocked")->GetVisibility(), Invisible);
  EXPECT_TRUE(width->IsFeature());
  EXPECT_EQ(width->GetPrincipalInterfaceType(), intfIInteger);
  EXPECT_EQ(Get<CNodePtr>("FrameRate")->GetPrincipalInterfaceType(), intfIFloat);
  EXPECT_EQ(Get<CNodePtr>("LookupTable")->GetPrincipalInterfaceType(), intfIRegister);
  EXPECT_EQ(Get<CNodePtr>("Root")->GetPrincipalInterfaceType(), intfICategory);

  NodeList_t children;
  // Root has four reading children, ImageFormatControl first, which in turn holds eight features.
  Get<CNodePtr>("Root")->GetChildren(children, ctReadingChildren);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0]->GetName(), "ImageFormatControl");
  FeatureList_t features;
  Get<CCategoryPtr>("ImageFormatControl")->GetFeatures(features);
  EXPECT_EQ(features.size(), 8u);

  CSelectorPtr selector = Get<CSelectorPtr>("TriggerSelector");
  EXPECT_TRUE(selector->IsSelector());
  // TriggerSelector selects exactly TriggerMode; Width selects nothing and so is no selector.
  selector->GetSelectedFeatures(features);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0]->GetNode()->GetName(), "TriggerMode");
  EXPECT_FALSE(Get<CSelectorPtr>("Width")->IsSelector());

  // Narrowing: a pointer of the wrong kind stays empty; dereferencing it is a logic error.
  CIntegerPtr notInteger = map._GetNode("ExposureTime");
  EXPECT_FALSE(notInteger.IsValid());
  EXPECT_EQ(ExceptionKind([&] { notInteger->GetValue(); }), "LogicalErrorException");
  EXPECT_TRUE(CRegisterPtr(map._GetNode("WidthReg")).IsValid()) << "registers offer IRegister";
  CEnumerationPtr pixelFormat = Get<CEnumerationPtr>("PixelFormat");
  EXPECT_EQ(pixelFormat->GetEntryByName("RGB8")->GetValue(), 0x02180014);
  EXPECT_EQ(pixelFormat->GetEntryByName("Missing"), nullptr);
  EXPECT_EQ(pixelFormat->GetCurrentEntry()->GetSymbolic(), "Mono8");
  // 5 matches no entry value, so the current entry read past the cache is null.
  port.Put32BigEndian(0x110, 5);
  EXPECT_EQ(pixelFormat->GetCurrentEntry(false, true), nullptr);
  // In a loaded map an unknown name yields null, unlike the lookup on the unloaded reference
  // below, which throws.
  EXPECT_EQ(map._GetNode("NoSuchNode"), nullptr);
  EXPECT_EQ(map._GetDeviceName(), "Device");
}

// As in the standard's interface, no GenICam exception is a standard exception (the port
// failure, which carries a standard exception's text on purpose, aside).
static_assert(!std::is_base_of_v<std::exception, GenICam::GenericException>);
static_assert(!std::is_base_of_v<std::exception, GenICam::AccessException>);
static_assert(!std::is_base_of_v<std::exception, GenICam::OutOfRangeException>);
static_assert(!std::is_base_of_v<std::exception, GenICam::InvalidArgumentException>);

TEST(NodePropertiesTest, AvailabilityAliasUnitRepresentationsPollingAndCaching) {
  MemoryPort port;
  port.Put32BigEndian(0x10, 42);
  CNodeMapRef map = genapi_test::Load(
      Describe("<Integer Name='Gain'><pAlias>GainRaw</pAlias><pValue>GainRaw</pValue>"
               "<Unit>dB</Unit><Representation>HexNumber</Representation>"
               "<PollingTime>250</PollingTime></Integer>" +
               IntRegXml("GainRaw", 0x10, "<Cachable>WriteAround</Cachable>") +
               "<Integer Name='Offset'><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
               "<Integer Name='Zero'><Value>0</Value></Integer>" +
               IntRegXml("Ip", 0x20, "<Representation>IPV4Address</Representation>") +
               "<Integer Name='Mac'><Value>0</Value><Representation>MACAddress</Representation>"
               "</Integer>"),
      port);
  CIntegerPtr gain = map._GetNode("Gain");
  ASSERT_NE(gain->GetNode()->GetAlias(), nullptr);
  EXPECT_EQ(gain->GetNode()->GetAlias()->GetName(), "GainRaw");
  // Gain names no pCastAlias, so only the plain alias is set.
  EXPECT_EQ(gain->GetNode()->GetCastAlias(), nullptr);
  EXPECT_EQ(gain->GetUnit(), "dB");
  EXPECT_EQ(gain->GetRepresentation(), HexNumber);
  // HexNumber renders 42 as 0x2a, in lower case.
  EXPECT_EQ(gain->ToString(), "0x2a");
  EXPECT_EQ(gain->GetNode()->GetPollingTime(), 250);
  EXPECT_EQ(CNodePtr(map._GetNode("GainRaw"))->GetCachingMode(), WriteAround);

  // Address representations read and write their own text forms as well as numbers.
  CIntegerPtr ip = map._GetNode("Ip"), mac = map._GetNode("Mac");
  ip->FromString("192.168.0.20");
  EXPECT_EQ(port.Get32BigEndian(0x20), 0xC0A80014u);
  EXPECT_EQ(ip->ToString(), "192.168.0.20");
  // Colon-separated hex of either case is accepted; ToString writes it back in lower case.
  mac->FromString("00:30:53:0a:0B:ff");
  EXPECT_EQ(mac->GetValue(), 0x0030530A0BFF);
  EXPECT_EQ(mac->ToString(), "00:30:53:0a:0b:ff");
  // A plain number is accepted too and shown again in dotted form.
  ip->FromString("0x01020304");
  EXPECT_EQ(ip->ToString(), "1.2.3.4");
  // Three parts, a part above 255, five parts and an empty part are each refused.
  for (const char* bad : {"192.168.0", "192.168.0.256", "1.2.3.4.5", "1..2.3"})
    EXPECT_EQ(ExceptionKind([&] { ip->FromString(bad); }), "InvalidArgumentException") << bad;

  // An unavailable feature refuses reads and writes alike.
  CIntegerPtr offset = map._GetNode("Offset");
  // Offset's pIsAvailable is Zero, which reads 0.
  EXPECT_EQ(offset->GetAccessMode(), NA);
  EXPECT_EQ(ExceptionKind([&] { offset->GetValue(); }), "AccessException");
  EXPECT_EQ(ExceptionKind([&] { offset->SetValue(2); }), "AccessException");
}

TEST(NodeMapRefTest, CyclicLinksFailWhenEvaluated) {
  MemoryPort port;
  // The cycle between A and B does not stop the load; it fails only when evaluated, even for the
  // access mode.
  CNodeMapRef map = genapi_test::Load(Describe("<Integer Name='A'><pValue>B</pValue></Integer>"
                                               "<Integer Name='B'><pValue>A</pValue></Integer>"),
                                      port);
  CIntegerPtr a = map._GetNode("A");
  EXPECT_EQ(ExceptionKind([&] { a->GetAccessMode(); }), "LogicalErrorException");
  EXPECT_EQ(ExceptionKind([&] { a->GetValue(); }), "LogicalErrorException");
}

TEST(NodeMapRefTest, UnloadedReferenceAndPorts) {
  // A reference with no description loaded throws on lookup instead of returning null.
  CNodeMapRef empty;
  try {
    empty._GetNode("Width");
    FAIL();
  } catch (const GenICam::AccessException& e) {
    EXPECT_STREQ(e.GetDescription(), "Feature not present (reference not valid)");
  }

  MemoryPort port;
  CNodeMapRef map;
  map._LoadXMLFromString(Describe(IntRegXml("Value", 0x10) +
                                  "<Port Name='ChunkPort'><ChunkID>1234</ChunkID></Port>"
                                  "<IntReg Name='ChunkValue'><Address>0</Address><Length>4</Length>"
                                  "<AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>"
                                  "<Port Name='EventPort'><EventID>9001</EventID></Port>"
                                  "<IntReg Name='EventValue'><Address>0</Address><Length>4</Length>"
                                  "<AccessMode>RO</AccessMode><pPort>EventPort</pPort></IntReg>")
                             .c_str());
  CIntegerPtr value = map._GetNode("Value");
  // Value stays NA and unreadable until a port is connected under its pPort name; _Connect reports
  // false for a name with no port and true once Device is connected.
  EXPECT_EQ(value->GetAccessMode(), NA) << "no port connected yet";
  EXPECT_EQ(ExceptionKind([&] { value->GetValue(); }), "AccessException");
  EXPECT_FALSE(map._Connect(&port, "Missing"));
  EXPECT_TRUE(map._Connect(&port, "Device"));
  EXPECT_EQ(value->GetValue(), 0);
  // Chunk and event ports without attached data fail cleanly, through their features and
  // through the port itself; attached data is read.
  uint8_t buffer[4];
  // Chunk and event ports start without data, so their features are refused.
  for (const char* name : {"ChunkValue", "EventValue"})
    EXPECT_EQ(ExceptionKind([&] { CIntegerPtr(map._GetNode(name))->GetValue(); }),
              "AccessException")
        << name;
  try {
    CPortPtr(map._GetNode("EventPort"))->Read(buffer, 0, 4);
    FAIL();
  } catch (const GenICam::AccessException& e) {
    EXPECT_STREQ(e.GetDescription(), "Event port 'EventPort' has no event data attached");
  }
  MemoryPort chunkData;
  // ChunkValue names no Endianess and reads 77 from bytes written little-endian, so its byte order
  // defaults to little-endian.
  chunkData.Put32LittleEndian(0, 77);
  // Attaching data to the chunk port goes through the same _Connect, by port name.
  EXPECT_TRUE(map._Connect(&chunkData, "ChunkPort"));
  EXPECT_EQ(CIntegerPtr(map._GetNode("ChunkValue"))->GetValue(), 77);

  CNodeMapRef copy = map;  // copies share the map
  EXPECT_EQ(copy._GetNode("Value"), map._GetNode("Value"));
}

}  // namespace
