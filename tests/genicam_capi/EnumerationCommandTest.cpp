// Enumerations and commands: entries by value and by name, the texts handed out for entry
// names, refusals as codes, command execution and its done state, acquisition start and stop.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "capi/ApiTrace.h"

namespace {

using capi_test::ControlledCamera;
using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// Each entry is set by name, and the register must then hold the entry's value cut to 32 bits.
// Next, the node map is invalidated and both value and name are read back. This makes each read
// reach the register rather than a cached value.
TEST(Enumerations, EntriesByValueAndByName) {
  ControlledCamera c;
  struct Entry {
    const char* name;
    int64_t value;
  };
  for (const Entry& entry : {Entry{"Mono16", capi_test::kMono16}, Entry{"RGB8", 0x02180014},
                             Entry{"Mono8", capi_test::kMono8}}) {
    SCOPED_TRACE(entry.name);
    ASSERT_EQ(Vgc_setEnumerationValue(c.camera, "PixelFormat", entry.name), 0);
    // The register is 32 bits wide, so the 64-bit entry value is compared as uint32_t.
    EXPECT_EQ(c.Register(capi_test::kPixelFormatAddress), static_cast<uint32_t>(entry.value));
    // Without this call, the reads below could come from the node map's cache and prove nothing
    // about the register.
    c.Invalidate();
    int64_t value = 0;
    EXPECT_EQ(Vgc_getEnumerationValue(c.camera, "PixelFormat", &value), 0);
    EXPECT_EQ(value, entry.value);
    const char* name = nullptr;
    EXPECT_EQ(Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &name), 0);
    EXPECT_STREQ(name, entry.name);
  }
}

// Name texts handed out are shared: reading the same entry twice gives the same pointer, and a
// different entry gives a different pointer. Both texts stay readable after the camera is
// disconnected.
TEST(Enumerations, EntryNamesStayWhereTheyWereHandedOut) {
  ControlledCamera c;
  const char* first = nullptr;
  const char* again = nullptr;
  ASSERT_EQ(Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &first), 0);
  ASSERT_EQ(Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &again), 0);
  EXPECT_EQ(first, again);
  ASSERT_EQ(Vgc_setEnumerationValue(c.camera, "PixelFormat", "Mono16"), 0);
  const char* other = nullptr;
  ASSERT_EQ(Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &other), 0);
  EXPECT_NE(other, first);
  // Disconnecting drops the node map. The texts handed out before must still read "Mono8" and
  // "Mono16", so their store does not live in the node map.
  ASSERT_EQ(Vgc_disconnectCamera(c.camera), 0);
  EXPECT_STREQ(first, "Mono8");
  EXPECT_STREQ(other, "Mono16");
}

// Four threads read the enumeration name and the Model string 50 times each. Every thread must end
// with the same pointer for each text, so concurrent reads share one store entry per text.
TEST(Enumerations, EntryNamesAndStringsFromSeveralThreadsShareTheStore) {
  ControlledCamera c;
  std::vector<std::thread> readers;
  std::vector<const char*> names(4, nullptr);
  std::vector<const char*> models(4, nullptr);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const char* text = nullptr;
        // Only successful reads are kept. A thread whose reads all failed leaves nullptr, which
        // the EXPECT_STREQ below rejects.
        if (Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &text) == 0) names[t] = text;
        if (Vgc_getStringValue(c.camera, "Model", &text) == 0) models[t] = text;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(names[t], names[0]);
    EXPECT_STREQ(names[t], "Mono8");
    EXPECT_EQ(models[t], models[0]);
    EXPECT_STREQ(models[t], "model-7");
  }
}

