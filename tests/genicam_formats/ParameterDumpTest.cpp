#include "formats/ParameterDump.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ToolRunner.h"

namespace {

using vexa::genicam::LoadParameterDump;
using vexa::genicam::SaveParameterDump;

// The answer count of a node map without a port: its features are constants.
std::uint64_t NoAnswers() {
  return 0;
}

// Register addresses of files/dump_camera.xml.
constexpr int64_t kVendorName = 0x0;
constexpr int64_t kUserId = 0x20;
constexpr int64_t kWidth = 0x100;
constexpr int64_t kPixelFormat = 0x104;
constexpr int64_t kReverseX = 0x108;
constexpr int64_t kHeightMax = 0x10C;
constexpr int64_t kSel = 0x110;
constexpr int64_t kLutSelector = 0x114;
constexpr int64_t kAcquisitionStart = 0x118;
constexpr int64_t kTapSel = 0x11C;  // a selector whose increment is 0
constexpr int64_t kTapOffset = 0x120;
constexpr int64_t kGain = 0x200;  // three doubles, one per Sel value
constexpr int64_t kLut = 0x300;   // two words, one per LutSelector entry
constexpr uint32_t kMono8 = 17301505;
constexpr uint32_t kMono16 = 17825799;

// A simulated camera: its register memory behind a GenICam port.
class CameraMemory : public GenApi::IPort {
 public:
  CameraMemory() : bytes_(0x1000, 0) {}

  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    const uint64_t read = reads++;
    if (read >= failsFrom) {
      if (failuresAnswered && read != unansweredRead) ++heard;
      throw std::runtime_error("the read failed at the port");
    }
    std::memcpy(buffer, bytes_.data() + address, static_cast<size_t>(length));
    ++answers;
    ++heard;
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    std::memcpy(bytes_.data() + address, buffer, static_cast<size_t>(length));
    ++answers;
    ++heard;
  }

