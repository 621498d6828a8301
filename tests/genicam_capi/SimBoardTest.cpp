// The C interface over a simulated CoaXPress board opened through the frame-grabber stand-in:
// the whole road from the board record to a feature read, the board description of the trace,
// the use count and the refusals of the board initialisation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CapiFixture.h"
#include "bindings/HalBinding.h"
#include "capi/ApiTrace.h"
#include "grabcore.h"
#include "outside/BoardRecord.h"
#include "vexa/core/plex/LibraryInitController.h"
#include "vexa_sim_control.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/TestNames.h"

namespace {

using capi_test::LibraryRecords;
using vexa::core::plex::LibraryInitController;

TEST(SimBoard, ScanConnectReadAndRelease) {
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(grabber, nullptr);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
  ASSERT_NE(board, nullptr);
  ASSERT_EQ(Vgc_scanPorts(board, 0xF, 1000, 0), 0);
  ASSERT_EQ(Vgc_isCameraAvailable(board, 0), 1);
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(Vgc_getCamera(board, 0, &camera), 0);
  ASSERT_EQ(Vgc_connectCamera(camera), 0);

  int64_t width = 0;
  EXPECT_EQ(Vgc_getIntegerValue(camera, "Width", &width), 0);
  EXPECT_GT(width, 0);
  const char* vendor = nullptr;
  EXPECT_EQ(Vgc_getStringValue(camera, "DeviceVendorName", &vendor), 0);
  EXPECT_STRNE(vendor, "");
  uint32_t standard = 0;
  EXPECT_EQ(Vgc_registerReadFromCamera(camera, &standard, 0x0000), 0);
  EXPECT_EQ(standard, 0xC0A79AE5u);
  uint32_t direct = 0;
  EXPECT_EQ(Vgc_DirectRegisterRead(board, 0, 0x0000, &direct), 0);
  EXPECT_EQ(direct, 0xC0A79AE5u);
  uint8_t bytes[4] = {};
  EXPECT_EQ(Vgc_memoryReadFromCamera(camera, bytes, 0x0000, 4), 0);
  EXPECT_EQ(bytes[0], 0xC0);  // memory keeps the camera's byte order
  // CoaXPress addresses are 32 bits wide: 0x1_0000_0000 is refused, not read as 0x0000.
  uint32_t beyond = 0;
  EXPECT_EQ(Vgc_registerReadFromCamera(camera, &beyond, 0x100000000ull), -1991);
  EXPECT_EQ(Vgc_memoryReadFromCamera(camera, bytes, 0x100000000ull, 4), -1991);
  EXPECT_EQ(Vgc_memoryReadFromCamera(camera, bytes, 0xFFFFFFFEull, 4), -1991);
  EXPECT_EQ(beyond, 0u);

  Vgc_freeBoard(board);
  EXPECT_EQ(Fg_FreeGrabber(grabber), 0);
}

// Zero-length transfers send nothing and answer the drain's status; a length whose padded size
// does not fit 32 bits is refused instead of wrapping to nothing.
TEST(SimBoard, ZeroAndOversizedTransferLengths) {
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(grabber, nullptr);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
  ASSERT_EQ(Vgc_scanPorts(board, 0xF, 1000, 0), 0);
  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(Vgc_getCamera(board, 0, &camera), 0);

  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t bytes[4] = {9, 9, 9, 9};
  uint32_t length = 0;
  EXPECT_EQ(Vgc_memoryWriteToCamera(camera, data, 0x6000, 0), 0);
  EXPECT_EQ(Vgc_DirectRegisterWriteMem(board, 0, 0x6000, data, 0), 0);
  EXPECT_EQ(Vgc_DirectRegisterReadMem(board, 0, 0x6000, bytes, &length), 0);
  EXPECT_EQ(bytes[0], 9);
  for (const uint32_t oversized : {0xFFFFFFFDu, 0xFFFFFFFFu}) {
    EXPECT_EQ(Vgc_memoryWriteToCamera(camera, data, 0, oversized), -1991) << oversized;
    EXPECT_EQ(Vgc_DirectRegisterWriteMem(board, 0, 0, data, oversized), -1991) << oversized;
    length = oversized;
    EXPECT_EQ(Vgc_DirectRegisterReadMem(board, 0, 0, bytes, &length), -1991) << oversized;
  }
  EXPECT_EQ(bytes[0], 9);

  Vgc_freeBoard(board);
  EXPECT_EQ(Fg_FreeGrabber(grabber), 0);
}

// The frame-grabber stand-in's board records: opened by index, refused for a board that does
// not exist or an applet that is not installed, freed once.
TEST(SimBoard, FrameGrabberRecords) {
  EXPECT_EQ(Fg_Init(nullptr, 7), nullptr);  // the default configuration has one board
  EXPECT_EQ(Fg_getLastErrorNumber(nullptr), -101);
  EXPECT_EQ(Fg_InitEx("Acq_SingleCXP6x4AreaGray", 0, 0), nullptr);
  EXPECT_EQ(Fg_getLastErrorNumber(nullptr), FG_SIM_NO_APPLET_FILE);
  Fg_Struct* grabber = Fg_InitEx(nullptr, 0, 0);
  ASSERT_NE(grabber, nullptr);
  EXPECT_EQ(Fg_getLastErrorNumber(nullptr), 0);
  EXPECT_EQ(Fg_getLastErrorNumber(grabber), 0);
  EXPECT_NE(vexa::outside::BoardRecordDevice(grabber), nullptr);
  EXPECT_EQ(Fg_FreeGrabber(grabber), 0);
  EXPECT_EQ(Fg_FreeGrabber(grabber), -2);
  EXPECT_EQ(Fg_FreeGrabber(nullptr), -2);
}

TEST(SimBoard, BoardDescriptionAndInitRefusals) {
  LibraryRecords records;
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  ASSERT_NE(grabber, nullptr);
  char type[16];
  std::snprintf(type, sizeof type, "%x",
                VHalGetBoardInfoInt(vexa::outside::BoardRecordDevice(grabber), "board/type"));
  EXPECT_EQ(vexa::genicam::capi::FormatBoardDescription(grabber),
            ",handle=(struct Fg_Struct const *)" + vexa::genicam::capi::FormatPointer(grabber) +
                ",board-index=0,board-serial=12000000,board-type=" + type);

  // The leave record of a successful initialisation carries the new handle.
  records.Clear();
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
  const std::vector<std::string> texts = records.Texts(1);
  ASSERT_FALSE(texts.empty());
  const std::string arguments = vexa::genicam::capi::FormatBoardDescription(grabber) +
                                ",port-mask=65535,handle=(struct Fg_Struct *)" +
                                vexa::genicam::capi::FormatPointer(grabber);
  const std::string leave = texts.back();
  EXPECT_NE(
      leave.find(",handle=(struct VgcBoardHandle *)" + vexa::genicam::capi::FormatPointer(board) +
                 ",return=0" + arguments + "|Leaving Vgc_initBoardEx"),
      std::string::npos)
      << leave;
  Vgc_freeBoard(board);

  records.Clear();
  EXPECT_EQ(Vgc_initBoardEx(grabber, 2, nullptr, 1, 7), -1991);
  EXPECT_TRUE(records.HasMessage("Invalid board handle pointer", 5));
  EXPECT_EQ(Fg_FreeGrabber(grabber), 0);
}

TEST(SimBoard, UseCountOfOneBoardInAFreshProcess) {
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    Fg_Struct* grabber = Fg_Init(nullptr, 0);
    ASSERT_NE(grabber, nullptr);
    VgcBoardHandle* board = nullptr;
    ASSERT_EQ(Vgc_initBoardEx(grabber, 0, &board, 0xFFFF, 0), 0);
    EXPECT_EQ(LibraryInitController::GetUseCount(), 2);  // the board and the library
    Vgc_freeBoard(board);
    EXPECT_EQ(LibraryInitController::GetUseCount(), 1);
    Fg_FreeGrabber(grabber);
  }));
}

