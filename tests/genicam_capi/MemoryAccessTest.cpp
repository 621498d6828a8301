// Camera memory and register access by camera handle: sizes, byte order, addresses and the
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CapiFixture.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

TEST(CameraMemory, ReadsOfOddLengthsAreWidenedExceptOnCameraLink) {
  // The same 5-byte read runs on both interface kinds. On CXP the controller is asked for 8 bytes,
  // on Camera Link for exactly 5. Either way only 5 bytes reach the buffer, and bytes 5 to 7 keep
  // their 0xEE fill. The default time-out is 2000 and there is no swap.
  for (uint32_t kind : {uint32_t{kInterfaceCxp}, uint32_t{kInterfaceCameraLink}}) {
    SCOPED_TRACE(kind);
    DoubleBoard fixture(kind);
    VgcCameraHandle* camera = fixture.AddCamera(0);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    fixture.controller->PokeMemory(0, 0x200, bytes, sizeof bytes);
    uint8_t buffer[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(Vgc_memoryReadFromCamera(camera, buffer, 0x200, 5), 0);
    const auto reads = fixture.controller->CallsOf("ReadMemoryRaw");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].length, kind == kInterfaceCxp ? 8u : 5u);
    EXPECT_EQ(reads[0].swap, 0u);
    EXPECT_EQ(reads[0].timeout, 2000u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));
  }
}

TEST(CameraMemory, AddressesPassWholeAndTimeoutsAsGiven) {
  DoubleBoard fixture;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  char buffer[16];
  // The address 0x100002000 needs more than 32 bits and must reach the controller unchanged, not
  // cut down to 0x2000. The explicit time-out of 77 must also pass through as given.
  ASSERT_EQ(Vgc_memoryReadFromCameraWithTimeout(camera, buffer, 0x100002000ull, 16, 77), 0);
  ASSERT_EQ(Vgc_stringReadFromCamera(camera, buffer, 0x300, 16), 0);
  const auto reads = fixture.controller->CallsOf("ReadMemoryRaw");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].address, 0x100002000ull);
  EXPECT_EQ(reads[0].timeout, 77u);
  EXPECT_EQ(reads[1].length, 16u);  // exactly the bytes asked for, no closing zero
}

TEST(CameraMemory, RegistersAreBigEndianInTheCamera) {
  DoubleBoard fixture;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  // The bytes 12 34 56 78 stored at the register address read back as 0x12345678, so the first
  // byte in memory is the most significant.
  fixture.controller->PokeMemory(0, 0x100000010ull, bytes, 4);
  uint32_t value = 0;
  ASSERT_EQ(Vgc_registerReadFromCamera(camera, &value, 0x100000010ull), 0);
  EXPECT_EQ(value, 0x12345678u);

  ASSERT_EQ(Vgc_registerWriteToCamera(camera, 0xA1B2C3D4u, 0x20), 0);
  const auto writes = fixture.controller->CallsOf("WriteRegister");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0xA1B2C3D4u);
  EXPECT_EQ(writes[0].swap, 1u);  // sent most significant byte first
  EXPECT_EQ(writes[0].timeout, 0u);
  EXPECT_EQ(fixture.controller->PeekMemory(0, 0x20, 4),
            (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));

  // When the controller's raw read fails, its status (-70) is returned as it is, and the output
  // value keeps its earlier 5.
  fixture.controller->FailOperation("ReadMemoryRaw", -70);
  value = 5;
  EXPECT_EQ(Vgc_registerReadFromCamera(camera, &value, 0x10), -70);
  EXPECT_EQ(value, 5u);
}

TEST(CameraMemory, UnsynchronisedCameraIsRefusedWithoutControllerCall) {
  DoubleBoard fixture;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  fixture.controller->SetLinkSynchronized(0, false);
  // Calls made while adding the camera are cleared, so the empty checks below cover only the two
  // refused accesses, which both return -1202.
  fixture.controller->ClearCalls();
  uint32_t value = 0;
  EXPECT_EQ(Vgc_registerWriteToCamera(camera, 1, 0x20), -1202);
  EXPECT_EQ(Vgc_registerReadFromCamera(camera, &value, 0x20), -1202);
  EXPECT_TRUE(fixture.controller->CallsOf("WriteRegister").empty());
  EXPECT_TRUE(fixture.controller->CallsOf("ReadMemoryRaw").empty());
}

TEST(CameraMemory, Refusals) {
  LibraryRecords records;
  DoubleBoard fixture;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  char buffer[8] = {};
  uint32_t value = 0;
  // 2^32 = 4294967296 is one more than the largest 32-bit value and must be refused as a length.
  const size_t huge = size_t{1} << 32;
  struct Case {
    const char* what;
    int32_t status;
    int32_t expected;
    const char* message;  // nullptr: no failure line
  };
  records.Clear();
  // Each status is computed here, in order, after records.Clear(). Bad arguments give -1991 and a
  // logged message, a null camera gives -1000 with no message check, and none of them may reach
  // the controller. A zero length is refused for reads and timed writes.
  const Case cases[] = {
      {"read, null buffer", Vgc_memoryReadFromCamera(camera, nullptr, 0, 4), -1991,
       "Invalid buffer"},
      {"read, length 0", Vgc_memoryReadFromCamera(camera, buffer, 0, 0), -1991, "Invalid length"},
      {"read, 4 GiB", Vgc_memoryReadFromCamera(camera, buffer, 0, huge), -1991, "Invalid length"},
      {"timed read, length 0", Vgc_memoryReadFromCameraWithTimeout(camera, buffer, 0, 0, 5), -1991,
       "Invalid length"},
      {"string read, null", Vgc_stringReadFromCamera(camera, nullptr, 0, 4), -1991, "Invalid data"},
      {"read, null camera", Vgc_memoryReadFromCamera(nullptr, buffer, 0, 4), -1000, nullptr},
      {"write, null data", Vgc_memoryWriteToCamera(camera, nullptr, 0, 4), -1991, "Invalid buffer"},
      {"write, 4 GiB", Vgc_memoryWriteToCamera(camera, buffer, 0, huge), -1991, "Invalid length"},
      {"write, null camera", Vgc_memoryWriteToCamera(nullptr, buffer, 0, 4), -1000, nullptr},
      {"timed write, length 0", Vgc_memoryWriteToCameraWithTimeout(camera, buffer, 0, 0, 5), -1991,
       "Invalid length"},
      {"register read, nothing", Vgc_registerReadFromCamera(nullptr, nullptr, 0), -1991,
       "Invalid data"},
      {"register read, null camera", Vgc_registerReadFromCamera(nullptr, &value, 0), -1000,
       nullptr},
      {"register write, null camera", Vgc_registerWriteToCamera(nullptr, 0, 0), -1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.status, c.expected);
    if (c.message != nullptr) {
      EXPECT_TRUE(records.HasMessage(c.message, 5));
    }
  }
  EXPECT_TRUE(fixture.controller->CallsOf("ReadMemoryRaw").empty());
  EXPECT_TRUE(fixture.controller->CallsOf("WriteMemory").empty());

  // An empty write without time-out goes to the board as it is.
  EXPECT_EQ(Vgc_memoryWriteToCamera(camera, buffer, 0x40, 0), 0);
  // Unlike the timed write, the zero-length write without time-out reaches WriteMemory once, with
  // length 0 and time-out 0.
  const auto writes = fixture.controller->CallsOf("WriteMemory");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 0u);
  EXPECT_EQ(writes[0].timeout, 0u);
}

}  // namespace
