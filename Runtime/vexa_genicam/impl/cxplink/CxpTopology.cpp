// Topology scan: which locked link is a camera's master link and which are extension links, a
// system-wide master id per camera, extension links won for free camera operators, and each
// camera's bit rates, packet sizes and protocol revision.
#include <vector>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "bindings/HalBinding.h"
#include "cxp/CxpControllerImpl.h"
#include "cxplink/CxpBootstrap.h"
#include "cxplink/CxpController.h"

namespace vexa::genicam {

using namespace cxplink;
using status::kInvalidBuffer;
using status::kOk;

// A null info gives kInvalidBuffer; with no detected speeds the scan records nothing and returns
// kOk.
int CxpController::ScanTopology(DiscoveryInfo* info) {
  Located(1, __LINE__, [] { return std::string("Starting ScanTopology"); });
  int result = kOk;
  if (info == nullptr) {
    result = kInvalidBuffer;
  } else if (!detectedSpeeds_.empty()) {
    // The mask is copied so the log lambda formats this fixed value.
    const uint32_t lockedPorts = lockedPortMask_;
    Record(3, [&] {
      return "Physical connection(s) detected on ports: " + PortMaskToText(lockedPorts, ", ");
    });
    // The board index goes into bits 8 and up of the master id written below, so ids from
    // different boards differ.
    const uint32_t boardIndex = VHalGetBoardIndex(GetHalDevice(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> linkIndexes;  // port, link index
    // The iterator is advanced by hand because erase returns the next element; a port whose
    // connection id cannot be read is dropped from detectedSpeeds_, so DetectedSpeed later gives 0
    // for it.
    for (auto it = detectedSpeeds_.begin(); it != detectedSpeeds_.end();) {
      const uint32_t port = it->first;
      uint32_t linkIndex = 0;
      if (ReadLinkRegister(port, kRegDeviceConnectionId, &linkIndex) != kOk) {
        Record(5, [&] {
          return "Read reg. failed but camera report speed - Port: " + std::to_string(port) +
                 " Speed: " + std::to_string(it->second);
        });
        it = detectedSpeeds_.erase(it);
        continue;
      }
      // A link that reports connection id 0 is given a master id of port + 1 with the board index
      // above it: port 2 on board 1 gives 3 | (1 << 8) = 259.
      if (linkIndex == 0) {
        WriteCameraRegister(port, kRegMasterHostConnectionId, (port + 1) | (boardIndex << 8),
                            kCxpAckRequired);
      }
      linkIndexes.emplace_back(port, linkIndex);
      ++it;
    }
    // The master ids are read in a second pass, after every write in the first pass has been made.
    // Each link of a camera should then report its camera's id, so SetCameraPort groups the links
    // by camera. A port whose read fails is left out of info but stays in detectedSpeeds_.
    for (const auto& [port, linkIndex] : linkIndexes) {
      uint32_t masterId = 0;
      if (ReadLinkRegister(port, kRegMasterHostConnectionId, &masterId) == kOk) {
        info->SetCameraPort(port, masterId, linkIndex);
      }
    }
  }
  Located(1, __LINE__, [&] { return "Ending ScanTopology " + std::to_string(result); });
  return result;
}

// An unknown port gives 0. A negative port is cast to a very large unsigned value, which is not
// found, so it also gives 0.
uint32_t CxpController::DetectedSpeed(int32_t port) const {
  const auto it = detectedSpeeds_.find(static_cast<uint32_t>(port));
  return it == detectedSpeeds_.end() ? 0u : it->second;
}

int CxpController::SaveCameraInfo(DiscoveryInfo* info, uint32_t /*flags*/) {
  Located(1, __LINE__, [] { return std::string("Starting SaveCameraInfo"); });
  std::vector<uint32_t> masters;
  if (info != nullptr) info->GetMasterIds(masters, false);
  // The result starts as kInvalidBuffer, so a null info or a list with no master ids returns it.
  int result = kInvalidBuffer;
  if (!masters.empty()) {
    // Every camera is handled, whatever the status of the one before; the result is the
    // status of the last camera (an earlier camera's failure is reported by its records).
    for (const uint32_t id : masters) {
      int status = kOk;
      const int32_t masterLinkPort = info->GetMasterLinkPort(id);
      if (masterLinkPort >= 0) {
        // A camera whose links other users have up keeps the links they configured.
        const bool taken = (linksTakenAsTheyWere_ >> masterLinkPort & 1u) != 0;
        if (!taken) status = AddExtensionLinks(info, id, DetectedSpeed(masterLinkPort));
        // If AddExtensionLinks failed, the port becomes -1 and everything below is skipped, so the
        // failure status is what this camera reports.
        const int32_t masterPort = status == kOk ? info->GetMasterPort(id) : -1;
        if (masterPort >= 0) {
          const uint32_t port = static_cast<uint32_t>(masterPort);
          // The discovery bit rate is taken from the master port and the link bit rate from the
          // master link port; the two calls may name different ports.
          info->SetDiscoveryBitRate(id, static_cast<int32_t>(DetectedSpeed(masterPort)));
          info->SetLinkBitRate(id, static_cast<int32_t>(DetectedSpeed(masterLinkPort)));
          uint32_t value = 0;
          if (ReadCameraRegister(port, kRegControlPacketSizeMax, &value) == kOk) {
            info->SetControlPacketSize(id, value);
            Record(2, [&] {
              return "Camera accepts control packets of up to " + std::to_string(value) + " bytes";
            });
          }
          uint64_t streamSize = 0;
          const uint32_t streamRegister = impl_->RegisterAddress(CxpReg::kStreamPacketSize);
          // A design without the register has none to read (its address would be 0).
          if (streamRegister != 0 &&
              VHalRegisterRead(GetHalDevice(), streamRegister, &streamSize) == kOk) {
            Record(2, [&] {
              return "Camera max. stream packet size of up to " + std::to_string(streamSize) +
                     " bytes";
            });
            // The 64-bit register value is cut to its low 32 bits, both for the camera write and
            // for info.
            const uint32_t size = static_cast<uint32_t>(streamSize);
            // info records the size only if the camera accepts the write, so a refused write
            // leaves info without it.
            if (WriteCameraRegister(port, kRegStreamPacketSizeMax, size, kCxpAckRequired) == kOk) {
              info->SetStreamPacketSize(id, size);
              Record(2, [&] {
                return "Firmware accepts stream packets packets of up to " +
                       std::to_string(streamSize) + " bytes";
              });
            }
          }
          if (ReadCameraRegister(port, kRegRevision, &value) == kOk) {
            info->SetProtocolRevision(id, static_cast<int32_t>(value));
            Record(2, [&] {
              // The major revision comes from the upper 16 bits and the minor from the low byte: a
              // value of 0x00020001 is shown as "2.1".
              return "Camera supports protocol revision " + std::to_string(value >> 16) + "." +
                     std::to_string(value & 0xFF);
            });
          }
          // This overwrites status, so failed register reads above never reach the result; only
          // operator allocation decides it.
          status = AllocateCameraOperators(info, id);
        }
      }
      // This record is written even when the master link port is negative.
      Record(3,
             [&] { return "Found camera master link on port " + std::to_string(masterLinkPort); });
      result = status;
    }
  }
  Located(1, __LINE__, [&] { return "Ending SaveCameraInfo " + std::to_string(result); });
  return result;
}

// Every case with nothing to do returns kOk. Only failed camera register accesses return an error,
// and once the new configuration has been written, lost links are logged rather than returned.
int CxpController::AddExtensionLinks(DiscoveryInfo* info, uint32_t masterId, uint32_t speed) {
  uint32_t freeMask = 0;
  const uint32_t freePorts = info->GetUnconnectedPorts(&freeMask);
  Record(2, [] { return std::string("Checking for unconnected ports..."); });
  if (freePorts == 0) {
    Record(2, [] { return std::string("All ports are connected"); });
    return kOk;
  }
  const uint32_t linkCount = static_cast<uint32_t>(info->GetLinkCount(masterId));
  const uint32_t largest = static_cast<uint32_t>(info->GetLargestFreeAppletMaster());
  Record(2, [] { return std::string("Checking largest free FK operator..."); });
  // A free operator helps only if it offers more links than the camera already uses.
  if (!(largest > linkCount)) {
    Record(2, [] {
      return std::string(
          "None of the free FK operators offers more extension links for connections");
    });
    return kOk;
  }
  const uint32_t masterPort = static_cast<uint32_t>(info->GetMasterPort(masterId));
  Record(2, [] { return std::string("Asking the camera how many links it would want..."); });
  uint32_t defaultConfig = 0;
  int status = ReadCameraRegister(masterPort, kRegConnectionConfigDefault, &defaultConfig);
  if (status != kOk) {
    Record(4, [] { return std::string("Failed to ask camera default configuration"); });
    return status;
  }
  // The wanted link count sits in the upper 16 bits of the default configuration: 0x00040058 gives
  // 4.
  const uint32_t wanted = defaultConfig >> 16;
  if (!(wanted > linkCount)) {
    Record(2, [] { return std::string("The camera doesn't want any additional links"); });
    return kOk;
  }
  // The camera is asked for the links it wants; the final link reduces it to its operator's
  // count when the operator has fewer.
  const uint32_t config = CxpControllerImpl::MakeConnectionConfig(speed, wanted);
  Record(2, [&] {
    return "Configuring the camera to use " + std::to_string(std::min(largest, wanted)) +
           " links at " + Gbps(speed) + " Gbps...";
  });
  // Sent with the acknowledge marked optional, but a failing status still stops the
  // reconfiguration.
  status = WriteCameraRegister(masterPort, kRegConnectionConfig, config, kCxpAckOptional);
  if (status != kOk) {
    Record(4, [] { return std::string("Failed to set camera link config"); });
    return status;
  }
  Record(2, [&] {
    return "Sleeping " + std::to_string(settings_.waitAfterCameraConfigDoneMs) + " milliseconds";
  });
  // The sleep comes before the links are locked again, so the camera has time to bring up its new
  // configuration.
  SleepMs(settings_.waitAfterCameraConfigDoneMs);

  const uint32_t linkMask = static_cast<uint32_t>(info->GetLinkPortMask(masterId, -1));
  // The camera's current links and every free port are locked together, so extension links can
  // appear on any free port.
  const uint32_t lockMask = linkMask | freeMask;
  uint32_t lockedMask = 0;
  // The status this call returns is not used; only the ports set in lockedMask decide what is
  // added or lost.
  LockLinksAtSpeed(lockMask, speed, &lockedMask, 0);
  const uint32_t portCount = impl_->GetPortCount();
  for (uint32_t p = 0; p < portCount; ++p) {
    const uint32_t bit = 1u << p;
    if ((lockMask & bit) == 0) continue;
    if ((lockedMask & bit) != 0) {
      uint32_t value = 0;
      if (ReadCameraRegister(p, kRegMasterHostConnectionId, &value) != kOk) {
        Record(4, [&] { return "Failed to read master id on port " + std::to_string(p); });
        continue;
      }
      // A locked port is added only if it reports this camera's master id; a port that reports
      // another id is left as it was.
      if (value != masterId) {
        Record(4, [&] {
          return "Port " + std::to_string(p) +
                 " found after reconfiguration, but has different master id (" +
                 std::to_string(value) + ")";
        });
        continue;
      }
      uint32_t linkIndex = 0;
      if (ReadCameraRegister(p, kRegDeviceConnectionId, &linkIndex) != kOk) {
        Record(4, [&] { return "Failed to read extension link id on port " + std::to_string(p); });
        continue;
      }
      Record(2, [&] {
        return "Port " + std::to_string(p) + " added to camera configuration as extension link " +
               std::to_string(linkIndex);
      });
      info->SetCameraPort(p, masterId, linkIndex);
    } else if ((linkMask & bit) != 0) {
      Record(4, [&] { return "Port " + std::to_string(p) + " was lost after reconfiguration"; });
      info->SetCameraPort(p, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1));
    }
  }
  return kOk;
}

}  // namespace vexa::genicam
