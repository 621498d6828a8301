// The Camera Link serial channel of the simulated HAL: serial ports 0 and 1 of a Camera Link
// board, each with a receive and a transmit data queue, and a simulated GenCP camera behind
// the port. The receive queue delivers each serial byte in the low byte of a 32-bit word.
//
// Board keys (all optional):
//   clserial.port<p>.camera = 1     camera plugged into port p (default: port 0 only)
//   clserial.port<p>.rate = 1       baud-rate flag the camera listens at (1: 9600)
//   clserial.port<p>.rates = 0xFF   supported baud-rate flags of the camera
//   clserial.port<p>.zipped = 1     first manifest entry: 0 plain, 1 zipped, 2 marked zipped
//                                   but plain bytes
//   clserial.port<p>.files = 2      entry count the manifest table claims (it lists at most 2)
//   clserial.port<p>.vendor / .model / .serial   device strings
//   clserial.port<p>.busy = 0       the port is held by someone else: set-up answers -28
//   clserial.port<p>.answer_busy / .answer_late / .answer_pending / .answer_duplicate /
//   .answer_lost_byte / .answer_damaged_byte = n   faults of the camera's first n answers
//   clserial.port<p>.answer_pending_ms = 0         time its pending acknowledges ask for
// These and the other faults of vexa_sim_cl_control.h are injected at run time with
// VexaSimClInjectFault.
//
// On a board that programs share (VEXA_SIM_SHARED_BOARDS) a port's set-up is recorded for the
// others, and another program's set-up of a port closes this program's queues of the port, as a
// set-up anew here does: the port answers through them no more until it is set up again.
#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BoardRegistry.h"
#include "SimGenCPCamera.h"
#include "outside/BoardTypes.h"
#include "vexa_sim/FirmwareModule.h"
#include "vexa_sim_cl_control.h"
#include "vexa_sim_control.h"

namespace vexa_sim::cl {
namespace {

constexpr uint32_t kPorts = 2;
constexpr int32_t kInvalidPort = -61;
constexpr int32_t kPortInUse = -28;
constexpr int32_t kQueueClosed = -1;  // a queue of a released or replaced set-up
// Receive queue of port p: base + 4g + 2p, transmit: + 1, where g counts the port's set-ups: the
// queues of a set-up that was released or set up anew are no longer the port's.
constexpr int32_t kQueueBase = 0x4C00;
constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

uint32_t FlagOfRate(uint32_t rate) {
  for (uint32_t bit = 0; bit < 8; ++bit)
    if (kRates[bit] == rate) return 1u << bit;
  return 0;
}

struct SerialPort {
  bool busy = false;
  bool initialised = false;
  uint32_t setUps = 0;       // the port's set-ups so far; the last one's queues are its own
  bool receiveOpen = false;  // the last set-up's queues, until released
  bool transmitOpen = false;
  uint32_t closedWrites = 0;  // writes through queues no longer the port's
  uint32_t rateFlag = 1;
  std::optional<SimGenCPCamera> camera;
  bool present = false;
  std::vector<uint8_t> received;  // bytes waiting in the receive queue
};

class ClSerialModule : public vexa::sim::FirmwareModule {
 public:
  // `board` records the port set-ups for the other programs that share the board.
  explicit ClSerialModule(vexa::sim::BoardContext& board) : board_(board) {
    const vexa::sim::BoardDescription& d = board.Description();
    for (uint32_t p = 0; p < kPorts; ++p) {
      const std::string key = "clserial.port" + std::to_string(p) + ".";
      auto number = [&](const char* name, uint64_t fallback) {
        return static_cast<uint32_t>(d.GetNumber(key + name, fallback).value_or(fallback));
      };
      SerialPort& port = ports_[p];
      port.busy = number("busy", 0) != 0;
      if (number("camera", p == 0 ? 1 : 0) == 0) continue;
      CameraSetup setup;
      setup.rateFlag = number("rate", 1);
      setup.supportedRates = number("rates", 0xFF);
      setup.firstFile =
          static_cast<CameraSetup::FirstFile>(std::min<uint32_t>(number("zipped", 1), 2));
      setup.manifestCount = d.GetNumber(key + "files", 2).value_or(2);
      setup.vendor = d.Get(key + "vendor").value_or(setup.vendor);
      setup.model = d.Get(key + "model").value_or(setup.model);
      setup.serial =
          d.Get(key + "serial").value_or("CL" + std::to_string(d.index) + std::to_string(p));
      setup.faults.busy = number("answer_busy", 0);
      setup.faults.late = number("answer_late", 0);
      setup.faults.pending = number("answer_pending", 0);
      setup.faults.pendingMs = number("answer_pending_ms", 0);
      setup.faults.duplicate = number("answer_duplicate", 0);
      setup.faults.lostByte = number("answer_lost_byte", 0);
      setup.faults.damagedByte = number("answer_damaged_byte", 0);
      port.camera.emplace(setup);
      port.present = true;
    }
  }

