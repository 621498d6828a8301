// Call tracing: byte-exact enter, leave and failure records of traced exports, value formats,
// and nothing formatted while the trace level is off.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CapiFixture.h"
#include "ControlFixture.h"
#include "capi/ApiTrace.h"
#include "vexa/templates/platform/ThreadId.h"

namespace {

using namespace vexa::genicam::capi;
using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// Gives the current thread id as decimal text, the form every record carries after "thread-id=".
std::string Tid() {
  return std::to_string(vexa::templates::platform::CurrentThreadId());
}

// Holds one export call and the pieces that capi_test::ExpectedTrace builds its expected records
// from.
struct TracedCall {
  const char* description;
  const char* file;  // below Runtime/vexa_genicam/impl/capi/
  const char* function;
  std::function<void()> call;
  // Argument text that follows the record prefix, starting with a comma.
  std::string arguments;
  // Extra detail text, or empty when the export adds none, as in the "Feature: Width" and "Speed:
  // 5000; Flags: 0" rows.
  std::string extra;
  std::string leaveTail;  // handle and status appended to the prefix
  std::string failure;    // failure message, empty when none
};

TEST(CallTrace, RecordsOfTracedCallsAreExact) {
  LibraryRecords records;
  DoubleBoard fixture;
  VgcCameraHandle* camera = fixture.AddCamera(0);
  ASSERT_NE(camera, nullptr);
  // Handles are compared in the trace's own 16-digit form, so the expected text follows the actual
  // addresses of each run.
  const std::string board = FormatPointer(fixture.board);
  const std::string cam = FormatPointer(camera);
  const std::string zero = "0000000000000000";
  VgcCameraHandle* found = nullptr;
  int64_t value = 0;

  // In "scan through Vgc_scanPorts", Vgc_scanPorts is traced under the name Vgc_scanPortsEx, and
  // its speed argument 5000 appears in the extra text. In "read of an unconnected camera", the
  // fixture's camera was only added and never connected, so the node map lookup fails with -1100.
  // "camera information" returns a null info pointer with status 0.
  const TracedCall calls[] = {
      {"free of a null board", "BoardExports.cpp", "Vgc_freeBoard", [] { Vgc_freeBoard(nullptr); },
       ",handle=(struct VgcBoardHandle *)" + zero, "", ",return=-1001", "Invalid board handle"},
      {"init without record", "BoardExports.cpp", "Vgc_initBoardEx",
       [] { Vgc_initBoardEx(nullptr, 0, nullptr, 3, 0); },
       ",port-mask=3,handle=(struct Fg_Struct *)" + zero, "", ",return=-1991", "Invalid FG handle"},
      {"scan with mask 0", "PortScanExports.cpp", "Vgc_scanPortsEx",
       [] { Vgc_scanPortsEx(nullptr, 0, 0, 0, 0); },
       ",port-mask=0,handle=(struct VgcBoardHandle *)" + zero, "Speed: 0; Flags: 0",
       ",return=-1208", "Invalid Port Mask "},
      {"scan through Vgc_scanPorts", "PortScanExports.cpp", "Vgc_scanPortsEx",
       [&] { Vgc_scanPorts(nullptr, 5, 0, 5000); },
       ",port-mask=5,handle=(struct VgcBoardHandle *)" + zero, "Speed: 5000; Flags: 0",
       ",return=-1001", "Invalid board handle"},
      {"camera handed out", "PortScanExports.cpp", "Vgc_getCamera",
       [&] { Vgc_getCamera(fixture.board, 0, &found); },
       ",handle=(struct VgcBoardHandle *)" + board + ",port-index=0", "",
       ",handle=(struct VgcCameraHandle *)" + cam + ",return=0", ""},
      {"availability of an empty slot", "PortScanExports.cpp", "Vgc_isCameraAvailableAtIndex",
       [&] { Vgc_isCameraAvailableAtIndex(fixture.board, 7); },
       ",handle=(struct VgcBoardHandle *)" + board + ",index=7", "", ",return=0", ""},
      {"integer read without output", "FeatureReads.cpp", "Vgc_getIntegerValue",
       [&] { Vgc_getIntegerValue(camera, "Width", nullptr); },
       ",handle=(struct VgcCameraHandle *)" + cam, "Feature: Width", ",return=-1991",
       "Invalid value pointer"},
      {"string read of nothing", "FeatureReads.cpp", "Vgc_getStringValue",
       [] { Vgc_getStringValue(nullptr, nullptr, nullptr); },
       ",handle=(struct VgcCameraHandle *)" + zero, "Feature: (null)", ",return=-1000",
       "Invalid camera handle"},
      {"read of an unconnected camera", "FeatureReads.cpp", "Vgc_getIntegerValue",
       [&] { Vgc_getIntegerValue(camera, "Width", &value); },
       ",handle=(struct VgcCameraHandle *)" + cam, "Feature: Width", ",return=-1100",
       "Failed to get camera node map"},
      {"camera information", "CameraInfoExport.cpp", "Vgc_getCameraInfo",
       [&] { Vgc_getCameraInfo(camera); }, ",handle=(struct VgcCameraHandle *)" + cam, "",
       ",handle=(struct VgcCameraInfo *)" + zero + ",return=0", ""},
      {"connect without camera", "ConnectCamera.cpp", "Vgc_connectCamera",
       [] { Vgc_connectCamera(nullptr); }, ",handle=(struct VgcCameraHandle *)" + zero, "",
       ",return=-1000", "Invalid camera handle"},
  };

  // Records are cleared before each call, so the comparison sees only that call's records.
  for (const TracedCall& c : calls) {
    SCOPED_TRACE(c.description);
    records.Clear();
    c.call();
    EXPECT_EQ(records.Texts(), capi_test::ExpectedTrace(c.file, c.function, c.arguments, c.extra,
                                                        c.leaveTail, c.failure));
  }
}

TEST(CallTrace, WithTraceLevelOffNothingIsFormattedButFailuresAreWritten) {
  LibraryRecords records;
  // Level 5 stands for tracing switched off here. The guard must then call neither formatter. A
  // failure record is still written, as the Vgc_freeBoard(nullptr) call below shows once level 1
  // is restored.
  records.SetLevel(5);
  int formatted = 0;
  {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = [&] {
      ++formatted;
      return std::string(",x=1");
    };
    trace.Open("f.cpp", 1, "Vgc_test", args, [&] {
      ++formatted;
      return std::string("extra");
    });
    trace.Return(-5);
  }
  // Neither lambda ran, so the formatting work itself is skipped and not just its output.
  EXPECT_EQ(formatted, 0);
  Vgc_freeBoard(nullptr);
  records.SetLevel(1);
  // The failure record has no source file or line, only the thread id and the handle, followed by
  // the message after the bar.
  EXPECT_EQ(records.Texts(),
            std::vector<std::string>{"thread-id=" + Tid() +
                                     ",handle=(struct VgcBoardHandle *)0000000000000000" +
                                     "|Invalid board handle"});
}

TEST(CallTrace, LeaveRecordShowsArgumentsAsTheCallEndsAndTheSignedStatus) {
  LibraryRecords records;
  uint32_t mask = 1;
  {
    ApiTraceGuard trace;
    // The formatter captures mask by reference, so it reads the value current at the moment each
    // record is written.
    const ApiArgumentFormatter args = [&] { return ",port-mask=" + std::to_string(mask); };
    trace.Open("Runtime/x.cpp", 12, "Vgc_test", args);
    // Changing mask between Open and Return shows that the leave record formats the arguments
    // again. Entering shows 1, and leaving shows 9, with the signed return placed before the
    // arguments.
    mask = 9;
    trace.Return(-1991);
  }
  const std::string prefix = "source-file=Runtime/x.cpp,source-line=12,thread-id=" + Tid();
  EXPECT_EQ(records.Texts(),
            (std::vector<std::string>{prefix + ",port-mask=1|Entering Vgc_test",
                                      prefix + ",return=-1991,port-mask=9|Leaving Vgc_test"}));
}

TEST(CallTrace, ValueFormats) {
  EXPECT_EQ(FormatPointer(nullptr), "0000000000000000");
  // Pointers are padded with zeros to 16 upper-case hex digits, so the 32-bit value 0xABCDEF12
  // gains eight leading zeros.
  EXPECT_EQ(FormatPointer(reinterpret_cast<void*>(0xABCDEF12u)), "00000000ABCDEF12");
  // Floats keep six significant digits and switch to exponent form at 1e6 and at 1e-5. So 100000
  // stays plain, 1000000 becomes 1e+06 and 1.23456789 rounds to 1.23457.
  const std::pair<double, const char*> floats[] = {
      {1.5, "1.5"},       {100000, "100000"}, {1000000, "1e+06"},      {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {-2.0, "-2"},       {1.23456789, "1.23457"}, {0, "0"}};
  for (const auto& [value, text] : floats) EXPECT_EQ(FormatFloat(value), text) << value;
  // A null board description formats as empty text.
  EXPECT_EQ(FormatBoardDescription(nullptr), "");
  // The source path keeps only the part from "Runtime/" onward, without the folders in front of
  // it.
  EXPECT_EQ(TraceSourceFile("/home/x/Runtime/vexa_genicam/impl/capi/A.cpp"),
            "Runtime/vexa_genicam/impl/capi/A.cpp");
}

}  // namespace
