// Firmware modules of the simulated HAL.
//
// A simulated board is a register file with an access log and fault injection, one for every
// program that opens it (StateSpace.h). Everything that makes a board more than memory (the CoaXPress firmware and its cameras, the Camera
// Link serial channel, the Camera Link HS command channel) is a firmware module: it claims
// register addresses of its board and serves the accesses to them, and it may serve the
// serial channel and data queues. Modules register themselves with VEXA_SIM_REGISTER_MODULE
// in their own source file; every .cpp below Platform/vexa_hal/ is built into the HAL, so a
// new module needs no edit anywhere else. Platform/vexa_hal/README.md describes the rules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexa_sim/BoardDescription.h"
#include "vexa_sim/StateSpace.h"

namespace vexa::sim {

class DesignProfile;

// Status a serial or data-queue hook answers when the module does not serve the port or
// queue; the HAL then asks the next module and finally answers its own error.
constexpr int32_t kNotServed = INT32_MIN;
// Status of a queue read that has not yet all it waits for (FirmwareModule::QueueReadWords).
constexpr int32_t kWouldWait = INT32_MIN + 1;

// The register file of one board, handed to register hooks. Hooks run with the board's lock
// held, so they must not block; these accessors take no further lock.
class RegisterFile {
 public:
  virtual ~RegisterFile() = default;
  // Content of a register (0 for one never written and without initial value).
  virtual uint64_t Get(uint32_t address) const = 0;
  // Stores a value; bits that fault injection holds cleared stay cleared.
  virtual void Set(uint32_t address, uint64_t value) = 0;
};

// What a module knows of the board it is attached to. Valid for the module's lifetime.
class BoardContext {
 public:
  virtual ~BoardContext() = default;
  virtual const BoardDescription& Description() const = 0;
  // The design loaded on the board (its register map).
  virtual const DesignProfile& Design() const = 0;
  // Address of a design register by name; 0 when the design lacks it.
  virtual uint32_t RegisterAddress(const std::string& name) const = 0;
  // Routes every access to `address` to `module` (one claim per address; a second claim of
  // the same address fails and returns false).
  virtual bool Claim(uint32_t address, class FirmwareModule* module) = 0;
  // Where the board keeps its state, one for every program on the board (StateSpace.h): a
  // module reserves its own in its factory, and finds it there in its hooks, which run with the
  // board's state current and share what they change.
  virtual StateSpace& State() = 0;
  // A module's write or serial set-up reset a part of the board, or set it up (`kind`,
  // VEXA_SIM_RESET_* of vexa_sim_control.h; `port` a port or channel, or VEXA_SIM_WHOLE_BOARD):
  // kept in the board's record of what happened (VexaSimReadBoardResets), which every program on
  // the board reads. Called from a hook.
  virtual void RecordReset(uint32_t port, uint32_t kind) = 0;
};

class FirmwareModule {
 public:
  virtual ~FirmwareModule() = default;

  // Register hooks for claimed addresses, called with the board's lock held and its state
  // current, after the access log and fault injection have had their say. Return 0 or a HAL status (negative),
  // which the caller of VHalRegisterRead/VHalRegisterWrite receives.
  // A write: the module decides what the register keeps (regs.Set) and what it sets off.
  virtual int32_t WriteRegister(RegisterFile& regs, uint32_t address, uint64_t value) {
    regs.Set(address, value);
    return 0;
  }
  // A read: `value` holds the stored content and may be replaced.
  virtual int32_t ReadRegister(RegisterFile& regs, uint32_t address, uint64_t& value) {
    (void)regs;
    (void)address;
    (void)value;
    return 0;
  }

  // A design was configured into the board (VHalConfigureFpga), its register file started
  // from the design's initial values: the module's state takes it as the hardware would (cores
  // held, receivers without their rate, ...). Called in the hook's conditions, with the module
  // made anew for the design.
  virtual void DesignConfigured(RegisterFile& regs) { (void)regs; }

  // Camera Link serial channel and data queues, in the hooks' conditions. Answer kNotServed for a
  // port or queue that is not yours. A read that waits answers kWouldWait while it has not all it
  // asks for: the board asks again, without its lock, until the time-out.
  virtual int32_t SerialInit(uint32_t port, uint32_t baudRate, int32_t* rxQueue, int32_t* txQueue) {
    (void)port, (void)baudRate, (void)rxQueue, (void)txQueue;
    return kNotServed;
  }
  virtual int32_t SerialSetBaudrate(uint32_t port, uint32_t baudRate) {
    (void)port, (void)baudRate;
    return kNotServed;
  }
  // Delivers serial bytes as 32-bit words (one byte per word, in the low byte); returns the
  // count of bytes of the word stream delivered (4 per serial byte) or a negative status. While
  // `mayWait` and fewer bytes are there than asked for, delivers none and answers kWouldWait.
  virtual int32_t QueueReadWords(int32_t queue, uint32_t* words, uint32_t byteCount,
                                 bool mayWait) {
    (void)queue, (void)words, (void)byteCount, (void)mayWait;
    return kNotServed;
  }
  // Accepts bytes for sending; returns the count accepted or a negative status.
  virtual int32_t QueueWrite(int32_t queue, const uint8_t* bytes, uint32_t count,
                             uint32_t timeoutMs) {
    (void)queue, (void)bytes, (void)count, (void)timeoutMs;
    return kNotServed;
  }
  // Words (serial bytes) waiting in a receive queue.
  virtual int32_t QueueWordCount(int32_t queue) {
    (void)queue;
    return kNotServed;
  }
  virtual int32_t QueueFlush(int32_t queue) {
    (void)queue;
    return kNotServed;
  }
  virtual int32_t QueueClear(int32_t queue) {
    (void)queue;
    return kNotServed;
  }
  // The holder lets go of a queue (VHalDataQueueReleaseLock).
  virtual int32_t QueueRelease(int32_t queue) {
    (void)queue;
    return kNotServed;
  }
  // Status bits of the camera input `index` (bit 0: camera present).
  virtual int32_t CameraStatus(uint32_t index, uint32_t* status) {
    (void)index, (void)status;
    return kNotServed;
  }
};

// Creates a module for a board, or returns nullptr when the module has nothing to do on it
// (a CoaXPress module on a Camera Link board). Claims are made here, through `board`.
using ModuleFactory = std::function<std::unique_ptr<FirmwareModule>(BoardContext& board)>;

// Records a module factory under its name ("cxp", "clserial", "clhs"); the names are the
// ones a board description's "modules" key lists and that prefix the module's own keys.
struct ModuleRegistrar {
  ModuleRegistrar(const char* name, ModuleFactory factory);
};

#define VEXA_SIM_REGISTER_MODULE_CONCAT2(a, b) a##b
#define VEXA_SIM_REGISTER_MODULE_CONCAT(a, b) VEXA_SIM_REGISTER_MODULE_CONCAT2(a, b)
// In a module's source file: VEXA_SIM_REGISTER_MODULE("cxp", &CreateCxpModule);
#define VEXA_SIM_REGISTER_MODULE(name, factory)                              \
  static const ::vexa::sim::ModuleRegistrar VEXA_SIM_REGISTER_MODULE_CONCAT( \
      vexaSimModule_, __LINE__)(name, factory)

}  // namespace vexa::sim
