// One camera on one board as a VgcCameraHandle: a master link and up to three extension links,
// the connection parameters that the link connect sequence and the controllers need, the
// camera's device information and, once connected to GenICam, its node map and register port.
// Cameras belong to their board, which deletes them at the next port scan and at its release.
//
// The camera has no lock for its operations; the flags and values that the board's monitoring
// thread reads are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "model/ModelLog.h"
#include "model/VgcTypes.h"

namespace GenApi {
class CNodeMapRef;
}

namespace vexa::genicam {

class CTransportLayer;
class DiscoveryInfo;
class VGCInterface;

// One link of a camera; 0xFFFFFFFF marks an unset field.
struct CameraLinkSlot {
  uint32_t fgPort = 0xFFFFFFFF;                // physical camera port carrying the link
  uint32_t appletPort = 0xFFFFFFFF;            // applet port paired with the link
  uint32_t appletMasterId = 0xFFFFFFFF;        // FK master id of that applet port
  uint32_t appletLinkOrderIndex = 0xFFFFFFFF;  // its extension id within the FK master
};

class VGCCameraInterface {
 public:
  static constexpr uint32_t kLinkSlots = 4;

  VGCCameraInterface(VGCInterface* board, uint32_t portIndex);
  VGCCameraInterface(const VGCCameraInterface&) = delete;
  VGCCameraInterface& operator=(const VGCCameraInterface&) = delete;

  /* 0 */ virtual Logger* GetLogger();
  // Deletes the node map before its register port.
  /* 1 */ virtual ~VGCCameraInterface();

  VGCInterface* GetBoard() const { return board_; }
  uint32_t GetInterfaceKind() const { return interfaceKind_; }

  int32_t GetPortIndex() const { return portIndex_; }
  void SetPortIndex(uint32_t port) { portIndex_ = static_cast<int32_t>(port); }
  uint32_t GetMasterId() const { return masterId_.load(); }
  void SetMasterId(uint32_t id) { masterId_.store(id); }

  uint32_t GetLinkSpeed() const { return linkSpeed_; }
  // 0; -1200 for a bit rate other than 1250, 2500, 3125, 5000, 6250, 10000 or 12500.
  int SetLinkSpeed(int32_t speed);
  uint32_t GetDiscoverySpeed() const { return discoverySpeed_; }
  void SetDiscoverySpeed(uint32_t speed) { discoverySpeed_ = speed; }
  uint32_t GetLinkCount() const { return linkCount_; }
  // 0; -1991 above 4.
  int SetLinkCount(uint32_t count);
  uint32_t GetStreamPacketSize() const { return streamPacketSize_; }
  int SetStreamPacketSize(uint32_t bytes);
  uint32_t GetControlPacketSize() const { return controlPacketSize_; }
  void SetControlPacketSize(uint32_t bytes) { controlPacketSize_ = bytes; }

  bool IsLinkConnected() const { return linkConnected_.load(); }
  void SetLinkConnected(bool connected) { linkConnected_.store(connected); }
  bool IsGenICamConnected() const { return genicamConnected_.load(); }
  // false deletes the node map and the register port.
  void SetGenICamConnected(bool connected);
  bool IsSyncMonitorEnabled() const { return syncMonitorEnabled_.load(); }
  void SetSyncMonitorEnabled(bool enabled) { syncMonitorEnabled_.store(enabled); }
  int DisableSyncMonitor();
  bool IsDummy() const { return dummy_.load(); }
  void SetDummy(bool dummy) { dummy_.store(dummy); }
  bool IsTopologyOk() const { return topologyOk_; }

  GenApi::CNodeMapRef* GetNodeMap() const { return nodeMap_; }
  // Takes ownership; deletes the node map held before.
  void SetNodeMap(GenApi::CNodeMapRef* nodeMap);
  CTransportLayer* GetTransportLayer() const { return transportLayer_; }
  // Takes ownership; deletes the register port held before.
  void SetTransportLayer(CTransportLayer* port);