// Boards initialised at the same moment as the first users: the library still takes its own
// count once, so it stays initialised, with a live logger, after the last board is freed. Each
// round starts from an uninitialised library (GenICamDeinit returns the library's count).
TEST(SimBoard, BoardsInitialisedTogetherLeaveTheLibraryItsOwnCount) {
  constexpr int kBoards = 4;
  constexpr int kRounds = 100;
  vexa_test::TemporaryFolder folder("capi-first-users");
  std::string boards;
  for (int i = 0; i < kBoards; ++i) boards += "[board]\ntype = TB-1200-CXP6-x4\n";
  vexa_test::WriteTextFile(folder / "boards.txt", boards);
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        Fg_Struct* grabbers[kBoards] = {};
        for (int i = 0; i < kBoards; ++i) {
          grabbers[i] = Fg_Init(nullptr, static_cast<uint32_t>(i));
          ASSERT_NE(grabbers[i], nullptr);
        }
        for (int round = 0; round < kRounds; ++round) {
          std::atomic<int> waiting{kBoards};
          std::vector<std::thread> threads;
          for (Fg_Struct* grabber : grabbers) {
            threads.emplace_back([&waiting, grabber] {
              --waiting;
              while (waiting.load() > 0) std::this_thread::yield();
              VgcBoardHandle* board = nullptr;
              EXPECT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
              Vgc_freeBoard(board);
            });
          }
          for (std::thread& thread : threads) thread.join();
          ASSERT_EQ(LibraryInitController::GetUseCount(), 1) << "round " << round;
          // The library logs the next board's calls through its logger.
          VgcBoardHandle* board = nullptr;
          EXPECT_EQ(Vgc_initBoard(grabbers[0], 0, &board), 0);
          Vgc_freeBoard(board);
          GenICamDeinit();
          ASSERT_EQ(LibraryInitController::GetUseCount(), 0);
        }
        for (Fg_Struct* grabber : grabbers) Fg_FreeGrabber(grabber);
      },
      {{{"VEXA_SIM_BOARDS", folder / "boards.txt"}}, {}, 120}));
}

