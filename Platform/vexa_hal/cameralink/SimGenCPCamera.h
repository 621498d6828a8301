// A simulated GenCP camera behind a Camera Link serial port: it takes the bytes the host sends,
// answers ReadMem and WriteMem commands from its memory (bootstrap registers, serial bootstrap
// registers, a manifest table and its description files) and switches its serial rate when
// the host writes the current-rate register. Its state (memory, rate, faults, answers under way)
// lives in its board's state (vexa_sim/StateSpace.h), one camera for every program on the board;
// the caller holds the board's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexa_sim/StateSpace.h"

namespace vexa_sim::cl {

// Memory layout of the simulated camera.
constexpr uint64_t kManifestPointer = 0x1D0;
constexpr uint64_t kSbrmPointer = 0x1D8;
constexpr uint64_t kSbrmAddress = 0x10000;
constexpr uint64_t kManifestAddress = 0x11000;
constexpr uint64_t kFeatureAddress = 0x12000;      // "Width", a 4-byte register
constexpr uint64_t kTestPatternAddress = 0x12004;  // "TestPattern", a 2-byte register
constexpr uint64_t kFilesAddress = 0x20000;
constexpr uint64_t kScratchAddress = 0x40000;  // plain read-write memory
constexpr uint64_t kScratchSize = 0x20000;
constexpr uint32_t kWidthInitial = 640;

// Faults of the camera's answers; each count applies to the next answers, in this order of
// precedence: silence and busy (the command not carried out), error status (the command refused,
// not carried out), short write (a write carried out in part), late, delayed, stall, then
// pending, duplicate, lost byte and damaged byte.
struct AnswerFaults {
  uint32_t silence = 0;          // commands left unanswered
  uint32_t answeredFirst = 0;    // commands answered before the silence begins
  uint32_t errors = 0;           // commands refused with errorStatus in their acknowledge
  uint32_t errorStatus = 0;      // GenCP status of such a refusal
  uint32_t stalls = 0;           // answers replaced by one pending acknowledge asking for pendingMs
  uint32_t busy = 0;             // answers replaced by the command echoed back with status 0x8007
  uint32_t shortWrites = 0;      // writes carried out for shortWriteBytes bytes only, and so
  uint32_t shortWriteBytes = 0;  // acknowledged
  uint32_t late = 0;             // answers held back and sent before the answer to the next command
  uint32_t delayed = 0;  // answers sent delayMs after their command (later answers go first)
  uint32_t delayMs = 0;
  uint32_t pending = 0;  // answers preceded by a pending acknowledge asking for pendingMs
  uint32_t pendingMs = 0;
  uint32_t duplicate = 0;    // answers sent twice
  uint32_t lostByte = 0;     // answers missing one byte in the middle
  uint32_t damagedByte = 0;  // answers with one byte in the middle changed
};

struct CameraSetup {
  uint32_t rateFlag = 1;           // serial rate the camera listens at (one baud-rate flag)
  uint32_t supportedRates = 0xFF;  // serial bootstrap register "supported baud rates"
  std::string vendor = "SimVendor";
  std::string model = "SimCL-GenCP";
  std::string serial = "CL0001";
  // How the first manifest entry holds the description (the second is always plain).
  enum class FirstFile { kPlain, kZipped, kMarkedZippedButPlain };
  FirstFile firstFile = FirstFile::kZipped;
  // Entry count the manifest table claims; it lists min(count, 2) entries.
  uint64_t manifestCount = 2;
  AnswerFaults faults;
};

class SimGenCPCamera {
 public:
  // The camera at power-up, its state reserved in `space`.
  SimGenCPCamera(const CameraSetup& setup, vexa::sim::StateSpace& space);

  // Bytes arriving from the host at `hostRateFlag`. Bytes sent at a rate that is not the
  // camera's are lost on the line. Answers are appended to `answer`.
  void Receive(const uint8_t* bytes, uint32_t count, uint32_t hostRateFlag,
               std::vector<uint8_t>& answer);
  uint32_t RateFlag() const { return S().rateFlag; }
  // Starts as after power-up: at the rate of its set-up, in its serial bootstrap registers too.
  void PowerUp();
  // Request id of the last command received.
  uint16_t LastRequestId() const { return static_cast<uint16_t>(S().lastRequestId); }
  // Faults of the next answers.
  AnswerFaults& Faults() { return S().faults; }
  // Appends the delayed answers that are due to `answer`.
  void TakeDueAnswers(std::vector<uint8_t>& answer);
  // Camera memory without going over the line; false when the range lies outside it.
  bool Peek(uint64_t address, uint8_t* bytes, uint32_t length) const;
  bool Poke(uint64_t address, const uint8_t* bytes, uint32_t length);
  // The description file as the manifest lists it (unpacked).
  static const std::string& DescriptionXml();

 private:
  // The longest answer (a read's acknowledge) and packet the camera keeps under way.
  static constexpr uint32_t kAnswerBytes = 544;
  static constexpr uint32_t kPendingBytes = 1024;
  static constexpr uint32_t kDelayedAnswers = 16;
  struct Delayed {
    int64_t dueNs;  // on the steady clock
    uint32_t length;
    uint8_t bytes[kAnswerBytes];
    uint32_t unused;
  };
  struct State {
    uint32_t rateFlag;
    uint32_t pendingRateFlag;  // a rate the host selected, taken after the acknowledgement
    uint32_t lastRequestId;
    uint32_t pendingBytes;  // received bytes of a packet not yet complete
    uint32_t heldBytes;     // a late answer, sent before the next one
    AnswerFaults faults;
  };

  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }
  void Handle(const std::vector<uint8_t>& packet, std::vector<uint8_t>& answer);
  // Puts the acknowledge on the line with the faults that apply to it.
  void Answer(std::vector<uint8_t> ack, std::vector<uint8_t>& answer);
  // Sends the late answer held back, if any.
  void SendHeld(std::vector<uint8_t>& answer);
  uint16_t ReadMem(uint64_t address, uint16_t count, std::vector<uint8_t>& payload);
  uint16_t WriteMem(uint64_t address, const uint8_t* data, uint32_t count);
  void Put(uint64_t address, const std::vector<uint8_t>& bytes);
  uint32_t MemoryBe32(uint64_t address) const;

  vexa::sim::StateSpace* space_;
  const uint32_t startRateFlag_;  // the rate of the set-up, where the camera starts
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint8_t> memory_;
  vexa::sim::StateSpace::Run<uint8_t> pending_;
  vexa::sim::StateSpace::Run<uint8_t> held_;
  vexa::sim::StateQueue<Delayed> delayed_;
};

}  // namespace vexa_sim::cl
