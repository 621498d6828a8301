// What the board-kind tests share: the simulation's test controls, camera properties and the
// layout of a board's cameras, the link state of a Camera Link HS channel through the public
// board property, and a board opened through the frame-grabber library and the camera-control
// library that is let go on every way out of a test (as a fixture or as an object), so that no
// board's link-state threads outlive the test that opened it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace board_kinds_test {

// Link states of a Camera Link HS channel (board property "CLHSLinkState").
constexpr uint32_t kLinkReady = 1;
constexpr uint32_t kLinkDown = 2;
constexpr uint32_t kLinkResetPending = 3;

// A test control of the simulated boards (the HAL stand-in that the frame-grabber library
// loaded).
template <typename Function>
Function SimControl(const char* name) {
  void* hal = dlopen((vexa_test::StageDir() + "/bin/libvexa_hal.so").c_str(), RTLD_NOW);
  return reinterpret_cast<Function>(hal != nullptr ? dlsym(hal, name) : nullptr);
}

// A fault as a kind's control names it: its code, how many events it takes, its parameter.
struct Fault {
  const char* name;
  uint32_t code;
  uint32_t count;
  uint32_t param;
};

// A fault of the camera on a port: the simulation's control of the kind with the fault's code,
// its count and its parameter; the control's status (-99 when the control is missing).
using Inject = int32_t (*)(uint32_t board, uint32_t port, uint32_t fault, uint32_t count,
                           uint32_t param);

// The kind's control, looked up once by its name.
template <typename Control, const char* kName>
int32_t InjectWith(uint32_t board, uint32_t port, uint32_t fault, uint32_t count, uint32_t param) {
  static const auto inject = SimControl<Control>(kName);
  return inject != nullptr ? inject(board, port, fault, count, param) : -99;
}
inline constexpr char kCxpControl[] = "VexaSimCxpInjectCameraFault";
inline constexpr char kClControl[] = "VexaSimClInjectFault";
inline constexpr char kClhsControl[] = "VexaSimClhsInjectFault";
inline const Inject InjectCxp = &InjectWith<decltype(&VexaSimCxpInjectCameraFault), kCxpControl>;
inline const Inject InjectCl = &InjectWith<decltype(&VexaSimClInjectFault), kClControl>;
inline const Inject InjectClhs = &InjectWith<decltype(&VexaSimClhsInjectFault), kClhsControl>;

// A fault count that does not run out while a test runs.
constexpr uint32_t kForEver = 0x7FFFFFFF;

// One board of two_cameras.boards, with cameras on ports (channels) 0 and 1.
struct TwoCameraBoard {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  Inject inject;
};
inline const TwoCameraBoard kTwoCameraCoaXPress{"CoaXPress", 0, 0xF, false, InjectCxp};
inline const TwoCameraBoard kTwoCameraLink{"CameraLink", 1, 0x3, false, InjectCl};
inline const TwoCameraBoard kTwoCameraLinkHs{"CameraLinkHs", 3, 0x3, true, InjectClhs};

// A camera property (a link's, with link given), expected to be read.
inline uint32_t CameraProperty(VgcCameraHandle* camera, const char* name,
                               const uint32_t* link = nullptr) {
  uint32_t value = 0xDEAD;
  uint32_t type = VGC_PROPERTY_TYPE_UINT32;
  uint32_t argument = link != nullptr ? *link : 0;
  EXPECT_EQ(0, Vgc_getCameraPropertyWithType(camera, name, &value, &type,
                                             link != nullptr ? &argument : nullptr))
      << name;
  return value;
}

// The handles of the board's four camera slots (null for an empty slot).
inline std::vector<VgcCameraHandle*> CameraHandles(VgcBoardHandle* board) {
  std::vector<VgcCameraHandle*> handles(4);
  for (uint32_t index = 0; index < 4; ++index) {
    EXPECT_EQ(0, Vgc_getCameraByIndex(board, index, &handles[index]));
  }
  return handles;
}

// The layout of the cameras in the board's slots, one line each: every property a board
// configuration records, whether the camera is connected, and its master port.
inline std::string CameraLayouts(VgcBoardHandle* board) {
  std::ostringstream text;
  for (VgcCameraHandle* camera : CameraHandles(board)) {
    text << "\n";
    if (camera == nullptr) continue;
    for (const char* name :
         {"CONNECTED", "MASTERID", "NROFLINKS", "LINKSPEED", "STREAMPACKETSIZE", "MASTERPORT"}) {
      text << " " << name << "=" << CameraProperty(camera, name);
    }
    for (uint32_t slot = 0; slot < 4; ++slot) {
      text << " " << static_cast<int32_t>(CameraProperty(camera, "FGPORT", &slot)) << "/"
           << static_cast<int32_t>(CameraProperty(camera, "APPLETPORT", &slot)) << "/"
           << CameraProperty(camera, "MASTERLINK", &slot);
    }
  }
  return text.str();
}

inline uint32_t LinkState(VgcBoardHandle* board, uint32_t channel) {
  uint32_t state = 0;
  EXPECT_EQ(0, Vgc_getBoardPropertyWithType(board, "CLHSLinkState", &state,
                                            VGC_PROPERTY_TYPE_UINT32, &channel));
  return state;
}