// The library's count returned by GenICamDeinit while a board still holds one, then the board's
// release as the last: the logger goes with that release, and the next board's traced calls
// (level 1 in this program) log through a live one, not the one released (ASan tells).
TEST(SimBoard, TheLastReleaseByABoardAfterGenICamDeinitLeavesNoLoggerBehind) {
  EXPECT_TRUE(vexa_test::RunInFreshProcess([] {
    Fg_Struct* grabber = Fg_Init(nullptr, 0);
    ASSERT_NE(grabber, nullptr);
    for (int round = 0; round < 2; ++round) {
      GenICamInit();
      VgcBoardHandle* board = nullptr;
      ASSERT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
      GenICamDeinit();
      Vgc_freeBoard(board);
      ASSERT_EQ(LibraryInitController::GetUseCount(), 0) << "round " << round;
    }
    VgcBoardHandle* board = nullptr;
    EXPECT_EQ(Vgc_initBoard(grabber, 0, &board), 0);
    Vgc_freeBoard(board);
    GenICamDeinit();
    Fg_FreeGrabber(grabber);
  }));
}

// A board whose register lock cannot be opened (a folder holds the name of the lock's file:
// it is no lock file) leaves no board behind and answers -1019, and the error record names the
// file, its owner and mode, and what to do. The test's lock names carry its own prefix, so the
// folder blocks only its own board 5.
TEST(SimBoard, ABoardWhoseRegisterLockCannotBeOpenedIsReported) {
  vexa_test::TemporaryFolder folder("capi-lock");
  std::string boards;
  for (int i = 0; i < 6; ++i) boards += "[board]\ntype = TB-1200-CXP6-x4\n";
  vexa_test::WriteTextFile(folder / "boards.txt", boards);
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        const std::string blocker = vexa_test::LockFilePath("vexa_genicam-board_5-reg_lock");
        ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0) << blocker;
        LibraryRecords records;
        Fg_Struct* grabber = Fg_Init(nullptr, 5);
        VgcBoardHandle* board = reinterpret_cast<VgcBoardHandle*>(grabber);
        EXPECT_EQ(Vgc_initBoard(grabber, 0, &board), -1019);
        rmdir(blocker.c_str());
        EXPECT_EQ(board, nullptr);
        EXPECT_STREQ(
            "The board's register lock cannot be opened, or another program held it too long (the "
            "log names the lock and its holder)",
            Vgc_getErrorDescription(-1019));
        const std::string record =
            "Exception while creating the link controller: can not open the requested lock: "
            "the lock file " +
            blocker + " (owner ";
        const std::string owner = "uid " + std::to_string(geteuid());
        const std::string problem =
            ", mode 0700) cannot be used: it is a folder, not a lock file. ";
        bool named = false;
        for (const std::string& message : records.Messages(5)) {
          named =
              named || (message.rfind(record, 0) == 0 && message.find(owner) != std::string::npos &&
                        message.find(problem) != std::string::npos &&
                        message.find("remove it (rmdir " + blocker + ")") != std::string::npos);
        }
        EXPECT_TRUE(named) << ::testing::PrintToString(records.Messages(5));
        EXPECT_TRUE(vexa::genicam::VGCBoardInterface::ListBoards().empty());
        EXPECT_EQ(LibraryInitController::GetUseCount(), 1);
        Fg_FreeGrabber(grabber);
      },
      {{{"VEXA_SIM_BOARDS", folder / "boards.txt"}}, {}}));
}

}  // namespace
