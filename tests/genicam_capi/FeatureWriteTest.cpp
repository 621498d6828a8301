// Typed feature writes: each type written and verified in the camera's registers, the order of
// the checks, read-only and write-only features, values the engine refuses, failed register
// writes, and the exact trace records of writes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "capi/ApiTrace.h"

namespace {

using capi_test::ControlledCamera;
using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// Copies the register's 32 raw bits into a float with memcpy, so the Gain check compares the value
// the camera holds and not an integer conversion of it.
float FloatOf(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Each typed write is checked in the register it lands in: Width at 0x1000, Gain at 0x1004,
// Enabled at 0x1008, UserName's bytes from 0x1010 and the write-only Key at 0x1020.
TEST(FeatureWrites, EachTypeReachesTheCameraAndReadsBack) {
  ControlledCamera c;
  EXPECT_EQ(Vgc_setIntegerValue(c.camera, "Width", 1024), 0);
  EXPECT_EQ(c.Register(0x1000), 1024u);
  EXPECT_EQ(Vgc_setFloatValue(c.camera, "Gain", 1.5), 0);
  EXPECT_EQ(FloatOf(c.Register(0x1004)), 1.5f);
  EXPECT_EQ(Vgc_setBooleanValue(c.camera, "Enabled", 2), 0);  // any non-zero value is true
  // The boolean register holds 1 after a write of 2, so a true value is always stored as 1.
  EXPECT_EQ(c.Register(0x1008), 1u);
  EXPECT_EQ(Vgc_setBooleanValue(c.camera, "Enabled", 0), 0);
  EXPECT_EQ(c.Register(0x1008), 0u);
  EXPECT_EQ(Vgc_setStringValue(c.camera, "UserName", "left"), 0);
  // Five bytes are read so that the check also covers the zero written after the four letters of
  // "left".
  const std::vector<uint8_t> bytes = c.fixture.controller->PeekMemory(0, 0x1010, 5);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("left\0", 5));
  EXPECT_EQ(Vgc_setIntegerValue(c.camera, "Key", 7), 0);  // write only
  EXPECT_EQ(c.Register(0x1020), 7u);

  // Invalidate comes before each read back, so the value read is taken after that step and not
  // straight after the write.
  c.Invalidate();
  int64_t width = 0;
  EXPECT_EQ(Vgc_getIntegerValue(c.camera, "Width", &width), 0);
  EXPECT_EQ(width, 1024);
  const char* name = nullptr;
  EXPECT_EQ(Vgc_setStringValue(c.camera, "UserName", ""), 0);  // an empty text is written
  c.Invalidate();
  EXPECT_EQ(Vgc_getStringValue(c.camera, "UserName", &name), 0);
  EXPECT_STREQ(name, "");
}

// Each refused write answers its code, and where the case names a message, leaves a record of it
// at the level RefusalLevel gives for that message.
TEST(FeatureWrites, RefusalsComeAsCodesAndLeaveTheFeature) {
  LibraryRecords records;
  ControlledCamera c;
  DoubleBoard unconnected;
  VgcCameraHandle* bare = unconnected.AddCamera(0);
  struct Case {
    const char* description;
    std::function<int32_t()> write;
    int32_t status;
    const char* message;  // empty: checked elsewhere
  };
  // The cases show the order of the checks: a null or empty name answers -1102 even with a null
  // camera, and a negative integer answers -1991 before the camera is checked; then the handle
  // (-1000), the connection (-1100), the feature's name and type (-1102), read-only access (-1105)
  // and finally values the engine refuses (-1198).
  const Case cases[] = {
      {"null camera, null name", [] { return Vgc_setIntegerValue(nullptr, nullptr, 5); }, -1102,
       "Invalid feature name"},
      {"null camera, empty name", [] { return Vgc_setFloatValue(nullptr, "", 1); }, -1102,
       "Invalid feature name"},
      {"null camera, negative integer", [] { return Vgc_setIntegerValue(nullptr, "Width", -1); },
       -1991, "Invalid value "},
      {"null text", [&] { return Vgc_setStringValue(c.camera, "UserName", nullptr); }, -1991,
       "Invalid value"},
      {"null camera", [] { return Vgc_setBooleanValue(nullptr, "Enabled", 1); }, -1000,
       "Invalid camera handle"},
      {"not connected", [&] { return Vgc_setIntegerValue(bare, "Width", 32); }, -1100,
       "Failed to get camera node map"},
      {"float through the integer write", [&] { return Vgc_setIntegerValue(c.camera, "Gain", 3); },
       -1102, "Failed to get feature Gain: it is a float feature, asked for as an integer"},
      {"unknown feature", [&] { return Vgc_setBooleanValue(c.camera, "Nothing", 1); }, -1102,
       "Failed to get feature Nothing"
       ": the camera's description has no feature of that name"},
      {"read-only integer", [&] { return Vgc_setIntegerValue(c.camera, "Serial", 3); }, -1105,
       "Feature Serial is read only"},
      {"read-only string", [&] { return Vgc_setStringValue(c.camera, "Model", "x"); }, -1105,
       "Feature Model is read only"},
      {"above the maximum", [&] { return Vgc_setIntegerValue(c.camera, "Width", 8192); }, -1198,
       ""},
      {"off the increment", [&] { return Vgc_setIntegerValue(c.camera, "Width", 100); }, -1198, ""},
      {"text longer than the register",
       [&] { return Vgc_setStringValue(c.camera, "UserName", "seventeen-letters"); }, -1198, ""},
  };
  // Records are cleared for each case, so HasMessage sees only the records of that case's write.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.description);
    records.Clear();
    EXPECT_EQ(k.write(), k.status);
    // An empty message marks a refusal whose record is not checked here.
    if (k.message[0] != '\0') {
      EXPECT_TRUE(records.HasMessage(k.message, LibraryRecords::RefusalLevel(k.message)));
    }
  }
  // Width still reads 640 after the refused writes of 8192 and 100, and the register at 0x1024
  // still reads 0, so no refusal reached the camera.
  EXPECT_EQ(c.Register(0x1000), 640u);
  EXPECT_EQ(c.Register(0x1024), 0u);
}