  int32_t SerialInit(uint32_t port, uint32_t baudRate, int32_t* rxQueue,
                     int32_t* txQueue) override {
    if (port >= kPorts) return kInvalidPort;
    std::lock_guard<std::mutex> lock(mutex_);
    SerialPort& serial = ports_[port];
    if (serial.busy) return kPortInUse;
    const uint32_t flag = FlagOfRate(baudRate);
    if (flag == 0) return kInvalidPort;
    serial.initialised = true;
    serial.rateFlag = flag;
    serial.received.clear();
    ++serial.setUps;
    serial.receiveOpen = serial.transmitOpen = true;
    const int32_t queues =
        kQueueBase + static_cast<int32_t>(4 * (serial.setUps % 0x100000) + 2 * port);
    if (rxQueue != nullptr) *rxQueue = queues;
    if (txQueue != nullptr) *txQueue = queues + 1;
    board_.RecordReset(port, VEXA_SIM_RESET_SERIAL);
    return 0;
  }

  // Another program set the port up: this program's queues of it close.
  void ApplyReset(vexa::sim::RegisterFile&, uint32_t port, uint32_t kind,
                  std::chrono::steady_clock::time_point) override {
    if (kind != VEXA_SIM_RESET_SERIAL || port >= kPorts) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++ports_[port].setUps;
    ports_[port].received.clear();
  }

  int32_t SerialSetBaudrate(uint32_t port, uint32_t baudRate) override {
    if (port >= kPorts) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t flag = FlagOfRate(baudRate);
    if (!ports_[port].initialised || flag == 0) return kInvalidPort;
    ports_[port].rateFlag = flag;
    return 0;
  }

  int32_t QueueReadWords(int32_t queue, uint32_t* words, uint32_t byteCount,
                         uint32_t timeoutMs) override {
    SerialPort* port = PortOfQueue(queue, false);
    if (port == nullptr) return vexa::sim::kNotServed;
    if (words == nullptr) return -2;
    const uint32_t wanted = byteCount / 4;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!IsOpen(*port, queue)) return kQueueClosed;
    // Until enough bytes are there (delayed answers included as they fall due) or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto due = TakeDueAnswers(*port);
      if (port->received.size() >= wanted) break;
      const auto until = due && *due < deadline ? *due : deadline;
      if (arrived_.wait_until(lock, until) == std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= deadline) {
        break;
      }
    }
    const uint32_t count = std::min<uint32_t>(wanted, static_cast<uint32_t>(port->received.size()));
    for (uint32_t i = 0; i < count; ++i) words[i] = port->received[i];
    port->received.erase(port->received.begin(), port->received.begin() + count);
    return static_cast<int32_t>(count * 4);
  }

