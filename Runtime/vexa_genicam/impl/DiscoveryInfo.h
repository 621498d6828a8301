// Topology record of one board: what the last discovery found on each physical camera port,
// which applet port (camera input of the hardware design) each camera port is paired with, and
// what is known about each camera, keyed by its master id.
//
// Each link controller owns one and fills it during discovery; the board, the camera objects and
// the C interface read it from their own threads. Every operation is atomic under the record's
// own lock, and nothing it answers points into the record: the camera texts come out as a copy
// (GetCameraInfo), and a reader that needs several answers from one state takes a Snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Locks.h"
#include "model/CameraInfoTexts.h"
#include "model/PortMapping.h"
#include "model/VgcTypes.h"

namespace vexa::genicam {

// A topology failure with its error code (-1206: the camera does not fit the FK master).
class DiscoveryException : public std::runtime_error {
 public:
  DiscoveryException(int32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int32_t GetCode() const { return code_; }

 private:
  int32_t code_;
};

// One camera port or applet port; 0xFFFFFFFF marks an unset value.
struct DiscoveryPortRecord {
  uint32_t masterId = 0xFFFFFFFF;   // camera master id / applet master id
  uint32_t linkIndex = 0xFFFFFFFF;  // link index within the camera / extension id
  uint32_t partnerMasterId = 0xFFFFFFFF;
  uint32_t partnerLinkIndex = 0xFFFFFFFF;
  uint32_t partnerPort = 0xFFFFFFFF;  // index of the paired record on the other side
  uint8_t reserved = 0;
  uint8_t assigned = 0;  // camera ports: paired by AssignCameraToAppletMaster
  uint8_t portFlag = 0;  // camera ports: flag given to AssignCameraToAppletMaster
};

// What is known about one camera master. Copies re-point their camera information at their own
// device-information texts.
class DiscoveryMasterRecord {
 public:
  DiscoveryMasterRecord() = default;
  DiscoveryMasterRecord(const DiscoveryMasterRecord& other);
  DiscoveryMasterRecord& operator=(const DiscoveryMasterRecord& other);

  // Stores value (null as empty) under name; one of the eight camera-information names also
  // points that camera-information field at the stored text. read: the value is what the camera
  // answered, not the placeholder of a read that failed.
  void SetDeviceInfo(const std::string& name, const char* value, bool read);

  uint32_t controlPacketSize = 0;
  uint32_t streamPacketSize = 0;
  uint32_t discoveryBitRate = 0;
  uint32_t linkBitRate = 0;  // 0xFFFFFFFF after ClearLinkBitRate
  int32_t masterPort = -1;
  int32_t masterId = -2;
  int32_t protocolRevision = -1;
  std::map<std::string, std::string> deviceInfo;
  // Names whose stored value stands for a read that failed.
  std::set<std::string> unreadDeviceInfo;
  VgcCameraInfo cameraInfo{};

 private:
  void RebindCameraInfo();
};

class DiscoveryInfo {
 public:
  explicit DiscoveryInfo(uint32_t portCount = 4);
  DiscoveryInfo(const DiscoveryInfo& other);
  DiscoveryInfo& operator=(const DiscoveryInfo& other);
  ~DiscoveryInfo();

  // A consistent copy, taken under the record's lock.
  std::unique_ptr<DiscoveryInfo> Snapshot() const;

  // Replaces the content by a fresh one with the same port count.
  void Reset();
  // Forgets the cameras: every camera port record, every master and every pairing. The applet
  // ports keep their FK master and extension ids.
  void ClearCameras();
  // Exchanges the contents with other's: a record of the same port count that no other thread
  // reaches (built aside from a Snapshot). Allocates nothing and throws nothing, so the record
  // built aside goes in as one step.
  void Swap(DiscoveryInfo& other) noexcept;

