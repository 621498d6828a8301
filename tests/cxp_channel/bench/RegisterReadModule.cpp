// A module of the register-lock benchmark (register_lock_bench.cpp): simulated CoaXPress boards of
// the staged HAL, each brought up with a camera on port 0, reached through the firmware access
// layer of a copy of the camera-control library's internals that is the module's own (its symbols
// are hidden and bound inside it). Three modules are built, one with the library's locks, one
// with the reference lock of before in place of every named lock (SharedMemoryMutexLock.cpp) and
// one with the camera port's exchange as it was before (HandlePortExchange.cpp), so that one
// program measures them side by side.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "DiscoveryInfo.h"
#include "SimCameraRegisters.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "cxp/CxpControllerImpl.h"
#include "vexa/templates/platform/InterProcessLock.h"

namespace {

constexpr uint32_t kBoardType = 0xB210;  // TB-1200-CXP6-x4
constexpr uint32_t kMbps = 3125;
constexpr uint32_t kPacketSize = 1024;

struct Board {
  VHalDevice* device = nullptr;
  KelDesign* design = nullptr;
  std::unique_ptr<vexa::genicam::CxpControllerImpl> impl;
  // The board's register lock alone, as the controller names it.
  std::unique_ptr<vexa::templates::platform::InterProcessLock> lock;
  std::string lockPath;  // the lock's path, as VexaBenchLockPath gives it
};

}  // namespace

#define VEXA_BENCH_EXPORT extern "C" __attribute__((visibility("default")))

// Opens board `index` with the staged design and brings its port 0 up; null on failure.
VEXA_BENCH_EXPORT void* VexaBenchOpenBoard(uint32_t index) {
  auto board = std::make_unique<Board>();
  int32_t status = 0;
  board->device = VHalInitDevice(index, &status);
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  if (board->device == nullptr || stage == nullptr) return nullptr;
  const std::string design = std::string(stage) + "/bin/designs/cxp6_x4.design";
  board->design = KelLoadKelFileWithType(design.c_str(), static_cast<int32_t>(kBoardType));
  board->impl = std::make_unique<vexa::genicam::CxpControllerImpl>(
      vexa::genicam::CxpSpeedStore{}, board->device, board->design, kBoardType);
  if (board->impl->SetControlCoreReset(1, 0) != 0 || board->impl->SetUplinkBitRate(1, kMbps) != 0 ||
      board->impl->SetDownlinkBitRate(1, kMbps) != 0) {
    return nullptr;
  }
  board->impl->GetDiscoveryInfo()->SetCameraPort(0, 1, 0);
  board->impl->GetDiscoveryInfo()->SetControlPacketSize(1, kPacketSize);
  const std::string name = "vexa_genicam-board_" + std::to_string(index) + "-reg_lock";
  board->lock = std::make_unique<vexa::templates::platform::InterProcessLock>(name.c_str(), true);
  return board.release();
}

// Reads the camera's 4-byte Standard register; 0 when it answered its value.
VEXA_BENCH_EXPORT int VexaBenchReadRegister(void* opened) {
  uint32_t value = 0;
  auto* board = static_cast<Board*>(opened);
  return board->impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, &value, 4, true, 200) == 0 &&
                 value == vexa_sim::cxp::reg::kStandardMagic
             ? 0
             : 1;
}

// Takes the board's register lock, as a register sequence does, and gives it back; 0 when taken.
VEXA_BENCH_EXPORT int VexaBenchTakeAndRelease(void* opened) {
  auto* board = static_cast<Board*>(opened);
  if (!board->lock->TryLock(2000)) return 1;
  board->lock->Unlock();
  return 0;
}

// The path of the board's register lock, valid while the board is open.
VEXA_BENCH_EXPORT const char* VexaBenchLockPath(void* opened) {
  auto* board = static_cast<Board*>(opened);
  board->lockPath = board->lock->GetObjectPath();
  return board->lockPath.c_str();
}

VEXA_BENCH_EXPORT void VexaBenchCloseBoard(void* opened) {
  auto* board = static_cast<Board*>(opened);
  board->lock.reset();
  board->impl.reset();
  KelUnloadKelFile(board->design);
  VHalFreeDevice(board->device);
  delete board;
}
