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
// The ports, their queues and cameras are the board's, one for every program on it (its state,
// vexa_sim/StateSpace.h): a set-up of a port by any program closes the queues of the set-ups
// before, whichever program made them, and is recorded (VEXA_SIM_RESET_SERIAL).
#include <algorithm>
#include <iterator>
#include <memory>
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

// Bytes the receive queue of a port keeps for the host; what comes beyond is lost, as on a
// serial line nobody reads.
constexpr uint32_t kReceivedBytes = 16384;

class ClSerialModule : public vexa::sim::FirmwareModule {
 public:
  explicit ClSerialModule(vexa::sim::BoardContext& board) : board_(board), space_(&board.State()) {
    const vexa::sim::BoardDescription& d = board.Description();
    State initial{};
    for (uint32_t p = 0; p < kPorts; ++p) {
      const std::string key = "clserial.port" + std::to_string(p) + ".";
      auto number = [&](const char* name, uint64_t fallback) {
        return static_cast<uint32_t>(d.GetNumber(key + name, fallback).value_or(fallback));
      };
      initial.port[p].busy = number("busy", 0) != 0 ? 1 : 0;
      initial.port[p].rateFlag = 1;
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
      cameras_[p].emplace(setup, *space_);
      initial.port[p].present = 1;
    }
    state_ = space_->Reserve(initial);
    for (auto& received : received_) received = vexa::sim::StateQueue<uint8_t>(*space_, kReceivedBytes);
  }

  int32_t SerialInit(uint32_t port, uint32_t baudRate, int32_t* rxQueue,
                     int32_t* txQueue) override {
    if (port >= kPorts) return kInvalidPort;
    Port& serial = S().port[port];
    if (serial.busy != 0) return kPortInUse;
    const uint32_t flag = FlagOfRate(baudRate);
    if (flag == 0) return kInvalidPort;
    serial.initialised = 1;
    serial.rateFlag = flag;
    received_[port].Clear();
    ++serial.setUps;
    serial.receiveOpen = serial.transmitOpen = 1;
    const int32_t queues =
        kQueueBase + static_cast<int32_t>(4 * (serial.setUps % 0x100000) + 2 * port);
    if (rxQueue != nullptr) *rxQueue = queues;
    if (txQueue != nullptr) *txQueue = queues + 1;
    board_.RecordReset(port, VEXA_SIM_RESET_SERIAL);
    return 0;
  }

  int32_t SerialSetBaudrate(uint32_t port, uint32_t baudRate) override {
    if (port >= kPorts) return vexa::sim::kNotServed;
    const uint32_t flag = FlagOfRate(baudRate);
    if (S().port[port].initialised == 0 || flag == 0) return kInvalidPort;
    S().port[port].rateFlag = flag;
    return 0;
  }

  int32_t QueueReadWords(int32_t queue, uint32_t* words, uint32_t byteCount,
                         bool mayWait) override {
    const uint32_t port = PortOfQueue(queue, false);
    if (port >= kPorts) return vexa::sim::kNotServed;
    if (words == nullptr) return -2;
    const uint32_t wanted = byteCount / 4;
    if (!IsOpen(port, queue)) return kQueueClosed;
    TakeDueAnswers(port);
    vexa::sim::StateQueue<uint8_t>& received = received_[port];
    if (received.Size() < wanted && mayWait) return vexa::sim::kWouldWait;
    const uint32_t count = std::min(wanted, received.Size());
    for (uint32_t i = 0; i < count; ++i) {
      words[i] = received.Front();
      received.Pop();
    }
    return static_cast<int32_t>(count * 4);
  }

  int32_t QueueWrite(int32_t queue, const uint8_t* bytes, uint32_t count, uint32_t) override {
    const uint32_t port = PortOfQueue(queue, true);
    if (port >= kPorts) return vexa::sim::kNotServed;
    if (bytes == nullptr && count != 0) return -2;
    // A transmitter that writes after its close: nothing reaches the line.
    if (!IsOpen(port, queue)) {
      ++S().port[port].closedWrites;
      return kQueueClosed;
    }
    if (cameras_[port] && S().port[port].present != 0 && count != 0) {
      std::vector<uint8_t> answer;
      cameras_[port]->Receive(bytes, count, S().port[port].rateFlag, answer);
      Deliver(port, answer);
    }
    return static_cast<int32_t>(count);
  }

  int32_t QueueWordCount(int32_t queue) override {
    const uint32_t port = PortOfQueue(queue, false);
    if (port >= kPorts) return vexa::sim::kNotServed;
    if (!IsOpen(port, queue)) return kQueueClosed;
    TakeDueAnswers(port);
    return static_cast<int32_t>(received_[port].Size());
  }

  int32_t QueueFlush(int32_t queue) override {
    const uint32_t port = PortOfQueue(queue, true);
    if (port >= kPorts) return vexa::sim::kNotServed;
    return IsOpen(port, queue) ? 0 : kQueueClosed;
  }

  int32_t QueueClear(int32_t queue) override {
    const uint32_t port = PortOfQueue(queue, false);
    if (port >= kPorts) return vexa::sim::kNotServed;
    if (!IsOpen(port, queue)) return kQueueClosed;
    received_[port].Clear();
    return 0;
  }