// Waits up to a minute for the channel's link to reach the state; true when it did.
inline bool WaitForLinkState(VgcBoardHandle* board, uint32_t channel, uint32_t wanted) {
  for (int i = 0; i < 600 && LinkState(board, channel) != wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return LinkState(board, channel) == wanted;
}

// Runs first on this thread and second on another, both let go at the same moment, so that
// they meet inside the library; their results, in that order.
template <typename First, typename Second>
std::pair<int32_t, int32_t> AtOnce(First first, Second second) {
  std::atomic<int> arrived{0};
  const auto atBarrier = [&arrived](auto& call) {
    ++arrived;
    while (arrived.load() < 2) std::this_thread::yield();
    return call();
  };
  int32_t secondResult = -1;
  std::thread other([&] { secondResult = atBarrier(second); });
  const int32_t firstResult = atBarrier(first);
  other.join();
  return {firstResult, secondResult};
}

// A board of the board file; TearDown frees the board handle and the board record.
class OpenBoard : public ::testing::Test {
 protected:
  // Opens the board record and initialises the board for every port.
  void Open(uint32_t boardIndex) {
    grabber = Fg_Init(nullptr, boardIndex);
    ASSERT_NE(nullptr, grabber);
    ASSERT_EQ(0, Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0));
  }
  // Opens the board and, once its links are up where the board's own threads bring them up
  // (linkThreads: Camera Link HS), scans the ports of portMask and links the cameras found.
  void OpenAndScan(uint32_t boardIndex, uint32_t portMask, bool linkThreads, uint32_t scanMs) {
    ASSERT_NO_FATAL_FAILURE(Open(boardIndex));
    if (linkThreads) {
      for (uint32_t channel = 0; channel < 2; ++channel) {
        ASSERT_TRUE(WaitForLinkState(board, channel, kLinkReady)) << "channel " << channel;
      }
    }
    ASSERT_EQ(0, Vgc_scanPorts(board, portMask, scanMs, 0));
    ASSERT_EQ(0, Vgc_LinkConnect(board, nullptr));
  }
  void TearDown() override { Close(); }
  // Frees the board handle and the board record, as TearDown does.
  void Close() {
    if (board != nullptr) Vgc_freeBoard(board);
    board = nullptr;
    if (grabber != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber));
    }
    grabber = nullptr;
  }

  Fg_Struct* grabber = nullptr;
  VgcBoardHandle* board = nullptr;
};

// A board of the board file, opened through the frame-grabber library and initialised for every
// port; both are freed with the object.
class BoardOfFile {
 public:
  explicit BoardOfFile(uint32_t index) : index_(index) {
    grabber_ = Fg_Init(nullptr, index);
    EXPECT_NE(nullptr, grabber_) << "board " << index;
    if (grabber_ == nullptr) return;
    opened_ = Vgc_initBoardEx(grabber_, 0, &handle_, 0xFFFF, 0);
    EXPECT_EQ(0, opened_) << "board " << index;
  }
  ~BoardOfFile() {
    if (handle_ != nullptr) Vgc_freeBoard(handle_);
    if (grabber_ != nullptr) {
      EXPECT_EQ(0, Fg_FreeGrabber(grabber_));
    }
  }
  BoardOfFile(const BoardOfFile&) = delete;
  BoardOfFile& operator=(const BoardOfFile&) = delete;

  bool Opened() const { return handle_ != nullptr && opened_ == 0; }
  uint32_t Index() const { return index_; }
  VgcBoardHandle* Handle() const { return handle_; }
  Fg_Struct* Grabber() const { return grabber_; }
  // Frees the board handle; the board record stays open.
  void Release() {
    Vgc_freeBoard(handle_);
    handle_ = nullptr;
  }
  // Forgets the board handle, which another thread has freed; the board record stays open.
  void Forget() { handle_ = nullptr; }

 private:
  uint32_t index_;
  Fg_Struct* grabber_ = nullptr;
  VgcBoardHandle* handle_ = nullptr;
  int32_t opened_ = -1;
};

// A handle of a board on a board record that stays open, initialised for every port, its links
// up where the board's own threads bring them up (linkThreads: Camera Link HS); freed with the
// object.
class HandleOnRecord {
 public:
  HandleOnRecord(Fg_Struct* grabber, bool linkThreads) {
    EXPECT_EQ(0, Vgc_initBoardEx(grabber, 0, &board_, 0xFFFF, 0));
    if (board_ == nullptr || !linkThreads) return;
    for (uint32_t channel = 0; channel < 2; ++channel) {
      EXPECT_TRUE(WaitForLinkState(board_, channel, kLinkReady)) << "channel " << channel;
    }
  }
  ~HandleOnRecord() {
    if (board_ != nullptr) Vgc_freeBoard(board_);
  }
  HandleOnRecord(const HandleOnRecord&) = delete;
  HandleOnRecord& operator=(const HandleOnRecord&) = delete;

  VgcBoardHandle* Board() const { return board_; }

 private:
  VgcBoardHandle* board_ = nullptr;
};

}  // namespace board_kinds_test
