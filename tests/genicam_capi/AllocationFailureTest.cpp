// No exception leaves an export when memory runs out, its call trace included: every export of
// libgenicam.so is called with its trace on (the environment traces "vexa.genicam.lib") while
// each of its allocations fails in turn. Every call answers: a code (its usual answer or a
// negative one), its pointer or null, or nothing. A call whose own work allocates nothing (its
// allocations with the trace off) answers exactly as usual: tracing never changes a result.
// Board initialisation and release, callback registration and connection profiles go the whole
// way, on the simulated CoaXPress board: a real board made and freed, a real callback, a real
// profile loaded and unloaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "SimBoardFixture.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa/tools/logging/Logger.h"
#include "vexa_test/InstallTree.h"

namespace {

using capi_test::ControlledCamera;
using capi_test::DoubleBoard;
using capi_test::LibraryRecords;
using vexa::core::plex::LibraryInitController;

// What an export answers.
enum class Answer {
  kCode,     // a status: the usual one, or a negative code when memory ran out
  kPointer,  // the usual pointer, or null
  kNothing,  // returns nothing
};

struct ExportCall {
  const char* names;  // the exports called, as genicam.exports lists them, joined by blanks
  Answer answer;
  std::function<int64_t()> call;  // a pointer answer as its address
};

template <typename T>
int64_t Address(const T* pointer) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The allocations of one call, counted and none failed.
long AllocationsOf(const ExportCall& c) {
  alloc_test::FailAllocation(-1);
  c.call();
  alloc_test::StopFailing();
  return alloc_test::CountedAllocations();
}

// One call with allocation index failing; false when an exception left the export.
bool CallFailing(const ExportCall& c, long index, int64_t* result, bool* reached) {
  alloc_test::FailAllocation(index);
  bool answered = true;
  try {
    *result = c.call();
  } catch (...) {
    answered = false;
  }
  *reached = alloc_test::StopFailing();
  return answered;
}

// A callback that counts the events it is given.
int32_t CountEvent(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

void SetTraceLevel(uint32_t level) {
  LibraryRecords records;
  records.SetLevel(level);
}

// The exports named in the library's export list.
std::set<std::string> ListedExports() {
  std::ifstream list(std::string(std::getenv("VEXA_SOURCE_DIR")) +
                     "/Runtime/vexa_genicam/genicam.exports");
  std::set<std::string> names;
  std::string word;
  while (list >> word) {
    if (word.rfind("Vgc_", 0) == 0 || word.rfind("GenICam", 0) == 0) names.insert(word);
  }
  return names;
}

TEST(AllocationFailure, NoExportThrowsAndTracingNeverChangesAResult) {
  // The simulated board, released after the test has returned its own count.
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  GenICamInit();  // the library stays initialised while the boards of the test live
  ControlledCamera world;
  VgcBoardHandle* board = world.fixture.board;
  VgcCameraHandle* camera = world.camera;
  VgcCameraInfo info{"Vendor", "Model", nullptr, "1.0", nullptr, nullptr, "42", nullptr};
  world.fixture.controller->SetCameraInfo(&info);
  ControlledCamera reconnected;  // connections replaced and dropped
  DoubleBoard scanned;           // cameras deleted and registered anew
  scanned.AddCamera(0, 1);

  vexa_test::TemporaryFolder folder("allocation-failure");
  const std::string description = folder / "control.xml";
  std::ofstream(description) << capi_test::ControlDescription();
  const std::string parameters = folder / "parameters.txt";
  const std::string saved = folder / "saved.txt";
  const std::string configuration = folder / "board.xml";
  const std::string linkProfile = folder / "links.txt";
  ASSERT_EQ(0, Vgc_SaveCameraParameters(camera, parameters.c_str()));
  // A connection profile of the simulated board's camera.
  const std::string simProfile = folder / "sim-board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, simProfile.c_str()));
  int events = 0;

  uint32_t u32 = 0;
  int64_t i64 = 0;
  double f64 = 0;
  const char* text = nullptr;
  uint8_t bytes[16] = {};
  uint32_t length = 8;
  uint32_t port = 0;
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  size_t size = 0;
  VgcCameraHandle* found = nullptr;
  VgcBoardHandle* made = nullptr;
  VgcConnectionProfile* profile = nullptr;
  ConnectionTraceArguments traceOff{board, 0};
  const auto memory = [&] {
    length = 8;
    return &length;
  };

  const std::vector<ExportCall> calls = {
      // In pairs: the library keeps the count the test took.
      {"GenICamInit GenICamDeinit", Answer::kNothing,
       [] { return GenICamInit(), GenICamDeinit(), 0; }},
      {"Vgc_getErrorDescription", Answer::kPointer,
       [] { return Address(Vgc_getErrorDescription(-1999)); }},
      {"Vgc_initBoard Vgc_freeBoard", Answer::kCode,
       [&] {
         const int32_t status = Vgc_initBoard(sim.grabber, 0, &made);
         if (status == 0) Vgc_freeBoard(made);
         return status;
       }},
      {"Vgc_initBoardEx Vgc_freeBoard", Answer::kCode,
       [&] {
         const int32_t status = Vgc_initBoardEx(sim.grabber, 0, &made, 0xF, 0);
         if (status == 0) Vgc_freeBoard(made);
         return status;
       }},
      {"Vgc_scanPortsEx", Answer::kCode,
       [&] { return Vgc_scanPortsEx(scanned.board, 0xF, 0, 0, 0); }},
      {"Vgc_scanPorts", Answer::kCode, [&] { return Vgc_scanPorts(scanned.board, 0xF, 0, 0); }},
      {"Vgc_getCameraCount", Answer::kCode, [&] { return Vgc_getCameraCount(board); }},
      {"Vgc_getCamera", Answer::kCode, [&] { return Vgc_getCamera(board, 0, &found); }},
      {"Vgc_getCameraByIndex", Answer::kCode,
       [&] { return Vgc_getCameraByIndex(board, 0, &found); }},
      {"Vgc_isCameraAvailable", Answer::kCode, [&] { return Vgc_isCameraAvailable(board, 0); }},
      {"Vgc_isCameraAvailableAtIndex", Answer::kCode,
       [&] { return Vgc_isCameraAvailableAtIndex(board, 0); }},
      {"Vgc_connectCamera", Answer::kCode, [&] { return Vgc_connectCamera(reconnected.camera); }},
      {"Vgc_connectCameraWithExternalXml", Answer::kCode,
       [&] { return Vgc_connectCameraWithExternalXml(reconnected.camera, description.c_str()); }},
      {"Vgc_disconnectCamera", Answer::kCode,
       [&] { return Vgc_disconnectCamera(reconnected.camera); }},
      {"Vgc_getCameraInfo", Answer::kPointer, [&] { return Address(Vgc_getCameraInfo(camera)); }},
      {"Vgc_getBooleanValue", Answer::kCode,
       [&] { return Vgc_getBooleanValue(camera, "Enabled", &u32); }},
      {"Vgc_getIntegerValue", Answer::kCode,
       [&] { return Vgc_getIntegerValue(camera, "Width", &i64); }},
      {"Vgc_getFloatValue", Answer::kCode, [&] { return Vgc_getFloatValue(camera, "Gain", &f64); }},
      {"Vgc_getStringValue", Answer::kCode,
       [&] { return Vgc_getStringValue(camera, "Model", &text); }},
      {"Vgc_setBooleanValue", Answer::kCode,
       [&] { return Vgc_setBooleanValue(camera, "Enabled", 1); }},
      {"Vgc_setIntegerValue", Answer::kCode,
       [&] { return Vgc_setIntegerValue(camera, "Width", 320); }},
      {"Vgc_setFloatValue", Answer::kCode, [&] { return Vgc_setFloatValue(camera, "Gain", 1.5); }},
      {"Vgc_setStringValue", Answer::kCode,
       [&] { return Vgc_setStringValue(camera, "UserName", "user"); }},
      {"Vgc_getEnumerationValue", Answer::kCode,
       [&] { return Vgc_getEnumerationValue(camera, "PixelFormat", &i64); }},
      {"Vgc_getEnumerationValueAsString", Answer::kCode,
       [&] { return Vgc_getEnumerationValueAsString(camera, "PixelFormat", &text); }},
      {"Vgc_setEnumerationValue", Answer::kCode,
       [&] { return Vgc_setEnumerationValue(camera, "PixelFormat", "Mono8"); }},
      {"Vgc_executeCommand", Answer::kCode,
       [&] { return Vgc_executeCommand(camera, "AcquisitionStart"); }},
      {"Vgc_isCommandDone", Answer::kCode,
       [&] { return Vgc_isCommandDone(camera, "AcquisitionStart", &u32); }},
      {"Vgc_startAcquisition", Answer::kCode, [&] { return Vgc_startAcquisition(camera); }},
      {"Vgc_stopAcquisition", Answer::kCode, [&] { return Vgc_stopAcquisition(camera); }},
      {"Vgc_memoryReadFromCamera", Answer::kCode,
       [&] { return Vgc_memoryReadFromCamera(camera, bytes, 0x1000, 8); }},
      {"Vgc_memoryReadFromCameraWithTimeout", Answer::kCode,
       [&] { return Vgc_memoryReadFromCameraWithTimeout(camera, bytes, 0x1000, 8, 100); }},
      {"Vgc_stringReadFromCamera", Answer::kCode,
       [&] { return Vgc_stringReadFromCamera(camera, reinterpret_cast<char*>(bytes), 0x1030, 8); }},
      {"Vgc_memoryWriteToCamera", Answer::kCode,
       [&] { return Vgc_memoryWriteToCamera(camera, bytes, 0x1010, 8); }},
      {"Vgc_memoryWriteToCameraWithTimeout", Answer::kCode,
       [&] { return Vgc_memoryWriteToCameraWithTimeout(camera, bytes, 0x1010, 8, 100); }},
      {"Vgc_registerReadFromCamera", Answer::kCode,
       [&] { return Vgc_registerReadFromCamera(camera, &u32, 0x1000); }},
      {"Vgc_registerWriteToCamera", Answer::kCode,
       [&] { return Vgc_registerWriteToCamera(camera, 640, 0x1000); }},
      {"Vgc_DirectRegisterRead", Answer::kCode,
       [&] { return Vgc_DirectRegisterRead(board, 0, 0x1000, &u32); }},
      {"Vgc_DirectRegisterRead64", Answer::kCode,
       [&] { return Vgc_DirectRegisterRead64(board, 0, 0x1000, &u32); }},
      {"Vgc_DirectRegisterReadMem", Answer::kCode,
       [&] { return Vgc_DirectRegisterReadMem(board, 0, 0x1000, bytes, memory()); }},
      {"Vgc_DirectRegisterReadMem64", Answer::kCode,
       [&] { return Vgc_DirectRegisterReadMem64(board, 0, 0x1000, bytes, memory()); }},
      {"Vgc_DirectRegisterReadMemWithTimeOut", Answer::kCode,
       [&] {
         return Vgc_DirectRegisterReadMemWithTimeOut(board, 0, 0x1000, bytes, memory(), 100);
       }},
      {"Vgc_DirectRegisterReadMemWithTimeOut64", Answer::kCode,
       [&] {
         return Vgc_DirectRegisterReadMemWithTimeOut64(board, 0, 0x1000, bytes, memory(), 100);
       }},
      {"Vgc_DirectRegisterWrite", Answer::kCode,
       [&] { return Vgc_DirectRegisterWrite(board, 0, 0x1000, 640, 1); }},
      {"Vgc_DirectRegisterWrite64", Answer::kCode,
       [&] { return Vgc_DirectRegisterWrite64(board, 0, 0x1000, 640, 1); }},
      {"Vgc_DirectRegisterWriteMem", Answer::kCode,
       [&] { return Vgc_DirectRegisterWriteMem(board, 0, 0x1010, bytes, 8); }},
      {"Vgc_DirectRegisterWriteMem64", Answer::kCode,
       [&] { return Vgc_DirectRegisterWriteMem64(board, 0, 0x1010, bytes, 8); }},
      {"Vgc_DirectRegisterWriteMemWithTimeOut", Answer::kCode,
       [&] { return Vgc_DirectRegisterWriteMemWithTimeOut(board, 0, 0x1010, bytes, 8, 100); }},
      {"Vgc_DirectRegisterWriteMemWithTimeOut64", Answer::kCode,
       [&] { return Vgc_DirectRegisterWriteMemWithTimeOut64(board, 0, 0x1010, bytes, 8, 100); }},
      {"Vgc_getGenICamXML", Answer::kCode,
       [&] { return Vgc_getGenICamXML(camera, nullptr, &size); }},
      {"Vgc_setGenICamXML", Answer::kCode, [&] { return Vgc_setGenICamXML(camera, "<x/>", 4); }},
      {"Vgc_powerSwitch", Answer::kCode, [&] { return Vgc_powerSwitch(board, 0); }},
      {"Vgc_powerSwitchExt", Answer::kCode, [&] { return Vgc_powerSwitchExt(board, 1, 3); }},
      {"Vgc_RegisterEventCallback", Answer::kCode,
       [&] { return Vgc_RegisterEventCallback(sim.board, &CountEvent, &events); }},
      {"Vgc_LinkConnect", Answer::kCode, [&] { return Vgc_LinkConnect(board, camera); }},
      {"Vgc_CxpConnect", Answer::kCode, [&] { return Vgc_CxpConnect(board, camera); }},
      {"Vgc_LinkDisconnect", Answer::kCode, [&] { return Vgc_LinkDisconnect(camera); }},
      {"Vgc_CxpDisconnect", Answer::kCode, [&] { return Vgc_CxpDisconnect(camera); }},
      {"Vgc_StoreLowLevelLinkProfile", Answer::kCode,
       [&] { return Vgc_StoreLowLevelLinkProfile(board, linkProfile.c_str()); }},
      {"Vgc_RestoreLowLevelLinkProfile", Answer::kCode,
       [&] { return Vgc_RestoreLowLevelLinkProfile(board, linkProfile.c_str()); }},
      {"Vgc_getCameraPropertyWithType", Answer::kCode,
       [&] {
         type = VGC_PROPERTY_TYPE_UINT32;
         return Vgc_getCameraPropertyWithType(camera, "LINKSPEED", &u32, &type, nullptr);
       }},
      {"Vgc_setCameraPropertyWithType", Answer::kCode,
       [&] {
         u32 = 1024;
         return Vgc_setCameraPropertyWithType(camera, "STREAMPACKETSIZE", &u32,
                                              VGC_PROPERTY_TYPE_UINT32, nullptr);
       }},
      {"Vgc_getBoardPropertyWithType", Answer::kCode,
       [&] {
         return Vgc_getBoardPropertyWithType(board, "NrOfCameras", &u32, VGC_PROPERTY_TYPE_UINT32,
                                             nullptr);
       }},
      {"Vgc_setBoardPropertyWithType", Answer::kCode,
       [&] {
         u32 = 1024;
         return Vgc_setBoardPropertyWithType(board, "SET_STREAM_PAKET_SIZE", &u32,
                                             VGC_PROPERTY_TYPE_UINT32, &port);
       }},
      {"Vgc_SaveBoardConfiguration", Answer::kCode,
       [&] { return Vgc_SaveBoardConfiguration(board, configuration.c_str()); }},
      {"Vgc_LoadBoardConfiguration", Answer::kCode,
       [&] { return Vgc_LoadBoardConfiguration(scanned.board, configuration.c_str()); }},
      {"Vgc_SaveCameraParameters", Answer::kCode,
       [&] { return Vgc_SaveCameraParameters(camera, saved.c_str()); }},
      {"Vgc_LoadCameraParameters", Answer::kCode,
       [&] { return Vgc_LoadCameraParameters(camera, parameters.c_str(), 0); }},
      {"Vgc_LoadConnectionProfile Vgc_UnloadConnectionProfile", Answer::kCode,
       [&] {
         const int32_t status =
             Vgc_LoadConnectionProfile(sim.grabber, simProfile.c_str(), &profile);
         return status == 0 ? Vgc_UnloadConnectionProfile(profile) : status;
       }},
      {"Vgc_callInternalFunction", Answer::kCode,
       [&] { return Vgc_callInternalFunction(3, &traceOff, nullptr); }},
  };

  std::set<std::string> called;
  for (const ExportCall& c : calls) {
    std::istringstream names(c.names);
    for (std::string name; names >> name;) called.insert(name);
  }
  EXPECT_EQ(ListedExports(), called);

  for (const ExportCall& c : calls) {
    SCOPED_TRACE(c.names);
    // The usual answer, and what the call's own work allocates, once the call has run twice: a
    // save that first makes its file, then replaces it, allocates differently each time.
    SetTraceLevel(vexa::tools::logging::kLevelNone);
    c.call();
    c.call();
    const long workAllocations = AllocationsOf(c);
    SetTraceLevel(vexa::tools::logging::kLevelTrace);
    const int64_t usual = c.call();
    const long allocations = AllocationsOf(c);
    EXPECT_GE(allocations, workAllocations);

    bool reached = true;
    for (long index = 0; reached; index = alloc_test::NextFailingAllocation(index, allocations)) {
      int64_t result = usual;
      if (!CallFailing(c, index, &result, &reached)) {
        ADD_FAILURE() << "an exception left the export at failed allocation " << index;
        continue;
      }
      if (workAllocations == 0) {
        EXPECT_EQ(usual, result) << "the trace's allocation " << index << " failed";
      } else if (c.answer == Answer::kCode) {
        EXPECT_TRUE(result == usual || result < 0) << result << " at allocation " << index;
      } else if (c.answer == Answer::kPointer) {
        EXPECT_TRUE(result == usual || result == 0) << "allocation " << index;
      }
    }
  }
  GenICamDeinit();
}

// Memory that runs out for the description read from the simulated camera answers -1018: the
// allocations of a connection that ask for memory without throwing (the description's buffer,
// sized by what the camera says) fail in turn until one answers it; the next connection, with
// memory, connects. Counting only those keeps the sweep on the description's buffer, whose place
// among all the connection's allocations moves by one when a wait of the loaded machine takes
// longer.
TEST(AllocationFailure, ADescriptionWithoutMemoryAnswersNotEnoughMemory) {
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  int64_t result = 0;
  bool reached = true;
  long failed = 0;
  for (; reached && result != -1018; ++failed) {
    alloc_test::FailNothrowAllocation(failed);
    result = Vgc_connectCamera(sim.camera);
    reached = alloc_test::StopFailing();
  }
  EXPECT_EQ(-1018, result) << "none of " << failed << " allocations";
  EXPECT_EQ(0, Vgc_connectCamera(sim.camera));
}

// A connection given up at any allocation (the simulated board's own included: memory that runs
// out while the board takes a command loses the command's answer, or leaves it owed with the call
// gone) leaves the camera's port to be brought back in step: the next connection, with memory,
// connects.
TEST(AllocationFailure, AConnectionGivenUpAtAnyAllocationLeavesTheNextOneConnecting) {
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  bool reached = true;
  for (long index = 0; reached; ++index) {
    alloc_test::FailAllocation(index);
    const int32_t givenUp = Vgc_connectCamera(sim.camera);
    reached = alloc_test::StopFailing();
    ASSERT_EQ(0, Vgc_connectCamera(sim.camera))
        << "after a connection that answered " << givenUp << " at allocation " << index;
  }
}

// A thread's first call into the library makes what the thread keeps for itself (the record of
// the locks it holds, say): a board freed by a thread that never called the library before,
// each of its allocations failing in turn, is still freed whole and returns its use count.
TEST(AllocationFailure, ABoardIsFreedWholeByANewThreadWhoseAllocationsFail) {
  capi_test::ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const int32_t uses = LibraryInitController::GetUseCount();
  bool reached = true;
  long index = 0;
  for (; reached; ++index) {
    VgcBoardHandle* board = nullptr;
    ASSERT_EQ(0, Vgc_initBoard(sim.grabber, 0, &board));
    std::thread([&] {
      alloc_test::FailAllocation(index);
      Vgc_freeBoard(board);
      reached = alloc_test::StopFailing();
    }).join();
    EXPECT_EQ(uses, LibraryInitController::GetUseCount()) << "allocation " << index;
  }
  std::cout << index - 1 << " allocations of the release failed in turn\n";
}

}  // namespace