// The table fixes the order of the checks for both reads. The value read checks the feature name
// before the camera ("all null" gives -1102), while the text read checks the camera first (-1000).
// After those come the output pointer, the node map, the feature's existence and type, and finally
// write-only access.
TEST(Enumerations, RefusalsComeAsCodesAndLeaveTheOutput) {
  LibraryRecords records;
  ControlledCamera c;
  DoubleBoard unconnected;
  VgcCameraHandle* bare = unconnected.AddCamera(0);
  int64_t value = 42;
  const char* text = "untouched";
  struct Case {
    const char* description;
    VgcCameraHandle* camera;
    const char* feature;
    bool withOutput;
    int32_t valueStatus;
    int32_t textStatus;
    const char* message;  // of the integer read
  };
  const Case cases[] = {
      {"all null", nullptr, nullptr, false, -1102, -1000, "Invalid feature name"},
      {"null camera", nullptr, "PixelFormat", true, -1000, -1000, "Invalid camera handle"},
      {"empty name", c.camera, "", true, -1102, -1102, "Invalid feature name"},
      {"null output", c.camera, "PixelFormat", false, -1991, -1991, "Invalid value pointer"},
      {"not connected", bare, "PixelFormat", true, -1100, -1100, "Failed to get camera node map"},
      {"an integer", c.camera, "Width", true, -1102, -1102,
       "Failed to get feature Width: it is an integer feature, asked for as an enumeration"},
      {"a command", c.camera, "AcquisitionStart", true, -1102, -1102,
       "Failed to get feature AcquisitionStart: it is a command feature, asked for as an "
       "enumeration"},
      {"no such feature", c.camera, "PixelFromat", true, -1102, -1102,
       "Failed to get feature PixelFromat"
       ": the camera's description has no feature of that name"},
      {"write only", c.camera, "TestMode", true, -1104, -1104, "Value is write only"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.description);
    records.Clear();
    EXPECT_EQ(Vgc_getEnumerationValue(k.camera, k.feature, k.withOutput ? &value : nullptr),
              k.valueStatus);
    // The expected level is taken from LibraryRecords::RefusalLevel for that message, not fixed at
    // 5.
    EXPECT_TRUE(records.HasMessage(k.message, LibraryRecords::RefusalLevel(k.message)));
    EXPECT_EQ(Vgc_getEnumerationValueAsString(k.camera, k.feature, k.withOutput ? &text : nullptr),
              k.textStatus);
  }
  // No refusal writes an output: value keeps 42 and text still points at "untouched" after every
  // case.
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(text, "untouched");

  // A value that matches no entry.
  c.fixture.controller->PokeRegister(0, capi_test::kPixelFormatAddress, 5);
  // The register now holds 5, which matches no entry. After invalidation the name lookup fails
  // with -1014 and leaves the text pointer as it was.
  c.Invalidate();
  records.Clear();
  EXPECT_EQ(Vgc_getEnumerationValueAsString(c.camera, "PixelFormat", &text), -1014);
  EXPECT_TRUE(records.HasMessage("Invalid data in feature", 5));
  EXPECT_STREQ(text, "untouched");
}

// A null entry name and an unknown one both give -1991. The unknown one's message lists the
// entries in their order in the description.
TEST(Enumerations, SettingChecksTheEntryName) {
  LibraryRecords records;
  ControlledCamera c;
  EXPECT_EQ(Vgc_setEnumerationValue(c.camera, "PixelFormat", nullptr), -1991);
  EXPECT_TRUE(records.HasMessage("Invalid value", 5));
  EXPECT_EQ(Vgc_setEnumerationValue(c.camera, "PixelFormat", "Mono12"), -1991);
  EXPECT_TRUE(records.HasMessage(
      "Invalid enum value: the enumeration PixelFormat has no entry Mono12 (its entries: Mono8, "
      "Mono16, RGB8)",
      5));
  // With a null camera and an empty feature name, the name check wins with -1102. With a valid
  // name, the camera check gives -1000.
  EXPECT_EQ(Vgc_setEnumerationValue(nullptr, "", "Mono8"), -1102);
  EXPECT_EQ(Vgc_setEnumerationValue(nullptr, "PixelFormat", "Mono8"), -1000);
  // None of the refused sets touched the register, which still holds the Mono8 value.
  EXPECT_EQ(c.Register(capi_test::kPixelFormatAddress), static_cast<uint32_t>(capi_test::kMono8));
  // A write-only enumeration is written.
  EXPECT_EQ(Vgc_setEnumerationValue(c.camera, "TestMode", "On"), 0);
  // TestMode's register is 0x1044. "On" writes 1 there even though the feature cannot be read
  // back.
  EXPECT_EQ(c.Register(0x1044), 1u);

  // Both write operations fail with -71, so whichever path the node map takes to write fails. The
  // export turns that into -1999 and a message carrying the controller's error description.
  c.fixture.controller->FailOperation("WriteRegister", -71);
  c.fixture.controller->FailOperation("WriteMemory", -71);
  records.Clear();
  EXPECT_EQ(Vgc_setEnumerationValue(c.camera, "PixelFormat", "RGB8"), -1999);
  EXPECT_TRUE(records.HasMessage(
      std::string("Exception while setting enum value: ") + Vgc_getErrorDescription(-71), 5));
}

