// The link-controller interface: its operations in order, the defaults a controller inherits,
// the port-mapping arithmetic and the connection trace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iomanip>
#include <regex>
#include <sstream>
#include <thread>

#include "DiscoveryInfo.h"
#include "model/FirmwareControllerBase.h"

namespace {

using vexa::genicam::DiscoveryInfo;
using vexa::genicam::FirmwareControllerBase;

// A controller that implements only the seven operations without a default, and counts power
// switches (answering `powerStatus`). Power switches take a mask of its ports, which are four.
class MinimalController : public FirmwareControllerBase {
 public:
  // The base takes three pointers and gets none here; GetLogger must still answer non-null, as
  // DefaultsAreAnswersNotErrors checks.
  MinimalController() : FirmwareControllerBase(nullptr, nullptr, nullptr) {}
  // The seven required operations succeed without doing anything, so every other answer the tests
  // see comes from the base class.
  int WriteMemory(uint32_t, uint64_t, const void*, uint32_t, uint8_t, uint32_t) override {
    return 0;
  }
  int WriteMemoryRaw(uint32_t, uint64_t, const void*, uint32_t, uint8_t, uint32_t) override {
    return 0;
  }
  int WriteRegister(uint32_t, uint64_t, uint32_t, uint8_t, uint32_t, uint32_t) override {
    return 0;
  }
  int ReadMemory(uint32_t, uint64_t, void*, uint32_t, uint32_t) override { return 0; }
  int ReadMemoryRaw(uint32_t, uint64_t, void*, uint32_t, uint8_t, uint32_t) override { return 0; }
  DiscoveryInfo* GetDiscoveryInfo(bool) override { return nullptr; }
  int Discovery(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }

  // Each switch appends a word, so a test can compare the whole sequence at once: one off followed
  // by one on reads "off on ".
  int PowerOn(uint32_t) override {
    switches += "on ";
    return powerStatus;
  }
  int PowerOff(uint32_t) override {
    switches += "off ";
    return powerStatus;
  }
  std::string switches;
  // Every switch answers this status. Setting it non-zero stands for hardware that refuses, as -61
  // does in PowerControlAnswersWhatItDid.
  int powerStatus = 0;
};

// The power tests need ports to switch. The base reports 0 ports, and a mask that names none of a
// board's ports switches nothing.
class FourPortController : public MinimalController {
 public:
  uint32_t GetPortCount() override { return 4; }
};

// A controller that reports a fixed mapping.
class MappedController : public MinimalController {
 public:
  explicit MappedController(PortMapping mapping) : mapping_(mapping) {}
  // The base's Map* conversions read the mapping through this override, so each case's value alone
  // decides their answers.
  PortMapping GetPortMapping() override { return mapping_; }

