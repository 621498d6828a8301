// One camera on one board as a VgcCameraHandle: a master link and up to three extension links,
// the connection parameters that the link connect sequence and the controllers need, the
// camera's device information and, once connected to GenICam, its node map and register port.
// Cameras belong to their board, which deletes them at the next port scan and at its release.
//
// Locks: the connect lock runs one link connect sequence of the camera at a time (taken after
// the board's entry lock, before the board-list and camera locks), and the link connection and
// configuration hold the link work of the camera's ports for every handle of the program
// (VGCInterface::HoldLinkWork, taken after the connect lock); the field lock, the
// innermost of all, guards the camera's link records, description texts, string store, node
// map and register port, and is never held while the camera calls out. The flags and numbers
// are atomic; the board, the interface kind, the logger and the initial wait are set once when
// the camera is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Locks.h"
#include "model/CameraInfoTexts.h"
#include "model/ModelLog.h"
#include "model/RetryPause.h"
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

  int32_t GetPortIndex() const { return portIndex_.load(); }
  void SetPortIndex(uint32_t port) { portIndex_.store(static_cast<int32_t>(port)); }
  uint32_t GetMasterId() const { return masterId_.load(); }
  void SetMasterId(uint32_t id) { masterId_.store(id); }

  uint32_t GetLinkSpeed() const { return linkSpeed_.load(); }
  // 0; -1200 for a bit rate other than 1250, 2500, 3125, 5000, 6250, 10000 or 12500.
  int SetLinkSpeed(int32_t speed);
  uint32_t GetDiscoverySpeed() const { return discoverySpeed_.load(); }
  void SetDiscoverySpeed(uint32_t speed) { discoverySpeed_.store(speed); }
  uint32_t GetLinkCount() const { return linkCount_.load(); }
  // 0; -1991 above 4.
  int SetLinkCount(uint32_t count);
  uint32_t GetStreamPacketSize() const { return streamPacketSize_.load(); }
  int SetStreamPacketSize(uint32_t bytes);
  uint32_t GetControlPacketSize() const { return controlPacketSize_.load(); }
  void SetControlPacketSize(uint32_t bytes) { controlPacketSize_.store(bytes); }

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
  // Set on a camera that a board configuration load registered: its layout is the file's, and
  // a board configuration save writes it also while its links are not connected.
  bool IsFromBoardConfiguration() const { return fromBoardConfiguration_.load(); }
  void SetFromBoardConfiguration(bool loaded) { fromBoardConfiguration_.store(loaded); }
  bool IsTopologyOk() const { return topologyOk_.load(); }

  GenApi::CNodeMapRef* GetNodeMap() const EXCLUDES(fieldLock_);
  // Takes ownership; deletes the node map held before.
  void SetNodeMap(GenApi::CNodeMapRef* nodeMap) EXCLUDES(fieldLock_);
  CTransportLayer* GetTransportLayer() const EXCLUDES(fieldLock_);
  // Takes ownership; deletes the register port held before.
  void SetTransportLayer(CTransportLayer* port) EXCLUDES(fieldLock_);

  // A copy of text that keeps its address until the camera dies: the strings that the C
  // interface hands out.
  const char* KeepString(const std::string& text) EXCLUDES(fieldLock_);

  // --- link slots (link 4 or more has none: -1991) --------------------------------------------
  // The record itself, for setting a camera up while no other thread can reach it.
  CameraLinkSlot* GetLinkSlot(uint32_t link) NO_THREAD_SAFETY_ANALYSIS;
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
  int32_t GetMasterPort() EXCLUDES(fieldLock_);

  // The device information, read through the board once (never for a dummy camera); null
  // while none could be read whole. A read of which a text failed is not kept, and the camera
  // is not asked again before a pause (RetryPause: half a second, doubling with each failure
  // in a row up to two seconds) has passed: calls within it answer null at once. A board that
  // has no information to read (none answered) is asked at the next call. The first read that
  // succeeds is kept: the record and its texts are never written again, so the C interface
  // hands the pointer out for the camera's life.
  const VgcCameraInfo* GetCameraInfo() EXCLUDES(fieldLock_);
  // Copies the texts of info into the camera's own store; null clears the pointers only.
  // Meant for a camera that no other thread reaches yet (the port scan's new cameras); texts
  // that are not complete, or none, are not taken (the camera reads when asked).
  void SetCameraInfo(const VgcCameraInfo* info) EXCLUDES(fieldLock_);
  void SetCameraInfo(const std::optional<CameraInfoTexts>& texts) EXCLUDES(fieldLock_);

  // force false: true while not watched or within the initial wait after creation or
  // connection (a negative wait never ends); otherwise asks the board about the camera's first
  // link port.
  bool IsLinkSynchronized(bool force);

  // Brings the camera's links into operation (link connect sequence). 0 or a status code. Runs
  // whole under the camera's connect lock: a second connect of the camera waits for it. A
  // camera links only itself: the camera that answers on its port is asked its identity before
  // the camera is linked, and compared with the one the camera keeps (its device information,
  // GetCameraInfo), or kept when the camera has none yet; another camera (another vendor, model
  // or serial number) leaves the camera not linked and replaced (-1000), one that cannot tell
  // its identity not linked (-1202). Any failure leaves the camera not linked, not watched and
  // its accesses refused (AccessRefusal) until a link connection confirms it; a topology
  // mismatch (-1206) comes after the confirmation.
  int LinkConnect() EXCLUDES(fieldLock_);
  // Set while the last link connection found another camera than this one on its port: the
  // camera's accesses (its node map's register port, its register and memory calls) then reach
  // no camera, so that nothing of the other camera is taken as this one's. A link connection that
  // finds this camera again clears it.
  bool IsReplaced() const { return replaced_.load(); }
  // Why a replaced camera's accesses reach no camera, for their failure records.
  std::string ReplacedText() const;
  // Whether the camera's accesses (its node map's register port, its register and memory calls)
  // may reach the camera: 0; -1000 while another camera answers in its place (IsReplaced);
  // -1202 after a link connection of the camera that failed, until one confirms it. Nothing is
  // sent while it is not 0.
  int32_t AccessRefusal() const;
  // Runs the camera's links at bitRate, `links` of them (0: as many as now), through the board's
  // controller (a CoaXPress board's link configuration), and makes the camera's link count, bit
  // rate and link slots and the board's record of its links follow, so that every later connect
  // brings up these links and no others. A link dropped is kept aside with its ports, for a
  // later raise; a raise takes back only links kept so, onto ports and applet ports that no
  // other camera's link holds. 0; -1991 more than four links; -1201 a raise to a link whose
  // port the camera does not know; -1208 a raise onto a port or an applet port that carries
  // another camera's link; the controller's codes. A refusal, and a failure of the controller,
  // leave the camera and the record as they were. On another board the controller's link
  // configuration alone (on Camera Link HS `links` is the device configuration's kind). Runs
  // under the connect lock: no connect of the camera comes between, nor while a configuration
  // has the camera's links down.
  int ChangeLinkConfig(uint32_t bitRate, uint32_t links) EXCLUDES(fieldLock_);

  // The camera's links match the applet's camera operator; also stored as topology ok.
  bool CheckTopology();
  // Sets the board's port mapping from the discovery information.
  void UpdatePortMapping(DiscoveryInfo* info);

 private:
  // Starts a fresh initial wait of the synchronisation monitor.
  void RestartSyncClock();
  // The ports whose link work a link connection or configuration of the camera holds
  // (VGCInterface::HoldLinkWork): those of its links, of the links it keeps aside and its port
  // index; 0 (every port of the board) when it knows none.
  uint32_t LinkWorkPorts() const EXCLUDES(fieldLock_);
  int LinkConnectSteps(DiscoveryInfo* info) REQUIRES(connectLock_) EXCLUDES(fieldLock_);
  int ConnectLinkLayout(DiscoveryInfo* info, uint32_t needsLayoutMask) REQUIRES(connectLock_)
      EXCLUDES(fieldLock_);
  int RecordConnectionParameters(DiscoveryInfo* info) REQUIRES(connectLock_);
  int ConfigureCamera() REQUIRES(connectLock_);
  // After the camera on `port` refused the stream packet size it was sent: keeps the size the
  // camera runs (read back) as the camera's, and tells the refusal.
  void KeepCameraStreamPacketSize(uint32_t port, int refusal) REQUIRES(connectLock_);
  bool CheckTopologyLocked() REQUIRES(connectLock_);
  // Reads the identity of the camera that answers on the camera's port and compares it with the
  // one the camera keeps (none kept yet: it keeps the one read, 0); -1000 for another camera,
  // which leaves the camera replaced, -1202 when it cannot be read whole.
  int ConfirmIdentity() REQUIRES(connectLock_) EXCLUDES(fieldLock_);
  // After a failed link connection: not linked, not watched, and (unless replaced) refusing
  // its accesses with -1202 until a link connection confirms the camera.
  void SetLinkFailed();
  void Trace(const char* step);
  // A copy of the link record (link below kLinkSlots).
  CameraLinkSlot LinkSlot(uint32_t link) const EXCLUDES(fieldLock_);
  int GetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field, uint32_t* out) const
      EXCLUDES(fieldLock_);
  int SetSlotField(uint32_t link, uint32_t CameraLinkSlot::*field, uint32_t value, uint32_t bound)
      EXCLUDES(fieldLock_);
  void SetCameraInfoLocked(const VgcCameraInfo* info) REQUIRES(fieldLock_);
  // Moves link slot `link` aside (a link dropped), or the link kept aside back into its slot.
  void SetLinkAside(uint32_t link) EXCLUDES(fieldLock_);
  void TakeLinkBack(uint32_t link) EXCLUDES(fieldLock_);
  // A copy of the link kept aside for slot `link` (fgPort unset when none).
  CameraLinkSlot LinkAside(uint32_t link) const EXCLUDES(fieldLock_);

  VGCInterface* const board_;
  const uint32_t interfaceKind_;
  Logger* const logger_;
  const int32_t initialWaitMs_;
  RecursiveLock connectLock_;
  mutable RecursiveLock fieldLock_;
  std::atomic<int32_t> portIndex_;
  std::atomic<uint32_t> masterId_{0};
  std::atomic<uint32_t> cameraAppletMasterId_{0xFFFFFFFF};
  std::atomic<bool> linkConnected_{false};
  std::atomic<bool> genicamConnected_{false};
  std::atomic<bool> syncMonitorEnabled_{false};
  std::atomic<bool> dummy_{false};
  std::atomic<bool> fromBoardConfiguration_{false};
  std::atomic<uint32_t> linkSpeed_{0};
  std::atomic<uint32_t> discoverySpeed_{0};
  std::atomic<uint32_t> linkCount_{0};
  std::atomic<uint32_t> streamPacketSize_{0};
  std::atomic<uint32_t> controlPacketSize_{0};
  std::atomic<uint64_t> syncStartMs_{0};
  std::atomic<bool> initialWaitOver_{false};
  std::atomic<bool> topologyOk_{false};
  std::atomic<bool> replaced_{false};
  // Set by a failed link connection (SetLinkFailed), cleared by one that confirms the camera.
  std::atomic<bool> linkFailed_{false};
  GenApi::CNodeMapRef* nodeMap_ GUARDED_BY(fieldLock_) = nullptr;
  CTransportLayer* transportLayer_ GUARDED_BY(fieldLock_) = nullptr;
  std::map<std::string, std::string> deviceInfo_ GUARDED_BY(fieldLock_);
  VgcCameraInfo cameraInfo_ GUARDED_BY(fieldLock_){};
  bool cameraInfoValid_ GUARDED_BY(fieldLock_) = false;
  RetryPause cameraInfoRetry_ GUARDED_BY(fieldLock_);
  CameraLinkSlot links_[kLinkSlots] GUARDED_BY(fieldLock_);
  // Links dropped by a lower link count (ChangeLinkConfig), by the slot they had.
  CameraLinkSlot linksAside_[kLinkSlots] GUARDED_BY(fieldLock_);
  std::set<std::string> stringValueCache_ GUARDED_BY(fieldLock_);
};

}  // namespace vexa::genicam
