// No exception leaves an export: a controller that runs out of memory in the middle of a call
// gives -1999 and a failure line, never std::terminate.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CapiFixture.h"

namespace {

using capi_test::DoubleBoard;

// For each export, the named controller operation throws and the call must return -1999 instead of
// letting the exception out. FailOperation with status 0 is then set for the same operation, and
// the repeated call must return 0. This shows the board and camera handles stay usable after the
// exception.
TEST(ExceptionBoundary, ControllerThatThrowsGivesTheExceptionCode) {
  DoubleBoard fixture;
  VgcBoardHandle* board = fixture.board;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  ASSERT_NE(camera, nullptr);
  uint32_t value = 0;
  uint8_t bytes[8] = {};
  uint32_t length = sizeof bytes;
  struct Case {
    const char* what;
    const char* operation;  // the controller operation that throws
    std::function<int32_t()> call;
  } cases[] = {
      {"direct register read", "ReadMemoryRaw",
       [&] { return Vgc_DirectRegisterRead(board, 0, 0x10, &value); }},
      {"direct register write", "WriteRegister",
       [&] { return Vgc_DirectRegisterWrite(board, 0, 0x10, 1, 0); }},
      {"direct memory read", "ReadMemory",
       [&] { return Vgc_DirectRegisterReadMem(board, 0, 0x10, bytes, &length); }},
      {"direct memory write", "WriteMemory",
       [&] { return Vgc_DirectRegisterWriteMem64(board, 0, 0x10, bytes, 8); }},
      {"camera memory read", "ReadMemoryRaw",
       [&] { return Vgc_memoryReadFromCamera(camera, bytes, 0x10, 8); }},
      {"camera memory write", "WriteMemory",
       [&] { return Vgc_memoryWriteToCamera(camera, bytes, 0x10, 8); }},
      {"camera register write", "WriteRegister",
       [&] { return Vgc_registerWriteToCamera(camera, 1, 0x10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture.controller->ThrowFromOperation(c.operation);
    EXPECT_EQ(c.call(), -1999);
    fixture.controller->FailOperation(c.operation, 0);
    EXPECT_EQ(c.call(), 0);
  }
}

}  // namespace
