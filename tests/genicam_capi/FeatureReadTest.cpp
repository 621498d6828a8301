// Typed feature reads: values of each type, the order of the checks, write-only and unavailable
// features, failed register reads, and the camera's string store.
#include <gtest/gtest.h>

#include <GenApi/GenApi.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CapiFixture.h"
#include "model/CTransportLayer.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// Copies the float's bytes into an integer with memcpy, the defined way to take an object's bits.
// For example, 2.5f becomes the 32-bit pattern the Gain register holds.
uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A camera on port 0 connected to the feature description.
struct ConnectedCamera {
  // Registers and the label are poked before the description is loaded, so the first reads find
  // them. SetLabel's invalidation is skipped here because no node map exists yet. The camera is
  // marked connected only after the load.
  ConnectedCamera() {
    camera = fixture.AddCamera(0);
    fixture.controller->PokeRegister(0, 0x1000, 640);
    fixture.controller->PokeRegister(0, 0x1004, FloatBits(2.5f));
    fixture.controller->PokeRegister(0, 0x1008, 1);
    SetLabel("cam-A");
    std::string xml = capi_test::FeatureDescription();
    vexa::genicam::LoadCameraXmlIntoGenApi(&xml[0], &fixture.board->Controls(), camera);
    camera->SetGenICamConnected(true);
  }
  // Writes the label zero-padded to 16 bytes at 0x1010. "cam-A" fills 5 bytes, followed by 11
  // zeros. It then invalidates the node map so the next read fetches the new bytes.
  void SetLabel(const std::string& label) {
    char bytes[16] = {};
    std::memcpy(bytes, label.data(), label.size());
    fixture.controller->PokeMemory(0, 0x1010, bytes, sizeof bytes);
    if (camera->GetNodeMap() != nullptr) camera->GetNodeMap()->_InvalidateNodes();
  }
  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
};

// Each typed read returns the poked value. Changing Enabled to 0 shows only after invalidation.
TEST(FeatureReads, EachTypeReadsItsValue) {
  ConnectedCamera c;
  int64_t width = 0;
  EXPECT_EQ(Vgc_getIntegerValue(c.camera, "Width", &width), 0);
  EXPECT_EQ(width, 640);
  double gain = 0;
  EXPECT_EQ(Vgc_getFloatValue(c.camera, "Gain", &gain), 0);
  EXPECT_DOUBLE_EQ(gain, 2.5);
  uint32_t enabled = 7;
  EXPECT_EQ(Vgc_getBooleanValue(c.camera, "Enabled", &enabled), 0);
  EXPECT_EQ(enabled, 1u);
  c.fixture.controller->PokeRegister(0, 0x1008, 0);
  c.camera->GetNodeMap()->_InvalidateNodes();
  EXPECT_EQ(Vgc_getBooleanValue(c.camera, "Enabled", &enabled), 0);
  EXPECT_EQ(enabled, 0u);
  const char* label = nullptr;
  EXPECT_EQ(Vgc_getStringValue(c.camera, "Label", &label), 0);
  EXPECT_STREQ(label, "cam-A");
}

