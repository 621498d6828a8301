// A board whose creation runs out of memory at any allocation leaves nothing behind: no entry
// in the process-wide board list, no link-state thread polling a freed controller. Each
// allocation of the creation (board object, then its controller, as the C interface's board
// initialisation does) fails in turn, and so does each allocation of the whole export with its
// call trace on; AddressSanitizer reports any use of the freed objects.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <thread>

#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "genicam_test/FailingAllocation.h"
#include "model/VGCBoardInterface.h"
#include "outside/BoardRecord.h"
#include "vexa_sim_control.h"

namespace {

using vexa::genicam::VGCBoardInterface;

// Board 0 of a board description file of the source tree, opened with its design, and the
// board record a frame-grabber library would hand over.
class SimBoardRecord {
 public:
  explicit SimBoardRecord(const std::string& file) {
    // The HAL stand-in the bindings load from the installation.
    void* hal = dlopen((std::string(std::getenv("VEXA_STAGE_DIR")) + "/bin/libvexa_hal.so").c_str(),
                       RTLD_NOW);
    EXPECT_NE(nullptr, hal) << dlerror();
    const auto configure =
        reinterpret_cast<decltype(&VexaSimConfigure)>(dlsym(hal, "VexaSimConfigure"));
    const std::string path = std::string(std::getenv("VEXA_SOURCE_DIR")) + "/" + file;
    EXPECT_GE(configure(path.c_str()), 1) << path;
    int32_t status = 0;
    device_ = VHalInitDevice(0, &status);
    EXPECT_NE(nullptr, device_) << status;
    char designFile[4096] = {};
    VHalGetBoardInfoString(device_, "design/file", designFile, sizeof designFile);
    design_ = KelLoadKelFileWithType(
        designFile, static_cast<int32_t>(VHalGetBoardInfoInt(device_, "board/type")));
    EXPECT_NE(nullptr, design_) << designFile;
    std::memcpy(record_ + vexa::outside::kBoardRecordDeviceOffset, &device_, sizeof device_);
    std::memcpy(record_ + vexa::outside::kBoardRecordDesignOffset, &design_, sizeof design_);
  }
  ~SimBoardRecord() {
    KelUnloadKelFile(design_);
    VHalFreeDevice(device_);
  }
  SimBoardRecord(const SimBoardRecord&) = delete;
  SimBoardRecord& operator=(const SimBoardRecord&) = delete;

  Fg_Struct* Record() { return reinterpret_cast<Fg_Struct*>(record_); }

 private:
  VHalDevice* device_ = nullptr;
  KelDesign* design_ = nullptr;
  alignas(8) unsigned char record_[512] = {};
};

// Fails each allocation of the creation in turn until a creation runs through; returns the
// number of allocations that failed.
long FailEachAllocationOfTheCreation(SimBoardRecord& record, VGCBoardInterface& bystander) {
  for (long index = 0;; ++index) {
    VGCBoardInterface* board = nullptr;
    int status = -1;
    alloc_test::FailAllocation(index);
    try {
      board = new VGCBoardInterface();
      status = board->CreateController(record.Record(), 0, 0xFFFF);
    } catch (const std::bad_alloc&) {
    }
    const bool failed = alloc_test::StopFailing();
    delete board;

    // Only the bystander is listed, and every listed board is alive.
    const auto boards = VGCBoardInterface::ListBoards();
    EXPECT_EQ(1u, boards.size()) << "allocation " << index;
    for (VGCBoardInterface* listed : boards) EXPECT_EQ(listed, &bystander);
    for (VGCBoardInterface* listed : boards) listed->GetInterfaceKind();
    if (!failed) {
      EXPECT_EQ(0, status);
      return index;
    }
  }
}

struct Design {
  const char* boardsFile;
};

class BoardCreationFailure : public testing::TestWithParam<Design> {};

TEST_P(BoardCreationFailure, LeavesNoListedBoardAndNoRunningThread) {
  SimBoardRecord record(GetParam().boardsFile);
  // A board made whole first, which stays listed; its creation also makes the process-wide
  // objects made on first use (logging, settings), so that only the board's own allocations
  // are counted.
  VGCBoardInterface bystander;
  ASSERT_EQ(0, bystander.CreateController(record.Record(), 0, 0xFFFF));
  const long allocations = FailEachAllocationOfTheCreation(record, bystander);
  std::cout << allocations << " allocations failed in turn\n";
  EXPECT_GT(allocations, 10);
  // A thread left running on a freed controller would poll it meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardCreationFailure,
                         testing::Values(Design{"tests/cxp_link/boards/small_boards.boards"},
                                         Design{"tests/clhs/boards/sim_x2.boards"}));

// The export fails each allocation in turn, the trace's included (the library's logger traces,
// as the test's environment sets): a call that fails lists no board and hands none out, and
// once no allocation fails the call lists its board. What the export adds to the creation is the
// same for every board kind; the Camera Link HS board has the fewest allocations.
TEST(BoardInitialisationFailure, FailedInitialisationOfTheExportLeavesNoBoard) {
  SimBoardRecord record("tests/clhs/boards/sim_x2.boards");
  VGCBoardInterface* bystander = nullptr;
  ASSERT_EQ(0, Vgc_initBoardEx(record.Record(), 0, &bystander, 0xFFFF, 0));
  long index = 0;
  for (bool failed = true; failed; ++index) {
    VGCBoardInterface* board = nullptr;
    alloc_test::FailAllocation(index);
    const int32_t status = Vgc_initBoardEx(record.Record(), 0, &board, 0xFFFF, 0);
    failed = alloc_test::StopFailing();
    const size_t listed = VGCBoardInterface::ListBoards().size();
    if (status == 0) {
      EXPECT_NE(nullptr, board) << "allocation " << index;
      EXPECT_EQ(2u, listed) << "allocation " << index;
      Vgc_freeBoard(board);
    } else {
      EXPECT_EQ(nullptr, board) << "allocation " << index << ": " << status;
      EXPECT_EQ(1u, listed) << "allocation " << index << ": " << status;
    }
  }
  std::cout << index << " calls, one allocation failing in each but the last\n";
  Vgc_freeBoard(bystander);
}

}  // namespace