// WriteRegister and WriteMemory both fail with -71, whichever of the two the write goes through;
// the call answers -1999 and leaves a level-5 record that joins the feature name with the
// description of -71.
TEST(FeatureWrites, FailedRegisterWriteIsAnExceptionCode) {
  LibraryRecords records;
  ControlledCamera c;
  c.fixture.controller->FailOperation("WriteRegister", -71);
  c.fixture.controller->FailOperation("WriteMemory", -71);
  EXPECT_EQ(Vgc_setIntegerValue(c.camera, "Width", 32), -1999);
  EXPECT_TRUE(records.HasMessage(
      std::string("Exception while setting feature Width: ") + Vgc_getErrorDescription(-71), 5));
}

// The trace shows each argument as the caller passed it: a boolean of 2 stays 2, 1000000 is
// printed 1e+06, and null pointers show as "(null)" or as sixteen zeros for the handle.
TEST(FeatureWrites, TraceRecordsShowTheValueAsPassed) {
  using namespace vexa::genicam::capi;
  LibraryRecords records;
  ControlledCamera c;
  // FormatPointer builds the same handle text the trace record holds, so the expected line matches
  // it exactly.
  const std::string cam = ",handle=(struct VgcCameraHandle *)" + FormatPointer(c.camera);
  const std::string none = ",handle=(struct VgcCameraHandle *)0000000000000000";

  Vgc_setBooleanValue(c.camera, "Enabled", 2);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("FeatureWrites.cpp", "Vgc_setBooleanValue", cam,
                                     "Feature: Enabled; Value: 2", ",return=0", ""));
  records.Clear();
  Vgc_setFloatValue(c.camera, "Gain", 1000000);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("FeatureWrites.cpp", "Vgc_setFloatValue", cam,
                                     "Feature: Gain; Value: 1e+06", ",return=0", ""));
  records.Clear();
  Vgc_setIntegerValue(nullptr, "Width", -3);
  EXPECT_EQ(records.Texts(), capi_test::ExpectedTrace("FeatureWrites.cpp", "Vgc_setIntegerValue",
                                                      none, "Feature: Width; Value: -3",
                                                      ",return=-1991", "Invalid value "));
  records.Clear();
  Vgc_setStringValue(c.camera, nullptr, nullptr);
  EXPECT_EQ(records.Texts(), capi_test::ExpectedTrace("FeatureWrites.cpp", "Vgc_setStringValue",
                                                      cam, "Feature: (null); Value: (null)",
                                                      ",return=-1102", "Invalid feature name"));
}

}  // namespace