  void Put32(int64_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[address + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
  uint32_t Get32(int64_t address) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[address + i];
    return value;
  }
  void PutDouble(int64_t address, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes_[address + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  }
  void PutText(int64_t address, const std::string& text) {
    std::memcpy(bytes_.data() + address, text.c_str(), text.size() + 1);
  }

  uint64_t answers = 0;  // reads and writes whose value the camera gave
  uint64_t heard = 0;    // answers of any kind, refusals among them
  uint64_t reads = 0;
  // The reads from this one on fail at the port: refused (an answer) or unanswered; where they
  // are refused, the one numbered unansweredRead goes unanswered.
  uint64_t failsFrom = UINT64_MAX;
  bool failuresAnswered = false;
  uint64_t unansweredRead = UINT64_MAX;

 private:
  std::vector<uint8_t> bytes_;
};

// A node map over files/dump_camera.xml and a camera memory of its own.
struct Camera {
  Camera() {
    const std::string file = std::string(std::getenv("VEXA_SOURCE_DIR")) +
                             "/tests/genicam_formats/files/dump_camera.xml";
    nodeMap._LoadXMLFromString(vexa::test::ReadFile(file));
    EXPECT_TRUE(nodeMap._Connect(&memory, "Device"));
    memory.PutText(kVendorName, "Vexa Sim");
    memory.Put32(kHeightMax, 2048);
    memory.Put32(kPixelFormat, kMono8);
  }
  GenApi::INodeMap* map() { return nodeMap._Ptr(); }

  std::string Save() {
    std::ostringstream out;
    EXPECT_TRUE(
        SaveParameterDump(out, map(), {[this] { return memory.answers; }, nullptr, nullptr}));
    return out.str();
  }

  // Loads text and returns what the callback saw, as "name:0|1" entries.
  std::string Load(const std::string& text, bool stopOnFailure, bool* result = nullptr) {
    std::istringstream in(text);
    std::string seen;
    const bool ok = LoadParameterDump(
        in, map(), stopOnFailure, &seen, [](void* context, const char* name, bool success) {
          *static_cast<std::string*>(context) += std::string(name) + (success ? ":1 " : ":0 ");
        });
    if (result != nullptr) *result = ok;
    return seen;
  }

  CameraMemory memory;
  GenApi::CNodeMapRef nodeMap;
};

void SetUpValues(Camera& camera) {
  camera.memory.PutText(kUserId, "cam one");
  camera.memory.Put32(kWidth, 1024);
  camera.memory.Put32(kPixelFormat, kMono16);
  camera.memory.Put32(kReverseX, 1);
  camera.memory.Put32(kSel, 1);
  camera.memory.PutDouble(kGain, 1.5);
  camera.memory.PutDouble(kGain + 8, 12345.678);
  camera.memory.PutDouble(kGain + 16, 1e6);
  camera.memory.Put32(kLut, 10);
  camera.memory.Put32(kLut + 4, 20);
  camera.memory.Put32(kTapSel, 2);
  camera.memory.Put32(kTapOffset, 7);
}

const std::string kExpectedDump =
    "# --- GenICam parameter dump\r\n"
    "\r\n"
    "# DeviceVendorName=\"Vexa Sim\"\r\n"
    "DeviceUserID=\"cam one\"\r\n"
    "Width=1024\r\n"
    "PixelFormat=Mono16\r\n"
    "ReverseX=1\r\n"
    "# HeightMax=2048\r\n"
    "Sel=0\r\nGain=1.5\r\n"
    "Sel=1\r\nGain=12345.7\r\n"
    "Sel=2\r\nGain=1e+06\r\n"
    "LutSelector=Red\r\nLutValue=10\r\n"
    "LutSelector=Blue\r\nLutValue=20\r\n"
    "# AcquisitionStart=1\r\n"
    "# LutData: not supported\r\n"
    "TapSel=2\r\nTapOffset=7\r\n";

TEST(ParameterDump, SaveWritesEveryFeatureWithSelectorGroupsAndRestoresSelectors) {
  Camera camera;
  SetUpValues(camera);
  EXPECT_EQ(camera.Save(), kExpectedDump);
  EXPECT_EQ(camera.memory.Get32(kSel), 1u);
  EXPECT_EQ(camera.memory.Get32(kLutSelector), 0u);
}

TEST(ParameterDump, SavedFileLoadsIntoAFreshCameraWithTheSameValues) {
  Camera original;
  SetUpValues(original);
  const std::string dump = original.Save();

  Camera fresh;
  bool ok = false;
  const std::string seen = fresh.Load(dump, true, &ok);
  EXPECT_TRUE(ok) << seen;
  EXPECT_EQ(seen.find(":0"), std::string::npos) << seen;
  fresh.memory.Put32(kSel, 1);  // the selector's own last line set it to 2
  EXPECT_EQ(fresh.Save(), kExpectedDump);
  EXPECT_EQ(fresh.memory.Get32(kAcquisitionStart), 0u) << "commands are never executed by a load";
}

TEST(ParameterDump, LineRules) {
  struct Case {
    const char* line;
    const char* seen;  // what the callback reports
  } cases[] = {
      {"Width = 640 \r", "Width:1 "},
      {"  #Width=5", "#Width:0 "},
      {"# Width=5", ""},
      {"Width", ""},
      {"", ""},
      {"Width=abc", "Width:0 "},
      {"DeviceUserID=no quotes", "DeviceUserID:0 "},
      {"DeviceUserID=\"x", "DeviceUserID:0 "},
      {"PixelFormat=mono8", "PixelFormat:0 "},
      {"PixelFormat=Mono8", "PixelFormat:1 "},
      {"ReverseX=0", "ReverseX:1 "},
      {"HeightMax=5", "HeightMax:0 "},
      {"LutData=1", "LutData:0 "},
      {"Gain=2.25", "Gain:1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Camera camera;
    EXPECT_EQ(camera.Load(c.line, false), c.seen);
  }
  Camera camera;
  camera.Load("Width=640\nPixelFormat=Mono8\nReverseX=1\nDeviceUserID=\"a b\"", false);
  EXPECT_EQ(camera.memory.Get32(kWidth), 640u);
  EXPECT_EQ(camera.memory.Get32(kPixelFormat), kMono8);
  EXPECT_EQ(camera.memory.Get32(kReverseX), 1u) << "a last line without line feed is applied";
  std::istringstream empty;
  EXPECT_FALSE(LoadParameterDump(empty, nullptr, false, nullptr, nullptr));
  std::ostringstream out;
  EXPECT_FALSE(SaveParameterDump(out, nullptr, {NoAnswers, nullptr, nullptr}));
}

TEST(ParameterDump, StopOnFailureEndsAtTheFirstFailingLine) {
  const std::string text = "Width=2048\r\nNoSuchFeature=1\r\nReverseX=1\r\n";
  Camera stopping;
  bool ok = true;
  EXPECT_EQ(stopping.Load(text, true, &ok), "Width:1 NoSuchFeature:0 ");
  EXPECT_FALSE(ok);
  EXPECT_EQ(stopping.memory.Get32(kWidth), 2048u);
  EXPECT_EQ(stopping.memory.Get32(kReverseX), 0u);

  Camera going;
  EXPECT_EQ(going.Load(text, false, &ok), "Width:1 NoSuchFeature:0 ReverseX:1 ");
  EXPECT_TRUE(ok);
  EXPECT_EQ(going.memory.Get32(kReverseX), 1u);
}

TEST(ParameterDump, StringWithLineBreakStaysOutOfTheFeatureLines) {
  Camera camera;
  camera.memory.PutText(kUserId, "x\nWidth=7");
  camera.memory.Put32(kWidth, 100);
  const std::string dump = camera.Save();
  EXPECT_NE(dump.find("# DeviceUserID: value holds a line break, not saved\r\n"),
            std::string::npos);
  EXPECT_EQ(dump.find("Width=7"), std::string::npos);
  Camera fresh;
  fresh.Load(dump, true);
  EXPECT_EQ(fresh.memory.Get32(kWidth), 100u);
}

// A camera that gave no value before its reads fail at the port, unanswered: the probe tells
// whether it still answers. Where it does, every feature is asked and the dump is made, each
// failed feature a comment; where it does not, the dump ends at the first failed feature, the probe
// asked once.
TEST(ParameterDump, ACameraThatAnsweredNothingIsToldByTheProbe) {
  for (const bool answering : {true, false}) {
    SCOPED_TRACE(answering ? "the probe answered" : "the probe unanswered");
    Camera camera;
    camera.memory.failsFrom = 0;
    int asked = 0;
    std::ostringstream out;
    EXPECT_EQ(answering, SaveParameterDump(out, camera.map(),
                                           {[&camera] { return camera.memory.answers; },
                                            [&camera] { return camera.memory.heard; },
                                            [&asked, answering] {
                                              ++asked;
                                              return answering;
                                            }}));
    if (answering) {
      EXPECT_LT(1, asked);
      EXPECT_NE(std::string::npos, out.str().find("# Width: genicam exception")) << out.str();
    } else {
      EXPECT_EQ(1, asked);
      EXPECT_EQ(std::string::npos, out.str().find("Width")) << out.str();
    }
  }
}

// Reads that fail at the port from the first or the second on: where the camera answered them (a
// refusal), it answers, and the dump is made without a probe, the failed features comments (also
// where one went unanswered and the value read before, read again, was refused); where it did not,
// it answers nothing (from the start: the probe, unanswered, says so) or stopped (the value read
// before, read again, is not answered either), and the dump ends.
TEST(ParameterDump, OnlyAFailureTheCameraDidNotAnswerIsSilence) {
  const struct {
    const char* what;
    uint64_t failsFrom;
    bool answered;
    uint64_t unansweredRead;
    bool dumped;
    int probes;
  } cases[] = {
      {"every read refused", 0, true, UINT64_MAX, true, 0},
      {"the reads after the first refused", 1, true, UINT64_MAX, true, 0},
      {"one unanswered, the value read again refused", 1, true, 1, true, 0},
      {"silent from the start", 0, false, UINT64_MAX, false, 1},
      {"silent after the first read", 1, false, UINT64_MAX, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Camera camera;
    camera.memory.failsFrom = c.failsFrom;
    camera.memory.failuresAnswered = c.answered;
    camera.memory.unansweredRead = c.unansweredRead;
    int probes = 0;
    std::ostringstream out;
    EXPECT_EQ(c.dumped, SaveParameterDump(out, camera.map(),
                                          {[&camera] { return camera.memory.answers; },
                                           [&camera] { return camera.memory.heard; },
                                           [&probes] {
                                             ++probes;
                                             return false;
                                           }}));
    EXPECT_EQ(c.probes, probes);
    if (c.dumped) {
      EXPECT_NE(std::string::npos, out.str().find("# Width: genicam exception")) << out.str();
      EXPECT_NE(std::string::npos, out.str().find("# ReverseX: genicam exception")) << out.str();
    }
  }
}

}  // namespace

// A camera description whose feature tree loops back on itself: a category listed inside
// itself, and a selector that selects itself.
TEST(ParameterDump, CyclicDescriptionIsWalkedOnce) {
  const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Loop" VendorName="Vexa" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Loop</pFeature></Category>
  <Category Name="Loop" NameSpace="Custom">
    <pFeature>Loop</pFeature><pFeature>Root</pFeature><pFeature>Mode</pFeature>
  </Category>
  <Integer Name="Mode" NameSpace="Custom">
    <pSelected>Mode</pSelected><Value>1</Value><Min>0</Min><Max>1</Max><Inc>1</Inc>
  </Integer>
</RegisterDescription>
)";
  GenApi::CNodeMapRef nodeMap;
  nodeMap._LoadXMLFromString(xml.c_str());
  std::ostringstream out;
  EXPECT_TRUE(SaveParameterDump(out, nodeMap._Ptr(), {NoAnswers, nullptr, nullptr}));
  EXPECT_EQ(out.str(), "# --- GenICam parameter dump\r\n\r\nMode=0\r\nMode=1\r\n");
}

// A selector whose range is wider than the largest 64-bit integer is walked step by step to its
// end (the distance to the maximum does not fit a signed 64-bit number).
TEST(ParameterDump, SelectorRangeWiderThanTheLargestInt64IsWalkedWhole) {
  const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Wide" VendorName="Vexa" ToolTip="" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>Mode</pFeature></Category>
  <Integer Name="Mode" NameSpace="Custom">
    <pSelected>Level</pSelected><Value>0</Value>
    <Min>-9223372036854775808</Min><Max>9223372036854775807</Max><Inc>4611686018427387904</Inc>
  </Integer>
  <Integer Name="Level" NameSpace="Custom"><Value>5</Value></Integer>
</RegisterDescription>
)";
  GenApi::CNodeMapRef nodeMap;
  nodeMap._LoadXMLFromString(xml.c_str());
  std::ostringstream out;
  EXPECT_TRUE(SaveParameterDump(out, nodeMap._Ptr(), {NoAnswers, nullptr, nullptr}));
  EXPECT_EQ(out.str(),
            "# --- GenICam parameter dump\r\n\r\n"
            "Mode=-9223372036854775808\r\nLevel=5\r\n"
            "Mode=-4611686018427387904\r\nLevel=5\r\n"
            "Mode=0\r\nLevel=5\r\n"
            "Mode=4611686018427387904\r\nLevel=5\r\n");
}