  // Strings handed out by the C interface; entries keep their address until the camera dies.
  std::set<std::string>& GetStringValueCache() { return stringValueCache_; }

  // --- link slots (link 4 or more has none: -1991) --------------------------------------------
  CameraLinkSlot* GetLinkSlot(uint32_t link);
  CameraLinkSlot* GetFirstLinkSlot() { return GetLinkSlot(0); }
  int GetLinkFgPort(uint32_t link, uint32_t* out) const;
  int SetLinkFgPort(uint32_t link, uint32_t port);
  int GetLinkAppletPort(uint32_t link, uint32_t* out) const;
  int SetLinkAppletPort(uint32_t link, uint32_t port);
  int GetLinkAppletLinkOrderIndex(uint32_t link, uint32_t* out) const;
  int SetLinkAppletLinkOrderIndex(uint32_t link, uint32_t index);
  // The camera-wide applet master id, when set, answers for every link.
  int GetLinkAppletMasterId(uint32_t link, uint32_t* out) const;
  // link 0xFFFFFFFF sets the camera-wide applet master id (and answers -1991).
  int SetLinkAppletMasterId(uint32_t link, uint32_t id);
  int IsMasterLink(uint32_t link, uint32_t* out) const;

  // The port over which the camera is addressed: the port index while the link is connected,
  // else the applet partner of its master link in the discovery information, else the fgPort
  // of its first configured link; -1 when none.
  int32_t GetMasterPort();

  // The device information, read through the board once (never for a dummy camera); null
  // while none could be read.
  const VgcCameraInfo* GetCameraInfo();
  // Copies the texts of info into the camera's own store; null clears the pointers only.
  void SetCameraInfo(const VgcCameraInfo* info);

  // force false: true while not watched or within the initial wait after creation or
  // connection (a negative wait never ends); otherwise asks the board about the camera's first
  // link port.
  bool IsLinkSynchronized(bool force);

  // Brings the camera's links into operation (link connect sequence). 0 or a status code.
  int LinkConnect();
  // The camera's links match the applet's camera operator; also stored as topology ok.
  bool CheckTopology();
  // Sets the board's port mapping from the discovery information.
  void UpdatePortMapping(DiscoveryInfo* info);

 private:
  // Starts a fresh initial wait of the synchronisation monitor.
  void RestartSyncClock();
  int LinkConnectSteps(DiscoveryInfo* info);
  int ConnectLinkLayout(DiscoveryInfo* info, uint32_t needsLayoutMask);
  int RecordConnectionParameters(DiscoveryInfo* info);
  int ConfigureCamera();
  void Trace(const char* step);
  int GetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field, uint32_t* out) const;
  int SetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field, uint32_t value, uint32_t bound);

  Logger* logger_ = nullptr;
  int32_t portIndex_;
  std::atomic<uint32_t> masterId_{0};
  uint32_t cameraAppletMasterId_ = 0xFFFFFFFF;
  VGCInterface* board_;
  GenApi::CNodeMapRef* nodeMap_ = nullptr;
  CTransportLayer* transportLayer_ = nullptr;
  std::atomic<bool> linkConnected_{false};
  std::atomic<bool> genicamConnected_{false};
  std::atomic<bool> syncMonitorEnabled_{false};
  std::atomic<bool> dummy_{false};
  uint32_t linkSpeed_ = 0;
  uint32_t discoverySpeed_ = 0;
  uint32_t linkCount_ = 0;
  uint32_t streamPacketSize_ = 0;
  uint32_t controlPacketSize_ = 0;
  uint32_t interfaceKind_;
  std::map<std::string, std::string> deviceInfo_;
  VgcCameraInfo cameraInfo_{};
  bool cameraInfoValid_ = false;
  std::atomic<uint64_t> syncStartMs_{0};
  std::atomic<bool> initialWaitOver_{false};
  int32_t initialWaitMs_;
  CameraLinkSlot links_[kLinkSlots];
  bool topologyOk_ = false;
  std::set<std::string> stringValueCache_;
};

}  // namespace vexa::genicam
