// A link controller for tests of the board and camera model and of the C interface: it
// implements FirmwareControllerBase over a simulated camera memory per port, records every
// call it receives, and lets a test inject failures, link-synchronisation losses, reserved
// registers, the applet's camera operators and the discovery result.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DiscoveryInfo.h"
#include "model/FirmwareControllerBase.h"
#include "model/VGCBoardInterface.h"

namespace genicam_test {

using vexa::genicam::DiscoveryInfo;
using vexa::genicam::FirmwareControllerBase;
using vexa::genicam::VGCBoardInterface;

// One call received by the controller.
struct ControllerCall {
  std::string operation;  // the operation's name, e.g. "ReadMemoryRaw"
  uint32_t port = 0;      // port, or port mask
  uint64_t address = 0;
  uint32_t length = 0;
  uint32_t value = 0;  // value written, speed, mapping entry, master id ... per operation
  uint32_t timeout = 0;
  uint32_t swap = 0;
  uint32_t ackMode = 0;
};

class ControllerTestDouble : public FirmwareControllerBase {
 public:
  static constexpr uint32_t kPortCount = 4;

  // board: the board that the controller serves (may be null for tests of the controller
  // alone). The HAL handles are null.
  explicit ControllerTestDouble(VGCBoardInterface* board);

  // --- simulated camera memory ----------------------------------------------------------------
  // Bytes of the camera on port; unwritten bytes read 0.
  void PokeMemory(uint32_t port, uint64_t address, const void* data, size_t length);
  std::vector<uint8_t> PeekMemory(uint32_t port, uint64_t address, size_t length) const;
  // A 32-bit camera register, big-endian in camera memory.
  void PokeRegister(uint32_t port, uint64_t address, uint32_t value);
  uint32_t PeekRegister(uint32_t port, uint64_t address) const;

  // --- injection --------------------------------------------------------------------------------
  // Every later call of operation answers status (0 clears it), after the first `after` calls,
  // which answer as usual; times limits how often (0: for ever).
  void FailOperation(const std::string& operation, int status, uint32_t times = 0,
                     uint32_t after = 0);
  // Every later call of operation throws std::bad_alloc (as when memory runs out) until
  // FailOperation(operation, 0) clears it.
  void ThrowFromOperation(const std::string& operation);
  // Whether the reads and writes that fail by injection were answered (a refusal of the camera),
  // which CameraAnswers counts as it counts those that succeed, or not (silence: the default).
  void AnswerFailedTransfers(bool answered);
  void SetLinkSynchronized(uint32_t port, bool synchronized);
  void ReserveRegisters(uint64_t first, uint64_t last);
  // The applet's camera operators: per applet port {FK master id, extension id}.
  void SetAppletLayout(const std::vector<std::pair<int, int>>& layout);
  // Runs on Discovery with the controller's discovery information; its result is the
  // discovery's. Without one, Discovery answers 0 and changes nothing.
  void SetDiscovery(std::function<int(DiscoveryInfo&)> discovery);
  // What ReadCameraInfo answers; complete false: texts of which one could not be read.
  void SetCameraInfo(VgcCameraInfo* info, bool complete = true);
  // Where GetControlPacketSizeMax reads the camera's value.
  void SetControlPacketSizeMax(uint32_t bytes);

  DiscoveryInfo& Info() { return info_; }

  // --- recorded calls ---------------------------------------------------------------------------
  std::vector<ControllerCall> Calls() const;
  std::vector<ControllerCall> CallsOf(const std::string& operation) const;
  void ClearCalls();

  // --- FirmwareControllerBase -------------------------------------------------------------------
  int WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                  uint8_t swap, uint32_t timeout) override;
  int WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                     uint8_t swap, uint32_t timeout) override;
  int WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap, uint32_t ackMode,
                    uint32_t timeout) override;
  int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                 uint32_t timeout) override;
  int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                    uint32_t timeout) override;
  DiscoveryInfo* GetDiscoveryInfo(bool refresh) override;
  int LockLinks(uint32_t portMask, uint32_t speed) override;
  int SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t linkCount,
                    DiscoveryInfo* info) override;
  int GetAppletExtensionId(uint32_t index) override;
  int GetAppletMasterId(uint32_t index) override;
  int SetPortMapping(PortMapping mapping) override;
  PortMapping GetPortMapping() override;
  int SetStreamPacketSize(uint32_t port, uint32_t value) override;
  int GetControlPacketSizeMax(uint32_t port, uint32_t* out) override;
  int Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask, uint32_t flags) override;
  uint32_t GetPortCount() override { return kPortCount; }
  bool IsReservedRegister(uint64_t address) override;
  bool IsLinkSynchronized(uint32_t port) override;
  std::optional<vexa::genicam::CameraInfoTexts> ReadCameraInfo(uint32_t port) override;
  // The reads and writes of the port that the camera answered (AnswerFailedTransfers).
  uint64_t CameraAnswers(uint32_t port) override;

 private:
  struct Failure {
    int status;
    uint32_t remaining;  // 0: for ever
    bool throws = false;
    uint32_t passing = 0;  // calls that still answer as usual first
  };

  // Records the call and answers the injected status of its operation (0 when none).
  int Record(const ControllerCall& call);
  // Record for a read or write of camera memory, counting the camera's answer.
  int RecordTransfer(const ControllerCall& call);
  int WriteBytes(const ControllerCall& call, const void* buffer, uint8_t swap);
  int ReadBytes(const ControllerCall& call, void* buffer, uint8_t swap);

  mutable std::mutex mutex_;
  std::map<uint32_t, std::map<uint64_t, uint8_t>> memory_;
  std::vector<ControllerCall> calls_;
  std::map<std::string, Failure> failures_;
  std::map<uint32_t, bool> synchronized_;
  std::vector<std::pair<uint64_t, uint64_t>> reserved_;
  std::vector<std::pair<int, int>> appletLayout_;
  std::function<int(DiscoveryInfo&)> discovery_;
  VgcCameraInfo* cameraInfo_ = nullptr;
  bool cameraInfoComplete_ = true;
  bool failedTransfersAnswered_ = false;
  std::map<uint32_t, uint64_t> answers_;  // per port
  uint32_t controlPacketSizeMax_ = 0;
  PortMapping mapping_ = port_mapping::kIdentity;
  DiscoveryInfo info_{kPortCount};
};

}  // namespace genicam_test
