// The HAL functions of the simulated boards. HAL functions that the system does not need from
// a simulated board are not exported; their stubs in the camera-control library answer as
// for a missing entry. VHalReadFirmware is offered only under its older name VHalTx4ReadSPI.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "BoardRegistry.h"
#include "outside/BoardTypes.h"
#include "outside/HalEntries.h"

#define VEXA_HAL_EXPORT __attribute__((visibility("default")))
// Each entry of VEXA_HAL_ENTRIES becomes an exported extern "C" declaration with that result, name
// and parameters. The remaining macro arguments are unused here, so each definition below has to
// match its declaration.
#define VEXA_HAL_DECLARE_EXPORT(group, result, name, parameters, arguments, answer) \
  extern "C" VEXA_HAL_EXPORT result name parameters;
VEXA_HAL_ENTRIES(VEXA_HAL_DECLARE_EXPORT)
#undef VEXA_HAL_DECLARE_EXPORT
extern "C" VEXA_HAL_EXPORT int32_t VHalTx4ReadSPI(VHalDevice* device, uint32_t address, void* data,
                                                  uint32_t length);

namespace {

using vexa::sim::BoardRegistry;
using vexa::sim::FirmwareModule;
using vexa::sim::kNotServed;
using vexa::sim::SimBoard;

// HAL status codes answered to callers. kQueueNotServed is what a queue call returns when no
// module serves it.
constexpr int32_t kInvalidDevice = -1;
constexpr int32_t kInvalidArgument = -2;
constexpr int32_t kNoSuchBoard = -5;
constexpr int32_t kInvalidPort = -61;
constexpr int32_t kQueueNotServed = -1;
// What VHalGetMaxDevices reports; Open itself does not limit handles to this count.
constexpr uint32_t kMaxDevices = 16;
// 16u << 20 is 16 MiB, the flash range that VHalTx4ReadSPI accepts.
constexpr uint32_t kFlashSize = 16u << 20;

// Runs `operation` on the device's board unless the handle is not open (kInvalidDevice) or a
// call fault for `call` is armed (its status).
template <typename Operation>
int32_t OnBoard(VHalDevice* device, const char* call, Operation operation) {
  const auto board = BoardRegistry::Instance().BoardOf(device);
  if (!board) return kInvalidDevice;
  // A nonzero call-fault status is returned in place of the call's own result, and the operation
  // does not run.
  if (const int32_t status = board->CallFault(call)) return status;
  return operation(*board);
}

// Asks each module of the board in turn, in one access of the board; `unserved` when none
// serves the call.
template <typename Hook>
int32_t AskModules(SimBoard& board, int32_t unserved, Hook hook) {
  // The first module whose hook answers anything but kNotServed decides the result. If the first
  // module answers -61, a second module that would answer 0 is never asked.
  return board.Transact([&] {
    for (const auto& module : board.Modules()) {
      const int32_t status = hook(*module);
      if (status != kNotServed) return status;
    }
    return unserved;
  });
}

int32_t CopyText(const std::string& text, char* buffer, uint32_t size) {
  // Needs room for the terminating NUL. A 5-character text needs a size of 6 or more; with size 5
  // it returns kInvalidArgument and writes nothing.
  if (buffer == nullptr || size <= text.size()) return kInvalidArgument;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

// Library setup and teardown have nothing to do for simulated boards and always return 0.
int32_t VHalInitLibraries(const char*) {
  return 0;
}
int32_t VHalFreeLibraries() {
  return 0;
}

VHalDevice* VHalInitDevice(uint32_t boardIndex, int32_t* status) {
  VHalDevice* device = BoardRegistry::Instance().Open(boardIndex);
  // `status` is optional; when it is null the status is simply not written.
  if (status != nullptr) *status = device != nullptr ? 0 : kNoSuchBoard;
  return device;
}

int32_t VHalFreeDevice(VHalDevice* device) {
  return BoardRegistry::Instance().Close(device) ? 0 : kInvalidDevice;
}

int32_t VHalGetDeviceCount() {
  return static_cast<int32_t>(BoardRegistry::Instance().Count());
}
int32_t VHalGetMaxDevices() {
  return static_cast<int32_t>(kMaxDevices);
}

uint32_t VHalGetBoardIndex(VHalDevice* device, uint32_t) {
  const int64_t index = BoardRegistry::Instance().IndexOf(device);
  // A handle that is not open reads as 0xFFFFFFFF. The second parameter is ignored.
  return index < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(index);
}

int32_t VHalRegisterRead(VHalDevice* device, uint32_t address, uint64_t* value) {
  if (value == nullptr) return kInvalidArgument;
  // __func__ gives "VHalRegisterRead", the call name under which a call fault is looked up.
  return OnBoard(device, __func__,
                 [&](SimBoard& board) { return board.ReadRegister(address, value); });
}

int32_t VHalConfigureFpga(VHalDevice* device, const void* image, uint64_t length) {
  return OnBoard(device, "VHalConfigureFpga", [&](SimBoard& board) {
    if (image == nullptr) return kInvalidArgument;
    // The image is design-profile text up to its first NUL.
    std::string error;
    auto design = vexa::sim::DesignProfile::Parse(
        std::string_view(static_cast<const char*>(image), length), "image", ".", error);
    // A design that does not parse, or does not run on this board's type, is refused before
    // RunDesign is reached.
    if (!design || !design->RunsOn(board.Description().type)) return kInvalidArgument;
    return board.RunDesign(*design);
  });
}

int32_t VHalRegisterWrite(VHalDevice* device, uint32_t address, uint64_t value) {
  return OnBoard(device, __func__,
                 [&](SimBoard& board) { return board.WriteRegister(address, value); });
}

// Does not go through OnBoard, so call faults do not apply. A null key, an unknown key or a closed
// handle all read 0, the same as a real value of 0.
uint32_t VHalGetBoardInfoInt(VHalDevice* device, const char* key) {
  const auto board = BoardRegistry::Instance().BoardOf(device);
  if (!board || key == nullptr) return 0;
  const auto& description = board->Description();
  const std::string name = key;
  if (name == "board/type") return description.type;
  if (name == "board/serial") return description.serial;
  if (name == "firmware/major") return description.firmwareMajor;
  if (name == "firmware/minor") return description.firmwareMinor;
  if (name == "board/index") return description.index;
  return 0;
}

// The null key is checked before the handle, so it gives kInvalidArgument even for a handle that
// is not open.
int32_t VHalGetBoardInfoString(VHalDevice* device, const char* key, char* text, uint32_t size) {
  if (key == nullptr) return kInvalidArgument;
  return OnBoard(device, __func__, [&](SimBoard& board) {
    const std::string name = key;
    if (name == "board/name") {
      // A board type without a name is reported as "unknown".
      const char* boardName = vexa::boards::BoardTypeName(board.Description().type);
      return CopyText(boardName != nullptr ? boardName : "unknown", text, size);
    }
    if (name == "design/name") return CopyText(board.DesignName(), text, size);
    if (name == "design/file") return CopyText(board.Description().designPath, text, size);
    return kInvalidArgument;
  });
}

// Also bypasses call faults. It reads 0 when the handle is not open, when no module serves the
// camera index, or when the serving module answers nonzero.
uint32_t VHalGetCameraStatusExtended(VHalDevice* device, uint32_t index) {
  const auto board = BoardRegistry::Instance().BoardOf(device);
  if (!board) return 0;
  uint32_t status = 0;
  const int32_t result = AskModules(*board, kNotServed, [&](FirmwareModule& module) {
    return module.CameraStatus(index, &status);
  });
  return result == 0 ? status : 0;
}

int32_t VHalClSerInit(VHalDevice* device, uint32_t port, uint32_t baudRate, int32_t* rxQueue,
                      int32_t* txQueue) {
  if (rxQueue == nullptr || txQueue == nullptr) return kInvalidArgument;
  return OnBoard(device, __func__, [&](SimBoard& board) {
    // When no module serves the port, the answer is kInvalidPort.
    return AskModules(board, kInvalidPort, [&](FirmwareModule& module) {
      return module.SerialInit(port, baudRate, rxQueue, txQueue);
    });
  });
}

int32_t VHalClSerSetBaudrate(VHalDevice* device, uint32_t port, uint32_t baudRate) {
  return OnBoard(device, __func__, [&](SimBoard& board) {
    return AskModules(board, kInvalidPort, [&](FirmwareModule& module) {
      return module.SerialSetBaudrate(port, baudRate);
    });
  });
}

int32_t VHalDataQueueReadBufferLong(VHalDevice* device, int32_t queue, uint32_t* words,
                                    uint32_t byteCount, uint32_t timeoutMs) {
  if (words == nullptr && byteCount != 0) return kInvalidArgument;
  return OnBoard(device, __func__, [&](SimBoard& board) {
    // Until the bytes are there or the time is up, looking again without the board's lock: what
    // fills the queue may be another program's.
    using Clock = std::chrono::steady_clock;
    // With timeoutMs 0 the deadline is already reached on the first pass, so the module is told
    // not to wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The pause doubles after each sleep: 50, 100, 200, 400 and 800 µs, then 1000 µs from then on.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      const auto now = Clock::now();
      const int32_t status = AskModules(board, kQueueNotServed, [&](FirmwareModule& module) {
        // The last argument becomes false once the deadline has passed.
        return module.QueueReadWords(queue, words, byteCount, now < deadline);
      });
      // Any answer other than kWouldWait ends the loop, including errors and kQueueNotServed.
      if (status != vexa::sim::kWouldWait) return status;
      // The sleep never runs past the deadline: with 300 µs left and a pause of 800 µs, it sleeps
      // 300 µs.
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
  });
}

int32_t VHalDataQueueWriteBuffer(VHalDevice* device, int32_t queue, const uint8_t* bytes,
                                 uint32_t count, uint32_t timeoutMs) {
  if (bytes == nullptr && count != 0) return kInvalidArgument;
  return OnBoard(device, __func__, [&](SimBoard& board) {
    // timeoutMs goes straight to the module; there is no retry loop here, unlike the read.
    return AskModules(board, kQueueNotServed, [&](FirmwareModule& module) {
      return module.QueueWrite(queue, bytes, count, timeoutMs);
    });
  });
}

int32_t VHalDataQueueGetNrOfWords(VHalDevice* device, int32_t queue) {
  return OnBoard(device, __func__, [&](SimBoard& board) {
    return AskModules(board, kQueueNotServed,
                      [&](FirmwareModule& module) { return module.QueueWordCount(queue); });
  });
}

int32_t VHalDataQueueFlush(VHalDevice* device, int32_t queue) {
  return OnBoard(device, __func__, [&](SimBoard& board) {
    return AskModules(board, kQueueNotServed,
                      [&](FirmwareModule& module) { return module.QueueFlush(queue); });
  });
}

int32_t VHalDataQueueClear(VHalDevice* device, int32_t queue) {
  return OnBoard(device, __func__, [&](SimBoard& board) {
    return AskModules(board, kQueueNotServed,
                      [&](FirmwareModule& module) { return module.QueueClear(queue); });
  });
}

int32_t VHalDataQueueReleaseLock(VHalDevice* device, int32_t queue) {
  return OnBoard(device, __func__, [&](SimBoard& board) {
    // When no module serves the queue, releasing it answers 0.
    return AskModules(board, 0, [&](FirmwareModule& module) { return module.QueueRelease(queue); });
  });
}

// The configuration flash reads as erased.
int32_t VHalTx4ReadSPI(VHalDevice* device, uint32_t address, void* data, uint32_t length) {
  // A null buffer is refused even when the length is 0.
  if (data == nullptr) return kInvalidArgument;
  // Checking the address first keeps kFlashSize - address from wrapping. At address 0xFFFFF0, 16
  // bytes are accepted and 17 are refused.
  if (address > kFlashSize || length > kFlashSize - address) return kInvalidArgument;
  return OnBoard(device, __func__, [&](SimBoard&) {
    // Every byte reads 0xFF, the erased value.
    std::memset(data, 0xFF, length);
    return 0;
  });
}

}  // extern "C"