 private:
  PortMapping mapping_;
};

// The vtable index of a virtual member (Itanium ABI: a pointer to a virtual member holds
// 1 + its byte offset in the vtable).
template <typename Member>
std::ptrdiff_t VtableIndex(Member member) {
  // On this ABI a pointer to a member function is two words. Only the first, which holds 1 + the
  // vtable byte offset, is copied. memcpy is used because a member pointer cannot be cast to an
  // integer.
  std::ptrdiff_t raw = 0;
  std::memcpy(&raw, &member, sizeof(raw));
  // On 64 bits, a byte offset of 16 gives raw 17 and index (17 - 1) / 8 = 2.
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(FirmwareControllerBase, OperationsKeepTheirSlotOrder) {
  using C = FirmwareControllerBase;
  // Slot 1, the destructor, takes two vtable entries on this ABI: later slots are one further.
  const std::ptrdiff_t order[] = {VtableIndex(&C::GetLogger),
                                  VtableIndex(&C::PostCreate),
                                  VtableIndex(&C::PowerOn),
                                  VtableIndex(&C::PowerOff),
                                  VtableIndex(&C::WriteMemory),
                                  VtableIndex(&C::WriteMemoryRaw),
                                  VtableIndex(&C::WriteRegister),
                                  VtableIndex(&C::ReadMemory),
                                  VtableIndex(&C::ReadMemoryRaw),
                                  VtableIndex(&C::GetDiscoveryInfo),
                                  VtableIndex(&C::LockLinks),
                                  VtableIndex(&C::SetLinkConfig),
                                  VtableIndex(&C::ResetControlCore),
                                  VtableIndex(&C::GetAppletExtensionId),
                                  VtableIndex(&C::GetAppletMasterId),
                                  VtableIndex(&C::SetPortMapping),
                                  VtableIndex(&C::GetPortMapping),
                                  VtableIndex(&C::GetStreamPacketSize),
                                  VtableIndex(&C::SetStreamPacketSize),
                                  VtableIndex(&C::GetControlPacketSizeMax),
                                  VtableIndex(&C::Discovery),
                                  VtableIndex(&C::ClearAckBuffer),
                                  VtableIndex(&C::ResetPortMapping),
                                  VtableIndex(&C::SetBoardProperty),
                                  VtableIndex(&C::GetBoardProperty),
                                  VtableIndex(&C::GetPortCount),
                                  VtableIndex(&C::IsReservedRegister),
                                  VtableIndex(&C::IsLinkSynchronized),
                                  VtableIndex(&C::ReadCameraInfo),
                                  VtableIndex(&C::SetLinkSpeed),
                                  VtableIndex(&C::SetControlCoreResetState),
                                  VtableIndex(&C::CameraAnswers)};
  EXPECT_EQ(order[0], 0);
  // Entry i must sit at index i + 2. For example, PostCreate (i = 1) sits at 3, after GetLogger at
  // 0 and the destructor's two entries at 1 and 2.
  for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i) {
    EXPECT_EQ(order[i], static_cast<std::ptrdiff_t>(i) + 2) << "operation " << i + 1;
  }
}

TEST(FirmwareControllerBase, DefaultsAreAnswersNotErrors) {
  MinimalController controller;
  // out starts at 77 and value at 1.5, numbers no default produces, so the later checks show
  // whether a default wrote them.
  uint32_t out = 77;
  double value = 1.5;
  uint32_t arg = 3;
  EXPECT_EQ(controller.LockLinks(0xF, 3125), 0);
  EXPECT_EQ(controller.SetLinkConfig(1, 3125, 1, nullptr), 0);
  EXPECT_EQ(controller.ResetControlCore(0xF), 0);
  EXPECT_EQ(controller.GetAppletExtensionId(0), -1);
  EXPECT_EQ(controller.GetAppletMasterId(0), -1);
  EXPECT_EQ(controller.SetPortMapping(0x7654321076543210ULL), -1);
  EXPECT_EQ(controller.ResetPortMapping(), -1);
  // All ones means every 4-bit entry reads 15, the free value that the conversions at the end of
  // this test rely on.
  EXPECT_EQ(controller.GetPortMapping(), ~0ULL);
  EXPECT_EQ(controller.GetStreamPacketSize(0, &out), 0);
  EXPECT_EQ(out, 0u);
  // out is reset to 77 so the next check proves that GetControlPacketSizeMax wrote 0 itself rather
  // than leaving the earlier 0.
  out = 77;
  EXPECT_EQ(controller.GetControlPacketSizeMax(0, &out), 0);
  EXPECT_EQ(out, 0u);
  // What a controller does not serve it says so: nothing is set, nothing is read.
  EXPECT_EQ(controller.SetStreamPacketSize(0, 1024), -1101);
  EXPECT_EQ(controller.SetBoardProperty(1, 0, 1), -1101);
  EXPECT_EQ(controller.GetBoardProperty(8, &value, 2, &arg), -1101);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(controller.GetPortCount(), 0u);
  EXPECT_FALSE(controller.IsReservedRegister(0x4010));
  EXPECT_TRUE(controller.IsLinkSynchronized(0));
  EXPECT_FALSE(controller.ReadCameraInfo(0));
  EXPECT_EQ(controller.SetLinkSpeed(0, 3125), -1998);
  EXPECT_EQ(controller.SetControlCoreResetState(0xF, 6), -1998);
  EXPECT_EQ(controller.CameraAnswers(0), 0u);
  EXPECT_NE(controller.GetLogger(), nullptr);

  // With every entry free, masks convert to 0 and ports to 15.
  EXPECT_EQ(controller.MapPhysicalMaskToApplet(0xF), 0u);
  EXPECT_EQ(controller.MapAppletPortToPhysical(2), 15u);
}

TEST(FirmwareControllerBase, PerPortSpeedsAreBounded) {
  MinimalController controller;
  for (uint32_t port = 0; port < 4; ++port) {
    // Before any setter runs, downlinks default to 0 and uplinks to 0xFFFFFFFF on each of the four
    // ports.
    EXPECT_EQ(controller.GetDownlinkSpeed(port), 0u);
    EXPECT_EQ(controller.GetUplinkSpeed(port), 0xFFFFFFFFu);
  }
  controller.SetDownlinkSpeed(3, 6250);
  // Port 4 is past the range: this setter is ignored, and both getters answer 0 for that port.
  controller.SetUplinkSpeed(4, 1);
  EXPECT_EQ(controller.GetDownlinkSpeed(3), 6250u);
  EXPECT_EQ(controller.GetDownlinkSpeed(4), 0u);
  EXPECT_EQ(controller.GetUplinkSpeed(4), 0u);
}

TEST(FirmwareControllerBase, PowerControlModes) {
  FourPortController controller;
  EXPECT_EQ(controller.PowerControl(0xF, 0), 0);
  EXPECT_EQ(controller.PowerControl(0xF, 1), 0);
  // Mode 3 switches nothing yet answers 0, so modes 0, 1 and 3 together log exactly one off and
  // one on.
  EXPECT_EQ(controller.PowerControl(0xF, 3), 0);
  EXPECT_EQ(controller.switches, "off on ");
  controller.switches.clear();
  const auto start = std::chrono::steady_clock::now();
  // Mode 2 is a cycle: off, then on, with at least a second between them.
  EXPECT_EQ(controller.PowerControl(0xF, 2), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(controller.switches, "off on ");
}

// Bits of ports the board lacks are ignored, and a mask that names none of its ports switches
// nothing; a switch the hardware refuses answers its code, and a refused off is not followed by
// the on.
TEST(FirmwareControllerBase, PowerControlAnswersWhatItDid) {
  FourPortController controller;
  for (const uint32_t mask : {0x10u, 0xF0u, 0x80000000u}) {
    for (const uint32_t mode : {0u, 1u, 2u}) {
      // None of these masks has a bit among ports 0 to 3. Every mode answers -1208 for them, and
      // the log stays empty.
      EXPECT_EQ(controller.PowerControl(mask, mode), -1208) << mask << " " << mode;
    }
  }
  EXPECT_EQ(controller.switches, "");
  // 0x1F and 0x80000001 each name port 0, so their bits beyond the four ports are dropped and the
  // switch goes ahead.
  EXPECT_EQ(controller.PowerControl(0x1F, 0), 0);
  EXPECT_EQ(controller.PowerControl(0x80000001u, 1), 0);
  EXPECT_EQ(controller.switches, "off on ");
  controller.switches.clear();
  controller.powerStatus = -61;
  // The refused off ends mode 2 before its on, so only "off " is logged. The plain on in the next
  // line adds "on ".
  EXPECT_EQ(controller.PowerControl(0x1, 2), -61);
  EXPECT_EQ(controller.PowerControl(0x1, 1), -61);
  EXPECT_EQ(controller.switches, "off on ");
}

TEST(PortMapping, EntriesAndConversions) {
  PortMapping mapping = ~0ULL;
  FirmwareControllerBase::SetPortMappingEntry(&mapping, 2, 0);
  // One entry writes two nibbles. Entry (2, 0) puts 2 in nibble 0 and 0 in nibble 10 (8 + 2).
  // Applet-port look-ups read the low eight nibbles, and physical-port look-ups read nibble 8 +
  // port.
  EXPECT_EQ(mapping, 0xFFFFF0FFFFFFFFF2ULL);
  const PortMapping before = mapping;
  // A port of 8 or more, on either side, and a null mapping are ignored, so the value stays as
  // before.
  FirmwareControllerBase::SetPortMappingEntry(&mapping, 8, 0);
  FirmwareControllerBase::SetPortMappingEntry(&mapping, 0, 8);
  FirmwareControllerBase::SetPortMappingEntry(nullptr, 0, 0);
  EXPECT_EQ(mapping, before);

  struct Case {
    PortMapping mapping;
    uint32_t physicalMask;
    uint32_t appletMask;
    uint32_t appletOfPhysical0;
  };
  PortMapping reversed = ~0ULL;
  for (uint32_t port = 0; port < 4; ++port) {
    FirmwareControllerBase::SetPortMappingEntry(&reversed, port, 3 - port);
  }
  PortMapping onlyPort1 = ~0ULL;
  // Entry (1, 2) sets nibble 2 to 1 and nibble 9 to 2. Applet port 2 thus maps to physical 1, and
  // physical 1 maps to applet 2. Physical 0, in nibble 8, stays free and reads 15.
  FirmwareControllerBase::SetPortMappingEntry(&onlyPort1, 1, 2);
  const Case cases[] = {
      {0x7654321076543210ULL, 0x0F, 0x0F, 0},
      {reversed, 0x0F, 0x0F, 3},
      {onlyPort1, 0x0F, 0x04, 15},
  };
  for (const Case& c : cases) {
    MappedController controller(c.mapping);
    EXPECT_EQ(controller.MapPhysicalMaskToApplet(c.physicalMask), c.appletMask);
    EXPECT_EQ(controller.MapPhysicalPortToApplet(0), c.appletOfPhysical0);
  }
  MappedController controller(onlyPort1);
  EXPECT_EQ(controller.MapAppletMaskToPhysical(0x04), 0x02u);
  EXPECT_EQ(controller.MapAppletPortToPhysical(2), 1u);
  // 9 mod 8 = 1, and nibble 9 holds 2.
  EXPECT_EQ(controller.MapPhysicalPortToApplet(9), 2u);  // port mod 8
}

TEST(FirmwareControllerBase, TraceLinesCarryElapsedTimeAndTag) {
  MinimalController controller;
  std::ostringstream out;
  controller.SetTraceStream(&out);
  // Having a stream is not enough: nothing is written until tracing is enabled.
  controller.TraceLine("not written");
  EXPECT_EQ(out.str(), "");

  controller.SetTraceEnabled(true);
  out.fill('*');  // the caller's fill is kept
  controller.TraceLine("[LinkConnect       ] Entered.");
  const std::string line = out.str();
  // The elapsed seconds fill a fixed-width field. The regex also requires under 0.1 s since the
  // reference point, and keeps the tag's padding intact.
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(\[  0\.0\d\ds\] \[LinkConnect {7}\] Entered\.\n)")))
      << line;
  EXPECT_EQ(line.find(']') + 1, std::string("[  0.000s]").size());
  // The tag and its trailing space make 21 characters, the offset that TraceSteps in CameraTest
  // skips to reach the step text.
  EXPECT_EQ(std::string("[LinkConnect       ]").size(), 20u);
  EXPECT_EQ(out.fill(), '*');

  controller.SetTraceEnabled(false);
  controller.TraceLine("dropped");
  // Disabling drops later lines but leaves what was already written in the stream.
  EXPECT_EQ(out.str(), line);
}

}  // namespace
