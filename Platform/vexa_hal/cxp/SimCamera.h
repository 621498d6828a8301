// A simulated CoaXPress camera: the bootstrap registers of the CoaXPress standard, the
// feature registers of its GenICam description (served zipped from its memory), its link
// configuration and the faults a test can inject. The board firmware delivers it the command
// packets that arrive over a locked link and queues the acknowledgements it returns. Its state
// (memory, link, faults) lives in its board's state (vexa_sim/StateSpace.h), one camera for every
// program on the board; the caller holds the board's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimControlPacket.h"
#include "vexa_sim/StateSpace.h"

namespace vexa_sim::cxp {

struct CameraSetup {
  std::string vendorName = "Vexa Imaging";
  std::string modelName = "VX-4M180-CXP";
  std::string manufacturerInfo = "Simulated CoaXPress area-scan camera";
  std::string deviceVersion = "1.0";
  std::string firmwareVersion = "2.4.1";
  std::string serialNumber = "SIM0001";
  std::string userId = "";
  uint32_t connectedLinks = 1;           // cables plugged into consecutive board ports
  uint32_t revision = 0x00020000;        // CoaXPress protocol revision, major << 16 | minor
  uint32_t discoveryMbps = 3125;         // rate after power-up and connection reset
  uint32_t defaultMbps = 6250;           // rate of ConnectionConfigDefault
  uint32_t defaultLinks = 0;             // links of ConnectionConfigDefault; 0: all connected
  uint32_t maxMbps = 12500;              // fastest rate the camera accepts
  uint32_t controlPacketSizeMax = 1024;  // bytes
  uint32_t streamPacketSizeMax = 8192;   // bytes
};

// Faults a test can inject into a camera (and the board ports it is plugged into).
enum class CameraFault : uint32_t {
  kNone = 0,
  kSilence = 1,         // after `param` answered, the next `count` commands get no acknowledgement
  kWait = 2,            // the next command gets `count` wait acks of `param` ms, then its answer
  kPending = 3,         // the next command gets `count` pending acks, then its answer
  kMalformed = 4,       // the next `count` commands get an ack whose length fits no form
  kErrorAck = 5,        // the next `count` commands get the error ack code `param`
  kCorruptCommand = 6,  // the next `count` commands are damaged on the way (CRC error)
  kLate = 7,            // the next `count` commands are answered `param` ms late, without a wait
                        // ack first (a camera slower than it may be)
  kSlowWait = 8,        // as kWait, but each wait ack, and the answer, comes 2 x `param` ms after
                        // the one before (a camera slower than it says)
};

// One acknowledgement packet (wire bytes) that becomes visible `delayMs` after the command.
struct TimedAck {
  uint32_t delayMs;
  std::vector<uint8_t> bytes;
};

class SimCamera {
 public:
  // The camera at power-off, its state reserved in `space`.
  SimCamera(CameraSetup setup, vexa::sim::StateSpace& space);

  const CameraSetup& Setup() const { return setup_; }

  // Power over CoaXPress reached the camera (true) or was cut (false); a cut resets it.
  void SetPowered(bool powered);
  bool Powered() const;

  // Bit rate at which link `link` transmits, 0 when the link is dark (unpowered or not part
  // of the current connection configuration).
  uint32_t LinkRateMbps(uint32_t link) const;

  // Handles one command packet received on `link` (wire bytes between the K-codes) and
  // returns the acknowledgement packets in the order the camera sends them.
  std::vector<TimedAck> HandleCommand(uint32_t link, const std::vector<uint8_t>& packet);

  // Fault injection; count 0 clears the fault.
  void InjectFault(CameraFault fault, uint32_t count, uint32_t param);
  // Takes one command's worth of the command-corruption fault; true when it applies.
  bool TakeCommandCorruption();

  // Direct register access for tests (big-endian 4-byte register value).
  bool PeekRegister(uint32_t address, uint32_t* value) const;
  // Writes length bytes into camera memory without going over the link, whether the memory is
  // writable or not; false when no one block holds the whole range.
  bool PokeBytes(uint32_t address, const uint8_t* bytes, uint32_t length);

 private:
  // A block of the camera's memory map; its bytes lie in memory_ from `offset` on.
  struct Block {
    uint32_t address;
    uint32_t size;
    uint32_t offset;
    bool readable;
    bool writable;
    bool keeps;  // a write it accepts is kept (all but command registers)
    // Registers with side effects: checks (and acts on) a value written whole; the ack code.
    std::function<AckCode(uint32_t)> onWrite;
  };
  // The camera's state in its board's state.
  struct State {
    uint32_t powered;
    uint32_t activeLinks;
    uint32_t rateMbps;
    uint32_t pendingConfig;
    uint32_t fault;  // a CameraFault
    uint32_t faultCount;
    uint32_t faultParam;
    uint32_t corruptCount;
    uint64_t packetsRx;
    uint64_t packetsTx;
  };

  State& S() { return (*space_)[state_]; }
  const State& S() const { return (*space_)[state_]; }
  void BuildRegisterMap(std::vector<std::vector<uint8_t>>& contents);
  void AddBlock(uint32_t address, std::vector<uint8_t> bytes, bool readable, bool writable,
                bool keeps, std::function<AckCode(uint32_t)> onWrite,
                std::vector<std::vector<uint8_t>>& contents);
  void AddRegister(uint32_t address, uint32_t value, bool writable,
                   std::vector<std::vector<uint8_t>>& contents,
                   std::function<AckCode(uint32_t)> onWrite = {});
  void AddBytes(uint32_t address, std::vector<uint8_t> bytes, bool writable,
                std::vector<std::vector<uint8_t>>& contents);
  void AddCommandRegister(uint32_t address, std::function<AckCode(uint32_t)> onWrite,
                          std::vector<std::vector<uint8_t>>& contents);
  const Block* FindBlock(uint32_t address, uint32_t size) const;
  void SetRegister(uint32_t address, uint32_t value);
  uint32_t Register(uint32_t address) const;
  void ResetConnection();
  AckCode ApplyConnectionConfig(uint32_t value);
  std::vector<TimedAck> Answer(uint32_t link, const DecodedCommand& decoded);
  AckCode Execute(uint32_t link, const ControlCommand& command, std::vector<uint8_t>* payload,
                  bool* applyConfig);
  // A read of `size` bytes from `address` into payload; it may span consecutive registers and
  // memory blocks, as a camera's memory map serves it (a write goes to one block).
  AckCode ReadRange(uint32_t link, uint32_t address, uint32_t size, std::vector<uint8_t>* payload);

  CameraSetup setup_;
  vexa::sim::StateSpace* space_;
  std::vector<Block> blocks_;
  vexa::sim::StateSpace::Value<State> state_;
  vexa::sim::StateSpace::Run<uint8_t> memory_;
};

}  // namespace vexa_sim::cxp