  int32_t QueueWrite(int32_t queue, const uint8_t* bytes, uint32_t count, uint32_t) override {
    SerialPort* port = PortOfQueue(queue, true);
    if (port == nullptr) return vexa::sim::kNotServed;
    if (bytes == nullptr && count != 0) return -2;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A transmitter that writes after its close: nothing reaches the line.
      if (!IsOpen(*port, queue)) {
        ++port->closedWrites;
        return kQueueClosed;
      }
      if (port->camera && port->present && count != 0)
        port->camera->Receive(bytes, count, port->rateFlag, port->received);
    }
    arrived_.notify_all();
    return static_cast<int32_t>(count);
  }

  int32_t QueueWordCount(int32_t queue) override {
    SerialPort* port = PortOfQueue(queue, false);
    if (port == nullptr) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpen(*port, queue)) return kQueueClosed;
    TakeDueAnswers(*port);
    return static_cast<int32_t>(port->received.size());
  }

  int32_t QueueFlush(int32_t queue) override {
    SerialPort* port = PortOfQueue(queue, true);
    if (port == nullptr) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    return IsOpen(*port, queue) ? 0 : kQueueClosed;
  }

  int32_t QueueClear(int32_t queue) override {
    SerialPort* port = PortOfQueue(queue, false);
    if (port == nullptr) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsOpen(*port, queue)) return kQueueClosed;
    port->received.clear();
    return 0;
  }

  int32_t QueueRelease(int32_t queue) override {
    SerialPort* port = PortOfQueue(queue, queue % 2 != 0);
    if (port == nullptr) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (IsOpen(*port, queue)) (queue % 2 != 0 ? port->transmitOpen : port->receiveOpen) = false;
    return 0;
  }

  // Index 0: camera on port 0; index 1: camera on port 1; index 2 stays clear (no camera
  // holds both connectors).
  int32_t CameraStatus(uint32_t index, uint32_t* status) override {
    if (index > 2) return vexa::sim::kNotServed;
    std::lock_guard<std::mutex> lock(mutex_);
    *status = index < kPorts && ports_[index].camera && ports_[index].present ? 1 : 0;
    return 0;
  }

  // Test control.
  int32_t SetPresent(uint32_t port, bool present) {
    if (port >= kPorts) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ports_[port].camera) return -1;
    // Plugged back, the camera starts as after power-up.
    if (present && !ports_[port].present) ports_[port].camera->PowerUp();
    ports_[port].present = present;
    return 0;
  }
  int32_t CameraRate(uint32_t port, uint32_t* flag) {
    if (port >= kPorts || flag == nullptr) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ports_[port].camera) return -1;
    *flag = ports_[port].camera->RateFlag();
    return 0;
  }
  int32_t InjectFault(uint32_t port, int32_t fault, uint32_t count, uint32_t param) {
    if (port >= kPorts) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ports_[port].camera) return -1;
    AnswerFaults& faults = ports_[port].camera->Faults();
    // In the order of VexaSimClFault.
    uint32_t* counters[] = {&faults.busy,      &faults.late,       &faults.pending,
                            &faults.duplicate, &faults.lostByte,   &faults.damagedByte,
                            &faults.silence,   &faults.errors,     &faults.stalls,
                            &faults.delayed,   &faults.shortWrites};
    if (fault < 0 || fault >= static_cast<int32_t>(std::size(counters))) return -2;
    *counters[fault] = count;
    if (fault == VEXA_SIM_CL_PENDING || fault == VEXA_SIM_CL_STALL) faults.pendingMs = param;
    if (fault == VEXA_SIM_CL_SILENCE) faults.answeredFirst = param;
    if (fault == VEXA_SIM_CL_ERROR_STATUS) faults.errorStatus = param;
    if (fault == VEXA_SIM_CL_DELAYED) faults.delayMs = param;
    if (fault == VEXA_SIM_CL_SHORT_WRITE) faults.shortWriteBytes = param;
    return 0;
  }
  int32_t PeekCamera(uint32_t port, uint64_t address, uint8_t* bytes, uint32_t length) {
    if (port >= kPorts || (bytes == nullptr && length != 0)) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ports_[port].camera) return -1;
    return ports_[port].camera->Peek(address, bytes, length) ? 0 : -2;
  }
  int32_t PokeCamera(uint32_t port, uint64_t address, const uint8_t* bytes, uint32_t length) {
    if (port >= kPorts || (bytes == nullptr && length != 0)) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ports_[port].camera) return -1;
    return ports_[port].camera->Poke(address, bytes, length) ? 0 : -2;
  }
  int32_t PortStats(uint32_t port, VexaSimClPortCounters* counters) {
    if (port >= kPorts || counters == nullptr) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    counters->setUps = ports_[port].setUps;
    counters->closedWrites = ports_[port].closedWrites;
    counters->lastRequestId = ports_[port].camera ? ports_[port].camera->LastRequestId() : 0;
    return 0;
  }
  int32_t HostRate(uint32_t port, uint32_t* flag) {
    if (port >= kPorts || flag == nullptr) return -2;
    std::lock_guard<std::mutex> lock(mutex_);
    *flag = ports_[port].rateFlag;
    return 0;
  }

 private:
  // The port of a queue of any of its set-ups; null for another module's queue.
  SerialPort* PortOfQueue(int32_t queue, bool transmit) {
    const int32_t offset = queue - kQueueBase;
    if (offset < 0 || (offset % 2 == 1) != transmit) return nullptr;
    return &ports_[(offset / 2) % kPorts];
  }
  // Whether a queue belongs to the port's last set-up and is not released.
  static bool IsOpen(const SerialPort& port, int32_t queue) {
    const int32_t offset = queue - kQueueBase;
    if (static_cast<uint32_t>(offset / 4) != port.setUps % 0x100000) return false;
    return offset % 2 != 0 ? port.transmitOpen : port.receiveOpen;
  }
  // Moves the camera's delayed answers that are due into the receive queue; when the next is due.
  static std::optional<std::chrono::steady_clock::time_point> TakeDueAnswers(SerialPort& port) {
    if (!port.camera) return std::nullopt;
    return port.camera->TakeDueAnswers(port.received);
  }

  vexa::sim::BoardContext& board_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  SerialPort ports_[kPorts];
};