  // Writers. Out-of-range ports, absent masters and unsupported bit rates throw
  // std::invalid_argument; pairing failures throw DiscoveryException (-1206).
  void SetCameraPort(uint32_t port, uint32_t masterId, uint32_t linkIndex);
  void SetAppletPort(uint32_t port, uint32_t appletMasterId, uint32_t extensionId);
  void SetAppletPortsKnown();
  void SetMasterPort(uint32_t masterId, uint32_t port);
  void SetControlPacketSize(uint32_t masterId, uint32_t bytes);
  void SetStreamPacketSize(uint32_t masterId, uint32_t bytes);
  void SetProtocolRevision(uint32_t masterId, int32_t revision);
  void SetDiscoveryBitRate(uint32_t masterId, int32_t rate);
  void SetLinkBitRate(uint32_t masterId, int32_t rate);
  void ClearLinkBitRate(uint32_t masterId);
  // A text read from the camera; ignored for an absent master.
  void SetCameraDeviceInfo(uint32_t masterId, const std::string& name, const char* value);
  // What stands for a text that could not be read from the camera (placeholder, or null): the
  // master's camera texts are then not complete until the text is read.
  void SetUnreadCameraDeviceInfo(uint32_t masterId, const std::string& name,
                                 const char* placeholder);
  // Pairs the camera's ports with the FK master's applet ports in link order; the pairings made
  // stay also when it throws.
  void AssignCameraToAppletMaster(uint32_t cameraMasterId, uint32_t appletMasterId, bool allowFewer,
                                  uint8_t portFlag);
  // Pairs one camera link with one applet link.
  void LinkCameraToAppletLink(int32_t cameraMasterId, uint32_t cameraLinkIndex,
                              uint32_t appletMasterId, uint32_t appletExtensionId);
  // Enters link linkIndex of camera masterId (a master the record has) on port and pairs it with
  // the applet link (appletMasterId, appletExtensionId), in one step: true; false, with nothing
  // changed, when the port carries a camera link already or that applet link is paired.
  // Out-of-range ports and applet links the record lacks throw std::invalid_argument.
  bool ClaimCameraLink(uint32_t port, uint32_t masterId, uint32_t linkIndex,
                       uint32_t appletMasterId, uint32_t appletExtensionId);
  // Forgets the camera link on port and its pairing, on both sides; the port is free again.
  void ReleaseCameraLink(uint32_t port);

  // Camera ports; -1 for a port at or beyond the port count.
  uint32_t GetPortCount() const;
  int32_t GetPortMasterId(uint32_t port) const;
  int32_t GetPortLinkIndex(uint32_t port) const;
  int32_t GetPortAppletPort(uint32_t port) const;
  uint8_t GetPortFlag(uint32_t port) const;  // 0 beyond the port count
  // Number of camera ports without a camera; their bits are ORed into *mask when given.
  uint32_t GetUnconnectedPorts(uint32_t* mask) const;

  // Masters; -1 (or null) for an absent master.
  void GetMasterIds(std::vector<uint32_t>& out, bool all) const;
  int32_t GetMasterPort(uint32_t masterId) const;
  int32_t GetControlPacketSize(uint32_t masterId) const;
  int32_t GetStreamPacketSize(uint32_t masterId) const;
  int32_t GetDiscoveryBitRate(uint32_t masterId) const;
  int32_t GetLinkBitRate(uint32_t masterId) const;
  int32_t GetProtocolRevision(uint32_t masterId) const;
  // A copy of the master's camera texts, complete unless one of them stands for a failed read;
  // none for an absent master.
  std::optional<CameraInfoTexts> GetCameraInfo(uint32_t masterId) const;
  int32_t GetLinkCount(uint32_t masterId) const;
  int32_t GetAssignedLinkCount(uint32_t masterId) const;
  void GetMasterPorts(uint32_t masterId, std::vector<uint32_t>& out) const;
  int32_t GetLinkPort(uint32_t masterId, uint32_t linkIndex) const;
  int32_t GetMasterLinkPort(uint32_t masterId) const;
  int32_t GetFirstLinkPort(uint32_t masterId, uint32_t* linkIndexOut, uint8_t minLinkIndex) const;
  int32_t GetNextLinkPort(uint32_t masterId, int32_t previousLinkIndex,
                          uint32_t* linkIndexOut) const;
  // Ports of the master's links in link order, at most maxLinks of them (-1: no limit).
  int32_t GetLinkPortMask(uint32_t masterId, int32_t maxLinks) const;

  // Applet ports; -1 for a port at or beyond the port count.
  int32_t GetAppletPortMasterId(uint32_t port) const;
  int32_t GetAppletPortExtensionId(uint32_t port) const;
  int32_t GetAppletPortPartner(uint32_t port) const;
  int32_t FindAppletPort(uint32_t appletMasterId, uint32_t extensionId) const;
  int32_t GetAppletLinkCount(uint32_t appletMasterId) const;
  void GetAppletMasterPorts(uint32_t appletMasterId, std::vector<uint32_t>& out) const;
  int32_t GetAppletPortMask(uint32_t appletMasterId) const;
  int32_t GetLargestFreeAppletMaster() const;
  bool AppletPortsKnown() const;

  // The port mapping that the pairings give; free ports 0 to 3 fill up with the lowest free
  // applet ports. The identity mapping while no master is known.
  PortMapping GetPortMapping() const;

 private:
  struct Body;

  mutable RecursiveLock mutex_;
  std::unique_ptr<Body> body_ GUARDED_BY(mutex_) PT_GUARDED_BY(mutex_);
};

}  // namespace vexa::genicam