  int32_t QueueRelease(int32_t queue) override {
    const uint32_t port = PortOfQueue(queue, queue % 2 != 0);
    if (port >= kPorts) return vexa::sim::kNotServed;
    if (IsOpen(port, queue)) {
      (queue % 2 != 0 ? S().port[port].transmitOpen : S().port[port].receiveOpen) = 0;
    }
    return 0;
  }

  // Index 0: camera on port 0; index 1: camera on port 1; index 2 stays clear (no camera
  // holds both connectors).
  int32_t CameraStatus(uint32_t index, uint32_t* status) override {
    if (index > 2) return vexa::sim::kNotServed;
    *status = index < kPorts && cameras_[index] && S().port[index].present != 0 ? 1 : 0;
    return 0;
  }

  // Test control.
  int32_t SetPresent(uint32_t port, bool present) {
    if (port >= kPorts) return -2;
    if (!cameras_[port]) return -1;
    // Plugged back, the camera starts as after power-up.
    if (present && S().port[port].present == 0) cameras_[port]->PowerUp();
    S().port[port].present = present ? 1 : 0;
    return 0;
  }
  int32_t CameraRate(uint32_t port, uint32_t* flag) {
    if (port >= kPorts || flag == nullptr) return -2;
    if (!cameras_[port]) return -1;
    *flag = cameras_[port]->RateFlag();
    return 0;
  }
  int32_t InjectFault(uint32_t port, int32_t fault, uint32_t count, uint32_t param) {
    if (port >= kPorts) return -2;
    if (!cameras_[port]) return -1;
    AnswerFaults& faults = cameras_[port]->Faults();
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
    if (!cameras_[port]) return -1;
    return cameras_[port]->Peek(address, bytes, length) ? 0 : -2;
  }
  int32_t PokeCamera(uint32_t port, uint64_t address, const uint8_t* bytes, uint32_t length) {
    if (port >= kPorts || (bytes == nullptr && length != 0)) return -2;
    if (!cameras_[port]) return -1;
    return cameras_[port]->Poke(address, bytes, length) ? 0 : -2;
  }
  int32_t PortStats(uint32_t port, VexaSimClPortCounters* counters) {
    if (port >= kPorts || counters == nullptr) return -2;
    counters->setUps = S().port[port].setUps;
    counters->closedWrites = S().port[port].closedWrites;
    counters->lastRequestId = cameras_[port] ? cameras_[port]->LastRequestId() : 0;
    return 0;
  }
  int32_t HostRate(uint32_t port, uint32_t* flag) {
    if (port >= kPorts || flag == nullptr) return -2;
    *flag = S().port[port].rateFlag;
    return 0;
  }

 private:
  struct Port {
    uint32_t busy;
    uint32_t initialised;
    uint32_t setUps;  // the port's set-ups so far; the last one's queues are its own
    uint32_t receiveOpen;  // the last set-up's queues, until released
    uint32_t transmitOpen;
    uint32_t closedWrites;  // writes through queues no longer the port's
    uint32_t rateFlag;
    uint32_t present;
  };
  struct State {
    Port port[kPorts];
  };

  State& S() { return (*space_)[state_]; }
  // The port of a queue of any of its set-ups; kPorts for another module's queue.
  static uint32_t PortOfQueue(int32_t queue, bool transmit) {
    const int32_t offset = queue - kQueueBase;
    if (offset < 0 || (offset % 2 == 1) != transmit) return kPorts;
    return static_cast<uint32_t>((offset / 2) % kPorts);
  }
  // Whether a queue belongs to the port's last set-up and is not released.
  bool IsOpen(uint32_t port, int32_t queue) {
    const Port& state = S().port[port];
    const int32_t offset = queue - kQueueBase;
    if (static_cast<uint32_t>(offset / 4) != state.setUps % 0x100000) return false;
    return (offset % 2 != 0 ? state.transmitOpen : state.receiveOpen) != 0;
  }
  // Puts what the camera sent into the port's receive queue, as far as it has room.
  void Deliver(uint32_t port, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) {
      if (!received_[port].Push(byte)) break;
    }
  }
  // Moves the camera's delayed answers that are due into the receive queue.
  void TakeDueAnswers(uint32_t port) {
    if (!cameras_[port]) return;
    std::vector<uint8_t> due;
    cameras_[port]->TakeDueAnswers(due);
    Deliver(port, due);
  }

  vexa::sim::BoardContext& board_;
  vexa::sim::StateSpace* space_;
  std::optional<SimGenCPCamera> cameras_[kPorts];
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateQueue<uint8_t> received_[kPorts];
};

std::unique_ptr<vexa::sim::FirmwareModule> CreateClSerialModule(vexa::sim::BoardContext& board) {
  if (!vexa::boards::IsCameraLinkBoard(board.Description().type)) return nullptr;
  return std::make_unique<ClSerialModule>(board);
}

template <typename Fn>
int32_t WithModule(uint32_t board, Fn fn) {
  return vexa::sim::WithModule<ClSerialModule>(board, fn);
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