// Executing writes 1 to the command register. isCommandDone reports 0 while the register still
// reads 1, and reports 1 once the register reads 0 after invalidation.
TEST(Commands, ExecuteWritesTheCommandAndIsDoneReportsTheCamera) {
  ControlledCamera c;
  ASSERT_EQ(Vgc_executeCommand(c.camera, "AcquisitionStart"), 0);
  EXPECT_EQ(c.Register(capi_test::kAcquisitionStartAddress), 1u);
  uint32_t done = 7;
  EXPECT_EQ(Vgc_isCommandDone(c.camera, "AcquisitionStart", &done), 0);
  EXPECT_EQ(done, 0u);  // the camera still shows the command value
  c.fixture.controller->PokeRegister(0, capi_test::kAcquisitionStartAddress, 0);
  // The earlier done query read the register; without invalidation the second query could see the
  // cached 1.
  c.Invalidate();
  EXPECT_EQ(Vgc_isCommandDone(c.camera, "AcquisitionStart", &done), 0);
  EXPECT_EQ(done, 1u);

  // stopAcquisition executes AcquisitionStop, which writes 1 to 0x1054.
  EXPECT_EQ(Vgc_stopAcquisition(c.camera), 0);
  EXPECT_EQ(c.Register(0x1054), 1u);
  // The start register is reset to 0 first, so the 1 read afterwards can only come from
  // startAcquisition.
  c.fixture.controller->PokeRegister(0, capi_test::kAcquisitionStartAddress, 0);
  EXPECT_EQ(Vgc_startAcquisition(c.camera), 0);
  EXPECT_EQ(c.Register(capi_test::kAcquisitionStartAddress), 1u);
}

// Command refusals come back as codes. When done is refused, it keeps its 7. With both write
// operations failing, execution gives -1999.
TEST(Commands, RefusalsComeAsCodes) {
  LibraryRecords records;
  ControlledCamera c;
  DoubleBoard unconnected;
  VgcCameraHandle* bare = unconnected.AddCamera(0);
  uint32_t done = 7;
  EXPECT_EQ(Vgc_executeCommand(c.camera, nullptr), -1102);
  // The expected message ends with a space, as written.
  EXPECT_TRUE(records.HasMessage("Invalid feature Name ", 5));
  EXPECT_EQ(Vgc_executeCommand(c.camera, "PixelFormat"), -1102);
  EXPECT_TRUE(records.HasMessage(
      "Failed to get feature PixelFormat: it is an enumeration feature, asked for as a command",
      5));
  EXPECT_EQ(Vgc_executeCommand(nullptr, "AcquisitionStart"), -1000);
  EXPECT_EQ(Vgc_isCommandDone(c.camera, "", &done), -1102);
  EXPECT_EQ(Vgc_isCommandDone(c.camera, "AcquisitionStart", nullptr), -1991);
  EXPECT_EQ(Vgc_isCommandDone(bare, "AcquisitionStart", &done), -1100);
  EXPECT_EQ(done, 7u);
  c.fixture.controller->FailOperation("WriteRegister", -71);
  c.fixture.controller->FailOperation("WriteMemory", -71);
  records.Clear();
  EXPECT_EQ(Vgc_executeCommand(c.camera, "AcquisitionStart"), -1999);
  EXPECT_TRUE(records.HasMessage(
      std::string("Exception while executing command: ") + Vgc_getErrorDescription(-71), 5));
}

// startAcquisition is traced as Vgc_executeCommand in CommandExports.cpp with feature
// AcquisitionStart. A null camera writes only the failure line, with the handle shown as sixteen
// zeros.
TEST(Commands, AcquisitionStartIsTracedAsTheCommandExport) {
  using namespace vexa::genicam::capi;
  LibraryRecords records;
  DoubleBoard unconnected;
  VgcCameraHandle* bare = unconnected.AddCamera(0);
  EXPECT_EQ(Vgc_startAcquisition(bare), -1100);
  EXPECT_EQ(records.Texts(),
            capi_test::ExpectedTrace("CommandExports.cpp", "Vgc_executeCommand",
                                     ",handle=(struct VgcCameraHandle *)" + FormatPointer(bare),
                                     "Feature: AcquisitionStart", ",return=-1100",
                                     "Failed to get camera node map"));
  records.Clear();
  EXPECT_EQ(Vgc_stopAcquisition(nullptr), -1000);
  const std::vector<std::string> texts = records.Texts();
  ASSERT_EQ(texts.size(), 1u);  // the failure line only, no trace
  // Everything before the first comma is dropped, so only the handle text and the message are
  // compared.
  EXPECT_EQ(texts[0].substr(texts[0].find(',')),
            ",handle=(struct VgcCameraHandle *)0000000000000000|Invalid camera handle");
}

}  // namespace