// The integer read checks the name first (null or empty gives -1102 even with no camera), then the
// output pointer (-1991), then the camera (-1000). After that come the node map, the feature's
// existence and type, and access. The string read checks the camera first, and answers Secret with
// -1102 rather than -1104.
TEST(FeatureReads, ChecksRunInTheirOrder) {
  LibraryRecords records;
  ConnectedCamera c;
  DoubleBoard unconnected;
  VgcCameraHandle* bare = unconnected.AddCamera(0);
  int64_t value = 42;
  const char* text = "untouched";

  struct Case {
    VgcCameraHandle* camera;
    const char* name;
    bool withOutput;
    int32_t integerStatus;
    int32_t stringStatus;
    const char* message;  // of the integer read
  };
  const Case cases[] = {
      {nullptr, nullptr, false, -1102, -1000, "Invalid feature name"},
      {nullptr, "", true, -1102, -1000, "Invalid feature name"},
      {nullptr, "Width", false, -1991, -1000, "Invalid value pointer"},
      {nullptr, "Width", true, -1000, -1000, "Invalid camera handle"},
      {c.camera, "", true, -1102, -1102, "Invalid feature name"},
      {c.camera, "Width", false, -1991, -1991, "Invalid value pointer"},
      {bare, "Width", true, -1100, -1100, "Failed to get camera node map"},
      {c.camera, "Missing", true, -1102, -1102,
       "Failed to get feature Missing"
       ": the camera's description has no feature of that name"},
      {c.camera, "Gain", true, -1102, -1102,
       "Failed to get feature Gain: it is a float feature, asked for as an integer"},
      {c.camera, "Secret", true, -1104, -1102, "Feature Secret is write only"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name != nullptr ? k.name : "(null)"));
    records.Clear();
    EXPECT_EQ(Vgc_getIntegerValue(k.camera, k.name, k.withOutput ? &value : nullptr),
              k.integerStatus);
    EXPECT_TRUE(records.HasMessage(k.message, LibraryRecords::RefusalLevel(k.message)));
    EXPECT_EQ(Vgc_getStringValue(k.camera, k.name, k.withOutput ? &text : nullptr), k.stringStatus);
  }
  // No refusal writes an output.
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(text, "untouched");
}

// An unavailable feature yields -1198. A failed register read turns into -1999, with a message
// carrying the controller's error description. Neither case writes an output.
TEST(FeatureReads, EngineRefusalAndFailedRegisterReadsBecomeCodes) {
  LibraryRecords records;
  ConnectedCamera c;
  int64_t value = 42;
  // An unavailable feature: the engine's own exception.
  EXPECT_EQ(Vgc_getIntegerValue(c.camera, "Hidden", &value), -1198);

  // Both the Width and the Label reads fail once ReadMemoryRaw fails, so both reach the controller
  // through it.
  c.fixture.controller->FailOperation("ReadMemoryRaw", -71);
  records.Clear();
  EXPECT_EQ(Vgc_getIntegerValue(c.camera, "Width", &value), -1999);
  EXPECT_TRUE(records.HasMessage(
      std::string("Exception while getting feature Width: ") + Vgc_getErrorDescription(-71), 5));
  const char* text = "untouched";
  EXPECT_EQ(Vgc_getStringValue(c.camera, "Label", &text), -1999);
  EXPECT_TRUE(records.HasMessage(
      std::string("Exception while getting string value: ") + Vgc_getErrorDescription(-71), 5));
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(text, "untouched");
}

// The same text read twice gives the same pointer. After the label becomes empty, the old pointer
// must still read "cam-A", so a changed value does not overwrite a text already handed out.
TEST(FeatureReads, StringTextsStayWhereTheyWereHandedOut) {
  ConnectedCamera c;
  const char* first = nullptr;
  const char* again = nullptr;
  ASSERT_EQ(Vgc_getStringValue(c.camera, "Label", &first), 0);
  ASSERT_EQ(Vgc_getStringValue(c.camera, "Label", &again), 0);
  EXPECT_EQ(first, again);
  c.SetLabel("");
  const char* empty = nullptr;
  ASSERT_EQ(Vgc_getStringValue(c.camera, "Label", &empty), 0);
  EXPECT_STREQ(empty, "");
  EXPECT_STREQ(first, "cam-A");
}

// Four threads read Label 50 times each and must all end with the same pointer. A failed read
// leaves nullptr, which EXPECT_STREQ rejects.
TEST(FeatureReads, StringReadsFromSeveralThreadsShareTheStore) {
  ConnectedCamera c;
  std::vector<std::thread> readers;
  std::vector<const char*> seen(4, nullptr);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const char* text = nullptr;
        if (Vgc_getStringValue(c.camera, "Label", &text) == 0) seen[t] = text;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  for (const char* text : seen) {
    EXPECT_EQ(text, seen[0]);
    EXPECT_STREQ(text, "cam-A");
  }
}

}  // namespace
