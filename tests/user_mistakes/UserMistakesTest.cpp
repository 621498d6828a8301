// The mistakes a new user makes, each made once as an application makes it, through the public
// headers on the simulated boards of mistakes.boards: every mistake answers its code and leaves
// exactly one error record, written with the logging back-end's default thresholds (what a user
// sees on standard error), that names what failed and why.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/ModuleSymbol.h"

namespace {

constexpr uint32_t kAppletBoard = 0;
constexpr uint32_t kCoaXPressBoard = 1;  // four ports, a camera on port 0
constexpr uint32_t kClhsBoard = 2;       // two channels
constexpr int32_t kInvalidArgument = -2070;
constexpr int32_t kInvalidPortMask = -1208;
constexpr int32_t kInvalidCamera = -1000;
constexpr uint32_t kScanMs = 1000;

// The texts of the error records (level 5 and above) that reached the logging back-end, each as
// "<logger>: <text>".
class ErrorRecords {
 public:
  std::vector<std::string> Take() { return log_.TakeErrors(); }

 private:
  vexa_test::LogCapture log_{vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so"};
};

// One mistake: what it is, the call that makes it (answering its code), the code, and the words
// its one record must hold.
struct Mistake {
  const char* what;
  std::function<int32_t()> make;
  int32_t code;
  std::vector<std::string> words;
};

void ExpectEachLeavesOneRecordSayingWhy(ErrorRecords& records, const std::vector<Mistake>& table) {
  for (const Mistake& mistake : table) {
    SCOPED_TRACE(mistake.what);
    records.Take();
    EXPECT_EQ(mistake.code, mistake.make());
    const std::vector<std::string> errors = records.Take();
    ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
    for (const std::string& word : mistake.words) {
      EXPECT_NE(std::string::npos, errors[0].find(word))
          << "no \"" << word << "\" in " << errors[0];
    }
  }
}

// A board of the board file through the frame-grabber library and the camera-control library,
// both freed with the object.
class Board {
 public:
  explicit Board(uint32_t index) : grabber_(Fg_Init(nullptr, index)) {
    EXPECT_NE(nullptr, grabber_);
    if (grabber_ != nullptr) {
      EXPECT_EQ(0, Vgc_initBoard(grabber_, 0, &handle_));
    }
  }
  ~Board() {
    if (handle_ != nullptr) Vgc_freeBoard(handle_);
    if (grabber_ != nullptr) Fg_FreeGrabber(grabber_);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  VgcBoardHandle* handle() const { return handle_; }

  // Scans the board's four ports and answers the camera of `port` (null, with a failure, when
  // either step fails).
  VgcCameraHandle* ScannedCamera(uint32_t port) const {
    VgcCameraHandle* camera = nullptr;
    if (handle_ == nullptr) return nullptr;
    EXPECT_EQ(0, Vgc_scanPorts(handle_, 0xF, kScanMs, 0));
    EXPECT_EQ(0, Vgc_getCamera(handle_, port, &camera));
    return camera;
  }

 private:
  Fg_Struct* grabber_;
  VgcBoardHandle* handle_ = nullptr;
};

TEST(UserMistakes, TheAppletsParameters) {
  ErrorRecords records;
  Fg_Struct* grabber = Fg_Init("Grabmono", kAppletBoard);
  ASSERT_NE(nullptr, grabber) << Fg_getLastErrorNumber(nullptr);
  const int32_t width = Fg_getParameterIdByName(grabber, "FG_WIDTH");
  const int32_t framesPerSecond = Fg_getParameterIdByName(grabber, "FG_TRIGGER_FRAMESPERSECOND");
  ASSERT_EQ(100, width);
  ASSERT_EQ(90, framesPerSecond);
  const auto set32 = [grabber](int32_t id, uint32_t value, int32_t type) {
    return Fg_setParameterWithType(grabber, id, &value, 0, type);
  };
  uint32_t value = 0;
  ExpectEachLeavesOneRecordSayingWhy(
      records, {
                   {"a name the applet does not know",
                    [&] { return Fg_getParameterIdByName(grabber, "FG_WIDHT"); },
                    kInvalidArgument,
                    {"vexa.wrapper.Grabmono", "no parameter named 'FG_WIDHT'"}},
                   {"an id the applet does not know",
                    [&] { return set32(12345, 1, 2); },
                    kInvalidArgument,
                    {"unknown SDK parameter '12345'"}},
                   {"a value beyond the parameter's range",
                    [&] { return set32(width, 70000, 2); },
                    -6000,
                    {"FG_WIDTH (100)", "70000", "outside the parameter's range", "its range is"}},
                   {"a width that is no multiple of 8",
                    [&] { return set32(width, 641, 2); },
                    -7080,
                    {"FG_WIDTH (100)", "641", "not a multiple of 8"}},
                   {"a type code that is not the parameter's, set",
                    [&] { return set32(framesPerSecond, 10, 2); },
                    kInvalidArgument,
                    {"FG_TRIGGER_FRAMESPERSECOND (90)", "type code 5 (double), not 2 (uint32_t)"}},
                   {"a type code that is not the parameter's, read",
                    [&] { return Fg_getParameterWithType(grabber, width, &value, 0, 5); },
                    kInvalidArgument,
                    {"FG_WIDTH (100)",
                     "type code 2 (uint32_t), 1 (int32_t), 4 (uint64_t) or 3 (int64_t), not 5 "
                     "(double)"}},
                   {"a type code that a parameter of the frame-grabber library does not take",
                    [&] { return Fg_getParameterWithType(grabber, 3050, &value, 0, 5); },
                    FG_SIM_TYPE_NOT_ACCEPTED,
                    {"grabcore: ", "FG_NR_OF_DMAS (3050)", "takes the type code", "not 5"}},
                   {"a DMA index the applet does not have",
                    [&] { return Fg_getParameterWithType(grabber, width, &value, 1, 2); },
                    kInvalidArgument,
                    {"FG_WIDTH (100)", "DMA index 1", "DMA index 0 only"}},
                   {"a null value",
                    [&] { return Fg_setParameterWithType(grabber, width, nullptr, 0, 2); },
                    kInvalidArgument,
                    {"Fg_setParameterWithType", "FG_WIDTH (100)", "null pointer"}},
                   {"a write of a read-only parameter",
                    [&] { return set32(2000, 1, 2); },
                    -12,
                    {"read-only SDK parameter 'FG_CAMSTATUS'"}},
               });
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

// Fg_Init of an applet that cannot be created: its last error (0 when it was).
int32_t FailedInit(const char* applet, uint32_t board) {
  Fg_Struct* grabber = Fg_Init(applet, board);
  if (grabber != nullptr) Fg_FreeGrabber(grabber);
  return grabber == nullptr ? Fg_getLastErrorNumber(nullptr) : 0;
}

// A misspelt applet name; without the board file that gives it its board (VEXA_SIM_BOARDS), the
// applet meets a board of another type.
TEST(UserMistakes, TheAppletsInit) {
  ErrorRecords records;
  ExpectEachLeavesOneRecordSayingWhy(
      records,
      {{"Fg_Init of an applet the installation does not have",
        [] { return FailedInit("Grabmno", kAppletBoard); },
        FG_SIM_NO_APPLET_FILE,
        {"grabcore: ", "applet Grabmno", "libGrabmno.so", "No such file", "applets: Grabmono"}},
       {"Fg_Init of the applet on a TB-1200-CXP6-x4",
        [] { return FailedInit("Grabmono", kCoaXPressBoard); },
        FG_SIM_APPLET_WRONG_BOARD,
        {"grabcore: ", "Grabmono", "board 1", "TB-1200-CXP12-x1", "TB-1200-CXP6-x4",
         "VEXA_SIM_BOARDS"}}});
}

// A first acquisition: a wait for a picture that does not come answers the time-out and says
// what was waited for and why nothing came (with the start-up settings the camera simulator is
// off and no camera sends pictures); a DMA channel the design lacks is named.
TEST(UserMistakes, AnAcquisitionWhosePicturesDoNotCome) {
  ErrorRecords records;
  Fg_Struct* grabber = Fg_Init("Grabmono", kAppletBoard);
  ASSERT_NE(nullptr, grabber) << Fg_getLastErrorNumber(nullptr);
  const auto waitFor = [grabber](int64_t picture, int32_t seconds) {
    const int64_t answer = Fg_getLastPicNumberBlockingEx(grabber, picture, 0, seconds, nullptr);
    EXPECT_EQ(answer < 0 ? answer : 0, Fg_getLastErrorNumber(grabber));
    return static_cast<int32_t>(answer);
  };
  const int32_t simulatorSource = Fg_getParameterIdByName(grabber, "FG_CAMERASIMULATOR_ENABLE");
  const uint32_t simulator = 1;  // FG_CAMERASIMULATOR
  ExpectEachLeavesOneRecordSayingWhy(
      records, {{"a wait before any acquisition",
                 [&] { return waitFor(1, 0); },
                 FG_SIM_PICTURE_TIMEOUT,
                 {"grabcore: ", "Fg_getLastPicNumberBlockingEx", "picture 1", "DMA channel 0",
                  "time-out of 0 s", "no acquisition was started", "-2120"}},
                {"an acquisition with the start-up settings",
                 [&] {
                   EXPECT_EQ(0, Fg_AcquireEx(grabber, 0, 0, 0, nullptr));
                   return waitFor(1, 1);
                 },
                 FG_SIM_PICTURE_TIMEOUT,
                 {"picture 1", "time-out of 1 s", "camera simulator is off",
                  "FG_CAMERASIMULATOR_ENABLE", "no camera sends pictures"}},
                {"a wait after the acquisition was stopped",
                 [&] {
                   EXPECT_EQ(0, Fg_stopAcquireEx(grabber, 0, nullptr, 0));
                   return waitFor(1, 0);
                 },
                 FG_SIM_PICTURE_TIMEOUT,
                 {"picture 1", "stopped (Fg_stopAcquireEx) after 0 pictures"}},
                {"a wait beyond the pictures the acquisition was started for",
                 [&] {
                   EXPECT_EQ(0,
                             Fg_setParameterWithType(grabber, simulatorSource, &simulator, 0, 2));
                   EXPECT_EQ(0, Fg_AcquireEx(grabber, 0, 1, 0, nullptr));
                   EXPECT_EQ(1, waitFor(1, 10));
                   return waitFor(2, 0);
                 },
                 FG_SIM_PICTURE_TIMEOUT,
                 {"picture 2", "started for 1 pictures", "not among them"}},
                {"an acquisition on a DMA channel the design lacks",
                 [&] { return Fg_AcquireEx(grabber, 1, 0, 0, nullptr); },
                 FG_SIM_UNKNOWN_DMA,
                 {"grabcore: ", "Fg_AcquireEx", "DMA channel 1", "DMA channel 0 only"}}});
  EXPECT_EQ(0, Fg_stopAcquireEx(grabber, 0, nullptr, 0));
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
  EXPECT_TRUE(records.Take().empty());
}

TEST(UserMistakes, PortsAndMasksTheBoardDoesNotHave) {
  ErrorRecords records;
  Board coaXPress(kCoaXPressBoard);
  Board clhs(kClhsBoard);
  ASSERT_NE(nullptr, coaXPress.handle());
  ASSERT_NE(nullptr, clhs.handle());
  VgcCameraHandle* camera = nullptr;
  ExpectEachLeavesOneRecordSayingWhy(
      records, {
                   {"a power mask that names none of the board's ports",
                    [&] { return Vgc_powerSwitchExt(coaXPress.handle(), 0x10, 1); },
                    kInvalidPortMask,
                    {"Invalid port mask 0x10", "none of the board's 4 ports (0 to 3, mask 0xF)"}},
                   {"a scan mask that leaves out ports of a CoaXPress board",
                    [&] { return Vgc_scanPorts(coaXPress.handle(), 0x1, kScanMs, 0); },
                    kInvalidPortMask,
                    {"Invalid port mask 1:", "every port", "4 ports (0 to 3, mask 0xF)"}},
                   {"a scan mask that leaves out a channel of a Camera Link HS board",
                    [&] { return Vgc_scanPorts(clhs.handle(), 0x1, kScanMs, 0); },
                    kInvalidPortMask,
                    {"Invalid port mask 0x1", "both channels", "2 ports (0 to 1, mask 0x3)"}},
                   {"a camera on a port the board does not have",
                    [&] { return Vgc_getCamera(coaXPress.handle(), 9, &camera); },
                    kInvalidPortMask,
                    {"Invalid port index 9", "4 ports (0 to 3, mask 0xF)"}},
               });
}

// Refusals of the camera-control library that a program meets with a camera and a board: each
// says why in its one record.
TEST(UserMistakes, PropertiesRegistersAndDescriptionsRefused) {
  ErrorRecords records;
  Board board(kCoaXPressBoard);
  VgcCameraHandle* camera = board.ScannedCamera(0);
  ASSERT_NE(nullptr, camera);
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  uint32_t word = 0;
  uint32_t linkSpeed = 0;
  uint32_t uint32Type = VGC_PROPERTY_TYPE_UINT32;
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(camera, "LINKSPEED", &linkSpeed, &uint32Type, nullptr));
  const auto setProperty = [camera](const char* name, uint32_t value) {
    return Vgc_setCameraPropertyWithType(camera, name, &value, VGC_PROPERTY_TYPE_UINT32, nullptr);
  };
  ExpectEachLeavesOneRecordSayingWhy(
      records,
      {
          {"a direct register read of a port the board does not have",
           [&] { return Vgc_DirectRegisterRead(board.handle(), 9, 0, &word); },
           kInvalidPortMask,
           {"Invalid port index 9", "4 ports (0 to 3, mask 0xF)"}},
          {"a description into a buffer too small",
           [&] {
             char buffer[16];
             size_t size = sizeof buffer;
             return Vgc_getGenICamXML(camera, buffer, &size);
           },
           -1991,
           {"Vgc_getGenICamXML", "a buffer of 16 bytes does not hold the description"}},
          {"a board property of a name no board has",
           [&] { return Vgc_getBoardPropertyWithType(board.handle(), "NrOfCamera", &word, 1, nullptr); },
           -1101,
           {"Vgc_getBoardPropertyWithType: NrOfCamera", "no board property of that name",
            "NrOfCameras"}},
          {"a camera property of a name no camera has",
           [&] { return setProperty("LINKSPEEDS", 3125); },
           -1101,
           {"Vgc_setCameraPropertyWithType: LINKSPEEDS 3125", "no camera property of that name",
            "LINKSPEED"}},
          {"a link speed no camera runs",
           [&] { return setProperty("LINKSPEED", 3000); },
           -1200,
           {"Vgc_setCameraPropertyWithType: LINKSPEED 3000", "1250, 2500, 3125"}},
          {"more links than a camera has",
           [&] { return setProperty("NROFLINKS", 5); },
           -1991,
           {"Vgc_setCameraPropertyWithType: NROFLINKS 5", "0 to 4 links"}},
          {"a stream packet size of no whole words",
           [&] { return setProperty("STREAMPACKETSIZE", 0xFFFFFFFF); },
           -1205,
           {"Vgc_setCameraPropertyWithType: STREAMPACKETSIZE 4294967295", "4-byte words"}},
          {"a stream packet size the camera refuses",
           [&] { return setProperty("STREAMPACKETSIZE", 16384); },
           -1205,
           {"Vgc_setCameraPropertyWithType: STREAMPACKETSIZE 16384", "the camera on port 0 refuses"}},
          {"a camera property read with another type",
           [&] {
             uint32_t doubleType = VGC_PROPERTY_TYPE_DOUBLE;
             return Vgc_getCameraPropertyWithType(camera, "LINKSPEED", &word, &doubleType, nullptr);
           },
           -1990,
           {"Vgc_getCameraPropertyWithType: LINKSPEED", "its type is 1", "not 2"}},
      });
  // Nothing refused was taken.
  uint32_t now = 0;
  ASSERT_EQ(0, Vgc_getCameraPropertyWithType(camera, "LINKSPEED", &now, &uint32Type, nullptr));
  EXPECT_EQ(linkSpeed, now);
}

// The frame-grabber library's calls on a record that is not open, and the applet's refusals that
// leave their code as the last error.
TEST(UserMistakes, RecordsNotOpenTreesAndStatusesRefused) {
  ErrorRecords records;
  Fg_Struct* grabber = Fg_Init("Grabmono", kAppletBoard);
  ASSERT_NE(nullptr, grabber) << Fg_getLastErrorNumber(nullptr);
  Fg_Struct* freed = Fg_Init(nullptr, kCoaXPressBoard);
  ASSERT_NE(nullptr, freed);
  ASSERT_EQ(0, Fg_FreeGrabber(freed));
  uint32_t value = 0;
  // The answer of a call on the record, which is the record's last error too.
  const auto lastErrorToo = [grabber](int64_t answer) {
    EXPECT_EQ(answer, Fg_getLastErrorNumber(grabber));
    return static_cast<int32_t>(answer);
  };
  ExpectEachLeavesOneRecordSayingWhy(
      records,
      {
          {"a parameter read with a null record",
           [&] { return Fg_getParameterWithType(nullptr, 100, &value, 0, 2); },
           FG_SIM_RECORD_NOT_OPEN,
           {"grabcore: Fg_getParameterWithType", "a null record", "-2"}},
          {"a free of a record freed already",
           [&] { return Fg_FreeGrabber(freed); },
           FG_SIM_RECORD_NOT_OPEN,
           {"grabcore: Fg_FreeGrabber", "freed by Fg_FreeGrabber", "-2"}},
          {"the tree of a port the applet does not have",
           [&] { return lastErrorToo(Fg_getParameterInfo(grabber, 7) == nullptr ? -2075 : 0); },
           -2075,
           {"vexa.wrapper.Grabmono", "Fg_getParameterInfo", "port 7"}},
          {"an acquisition status of a DMA channel the design lacks",
           [&] { return lastErrorToo(Fg_getStatusEx(grabber, 1, 0, 1, nullptr)); },
           FG_SIM_UNKNOWN_DMA,
           {"grabcore: ", "Fg_getStatusEx", "DMA channel 1"}},
          {"an acquisition status that names nothing",
           [&] { return lastErrorToo(Fg_getStatusEx(grabber, 77, 0, 0, nullptr)); },
           FG_SIM_UNKNOWN_PARAMETER,
           {"grabcore: ", "Fg_getStatusEx", "status 77 names nothing"}},
      });
  EXPECT_EQ(0, Fg_FreeGrabber(grabber));
}

// A scan registers a placeholder camera for each free port, which Vgc_getCameraCount counts: its
// connection says that no camera is on that port.
TEST(UserMistakes, AConnectionOfAFreePortsPlaceholder) {
  ErrorRecords records;
  Board board(kCoaXPressBoard);
  VgcCameraHandle* placeholder = board.ScannedCamera(1);
  ASSERT_NE(nullptr, placeholder);
  ASSERT_EQ(4, Vgc_getCameraCount(board.handle()));
  ExpectEachLeavesOneRecordSayingWhy(records,
                                     {{"Vgc_connectCamera of the placeholder of port 1",
                                       [&] { return Vgc_connectCamera(placeholder); },
                                       -1202,
                                       {"No camera on port 1", "the port scan found none there"}}});
}

// The vendor name of the CoaXPress camera (its device information's first text, 32 bytes).
void NameTheCamera(const std::string& vendor) {
  // The HAL stand-in that the frame-grabber library loaded.
  static const auto poke = vexa_test::ModuleSymbol<decltype(&VexaSimCxpPokeCamera)>(
      dlopen((vexa_test::StageDir() + "/bin/libvexa_hal.so").c_str(), RTLD_NOW),
      "VexaSimCxpPokeCamera");
  ASSERT_NE(nullptr, poke);
  uint8_t field[32] = {};
  std::memcpy(field, vendor.data(), std::min(vendor.size(), sizeof field - 1));
  ASSERT_EQ(0, poke(kCoaXPressBoard, 0, 0x2000, field, sizeof field));
}

// Another camera plugged in the camera's place while its power was off: its handle's link
// connection answers -1000 (its record names both cameras), and every access of the handle then
// answers with one record that says why, not as a null handle would.
TEST(UserMistakes, AHandleWhoseLinkConnectionFoundAnotherCamera) {
  ErrorRecords records;
  Board board(kCoaXPressBoard);
  VgcCameraHandle* camera = board.ScannedCamera(0);
  ASSERT_NE(nullptr, camera);
  const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
  ASSERT_NE(nullptr, info);
  ASSERT_NE(nullptr, info->DeviceVendorName);
  const std::string vendor = info->DeviceVendorName;
  ASSERT_EQ(0, Vgc_connectCamera(camera));
  ASSERT_EQ(0, Vgc_LinkConnect(board.handle(), camera));
  // Not watched: the loss of its link is no event here.
  ASSERT_EQ(0, Vgc_LinkDisconnect(camera));
  ASSERT_EQ(0, Vgc_powerSwitchExt(board.handle(), 0x1, 0));
  ASSERT_NO_FATAL_FAILURE(NameTheCamera("Another Vendor"));
  ASSERT_EQ(0, Vgc_powerSwitchExt(board.handle(), 0x1, 1));
  struct OwnNameAtTheEnd {
    std::string vendor;
    ~OwnNameAtTheEnd() { NameTheCamera(vendor); }
  } ownName{vendor};

  uint32_t word = 0;
  int64_t width = 0;
  const std::vector<std::string> why = {"Invalid camera handle", "another camera on port 0",
                                        "Vgc_LinkConnect"};
  ExpectEachLeavesOneRecordSayingWhy(
      records, {
                   {"the link connection",
                    [&] { return Vgc_LinkConnect(board.handle(), camera); },
                    kInvalidCamera,
                    {"Another camera answers on port 0", "Another Vendor", vendor}},
                   {"a register read", [&] { return Vgc_registerReadFromCamera(camera, &word, 0); },
                    kInvalidCamera, why},
                   {"a feature read", [&] { return Vgc_getIntegerValue(camera, "Width", &width); },
                    -1999, why},
               });
}

}  // namespace