std::mutex gRegistryMutex;
std::map<uint32_t, ClSerialModule*>& Registry() {
  static std::map<uint32_t, ClSerialModule*> registry;
  return registry;
}

class RegisteredModule : public ClSerialModule {
 public:
  explicit RegisteredModule(vexa::sim::BoardContext& board)
      : ClSerialModule(board), board_(board.Description().index) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    Registry()[board_] = this;
  }
  ~RegisteredModule() override {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = Registry().find(board_);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
  }

 private:
  uint32_t board_;
};

std::unique_ptr<vexa::sim::FirmwareModule> CreateClSerialModule(vexa::sim::BoardContext& board) {
  if (!vexa::boards::IsCameraLinkBoard(board.Description().type)) return nullptr;
  return std::make_unique<RegisteredModule>(board);
}

template <typename Fn>
int32_t WithModule(uint32_t board, Fn fn) {
  vexa::sim::CatchUpSharedBoard(board);
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  auto it = Registry().find(board);
  if (it == Registry().end()) return -1;
  return fn(*it->second);
}

}  // namespace
}  // namespace vexa_sim::cl

VEXA_SIM_REGISTER_MODULE("clserial", &vexa_sim::cl::CreateClSerialModule);

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClSetCameraPresent(
    uint32_t board, uint32_t port, int32_t present) {
  return vexa_sim::cl::WithModule(
      board, [&](vexa_sim::cl::ClSerialModule& m) { return m.SetPresent(port, present != 0); });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClCameraRate(uint32_t board,
                                                                              uint32_t port,
                                                                              uint32_t* flag) {
  return vexa_sim::cl::WithModule(
      board, [&](vexa_sim::cl::ClSerialModule& m) { return m.CameraRate(port, flag); });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClHostRate(uint32_t board,
                                                                            uint32_t port,
                                                                            uint32_t* flag) {
  return vexa_sim::cl::WithModule(
      board, [&](vexa_sim::cl::ClSerialModule& m) { return m.HostRate(port, flag); });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClPeekCamera(
    uint32_t board, uint32_t port, uint64_t address, uint8_t* bytes, uint32_t length) {
  return vexa_sim::cl::WithModule(board, [&](vexa_sim::cl::ClSerialModule& m) {
    return m.PeekCamera(port, address, bytes, length);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClPokeCamera(
    uint32_t board, uint32_t port, uint64_t address, const uint8_t* bytes, uint32_t length) {
  return vexa_sim::cl::WithModule(board, [&](vexa_sim::cl::ClSerialModule& m) {
    return m.PokeCamera(port, address, bytes, length);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClPortStats(
    uint32_t board, uint32_t port, VexaSimClPortCounters* counters) {
  return vexa_sim::cl::WithModule(
      board, [&](vexa_sim::cl::ClSerialModule& m) { return m.PortStats(port, counters); });
}

extern "C" __attribute__((visibility("default"))) int32_t VexaSimClInjectFault(
    uint32_t board, uint32_t port, int32_t fault, uint32_t count, uint32_t param) {
  return vexa_sim::cl::WithModule(board, [&](vexa_sim::cl::ClSerialModule& m) {
    return m.InjectFault(port, fault, count, param);
  });
}
