/*
 * Keeps what discovery found on a board: for each of portCount camera ports and applet ports, a
 * DiscoveryPortRecord (master id, link or extension index, partner), plus one
 * DiscoveryMasterRecord per camera master with packet sizes, bit rates, protocol revision and
 * camera texts. All of it lives in one Body behind body_, and every public method takes mutex_
 * before touching it, so copies, Snapshot and Reset can replace the whole Body in one step.
 * Writers first place camera ports (SetCameraPort creates a master at link 0) and applet ports,
 * then pair them (AssignCameraToAppletMaster, LinkCameraToAppletLink, ClaimCameraLink); the
 * per-master setters throw unless that master already exists. Getters return -1 for an absent
 * master or a port out of range, and GetPortMapping turns the pairs into a PortMapping.
 */
#include "DiscoveryInfo.h"
#include "StatusCodes.h"

#include <algorithm>

namespace vexa::genicam {
namespace {

// Marks a port or master field that holds no value; read back as a signed int32_t, it comes out as
// -1, the same value the getters return for "absent".
constexpr uint32_t kUnset = 0xFFFFFFFF;

using Guard = RecursiveLockGuard;

// Failure texts begin with this source file and the line that raises them.
std::string Located(int line) {
  return std::string(__FILE__) + "_" + std::to_string(line);
}

std::string U(uint32_t value) {
  return std::to_string(value);
}

// Valid ports run from 0 to portCount - 1; any port at or above portCount is rejected before a
// record vector is indexed.
void CheckPort(uint32_t port, uint32_t portCount, int line) {
  if (port >= portCount) {
    throw std::invalid_argument(Located(line) + ": the parameter pc_PortID(" + U(port) +
                                ") exceeds the maximal port index(" + U(portCount - 1) + "!");
  }
}

[[noreturn]] void ThrowNoMaster(uint32_t masterId, int line) {
  throw std::invalid_argument(Located(line) + ": the specified pc_MasterPortID(" + U(masterId) +
                              ") does not exist!");
}

// IsSupportedBitRate decides which rates pass. Callers check that the master exists first, so an
// absent master is reported before a bad rate.
void CheckBitRate(int32_t rate, int line) {
  if (!IsSupportedBitRate(rate)) {
    throw std::invalid_argument(Located(line) + ": the specified pc_BitRate(" +
                                std::to_string(rate) + ") is not supported!");
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DiscoveryMasterRecord

DiscoveryMasterRecord::DiscoveryMasterRecord(const DiscoveryMasterRecord& other) {
  *this = other;
}

// The copy constructor calls this on a default-built record. The members are copied first; then
// RebindCameraInfo moves the camera-info pointers off other's strings and onto this record's own
// deviceInfo.
DiscoveryMasterRecord& DiscoveryMasterRecord::operator=(const DiscoveryMasterRecord& other) {
  if (this == &other) return *this;
  controlPacketSize = other.controlPacketSize;
  streamPacketSize = other.streamPacketSize;
  discoveryBitRate = other.discoveryBitRate;
  linkBitRate = other.linkBitRate;
  masterPort = other.masterPort;
  masterId = other.masterId;
  protocolRevision = other.protocolRevision;
  deviceInfo = other.deviceInfo;
  unreadDeviceInfo = other.unreadDeviceInfo;
  cameraInfo = other.cameraInfo;
  RebindCameraInfo();
  return *this;
}

// Each cameraInfo field is a C string pointer into a deviceInfo value. A null field stays null. A
// set field is pointed at this record's string of the same name, or set to null when that name is
// not stored here. Without this step, a copy would keep pointing into the source record.
void DiscoveryMasterRecord::RebindCameraInfo() {
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    const char*& field = CameraInfoField(cameraInfo, i);
    if (field == nullptr) continue;
    const auto stored = deviceInfo.find(kCameraInfoNames[i]);
    field = stored == deviceInfo.end() ? nullptr : stored->second.c_str();
  }
}

// Values live in a std::map, whose nodes do not move. The c_str pointer stored in cameraInfo stays
// with its node, and it is renewed here on each write because assigning a new value may reallocate
// the string. A null value is stored as an empty string.
void DiscoveryMasterRecord::SetDeviceInfo(const std::string& name, const char* value, bool read) {
  std::string& stored = deviceInfo[name];
  stored = value == nullptr ? "" : value;
  // unreadDeviceInfo holds the names written as placeholders. A name leaves the set once a read
  // value replaces its placeholder.
  if (read) {
    unreadDeviceInfo.erase(name);
  } else {
    unreadDeviceInfo.insert(name);
  }
  for (int i = 0; i < kCameraInfoFieldCount; ++i) {
    if (name == kCameraInfoNames[i]) CameraInfoField(cameraInfo, i) = stored.c_str();
  }
}

// ---------------------------------------------------------------------------------------------
// DiscoveryInfo body

struct DiscoveryInfo::Body {
  // Both port vectors are sized once here and never resized, so every index below portCount is
  // valid for the whole life of the Body.
  explicit Body(uint32_t count) : cameraPorts(count), appletPorts(count), portCount(count) {}

  const DiscoveryMasterRecord* FindMaster(uint32_t masterId) const {
    // Masters are keyed by signed id, so kUnset looks up key -1.
    const auto it = masters.find(static_cast<int32_t>(masterId));
    return it == masters.end() ? nullptr : &it->second;
  }
  DiscoveryMasterRecord* FindMaster(uint32_t masterId) {
    const auto it = masters.find(static_cast<int32_t>(masterId));
    return it == masters.end() ? nullptr : &it->second;
  }

  // The record of a master that must exist; throws naming `line` when it does not.
  DiscoveryMasterRecord& ExistingMaster(uint32_t masterId, int line) {
    // Only FindMaster is used here, never operator[], so a missing master is not created on the
    // way to the throw.
    DiscoveryMasterRecord* master = FindMaster(masterId);
    if (master == nullptr) ThrowNoMaster(masterId, line);
    return *master;
  }

  // A master's field as a signed value; -1 for an absent master.
  template <typename Field>
  int32_t MasterField(uint32_t masterId, Field DiscoveryMasterRecord::*field) const {
    const DiscoveryMasterRecord* master = FindMaster(masterId);
    // Casting to int32_t makes a stored kUnset come out as -1, the same as an absent master.
    return master == nullptr ? -1 : static_cast<int32_t>(master->*field);
  }

  // A camera or applet port's field as a signed value; -1 beyond the port count.
  int32_t PortField(const std::vector<DiscoveryPortRecord>& records, uint32_t port,
                    uint32_t DiscoveryPortRecord::*field) const {
    // A stored kUnset also comes out as -1, so "no value" and "out of range" look the same to the
    // caller.
    return port < portCount ? static_cast<int32_t>(records[port].*field) : -1;
  }

  // Ports of records matching id, ordered by their link index (extension id), then by port.
  static std::vector<uint32_t> PortsInLinkOrder(const std::vector<DiscoveryPortRecord>& records,
                                                uint32_t id) {
    // The outer loop runs link from 0 to records.size() - 1, so a port whose index is
    // records.size() or more, kUnset included, is never listed. Example: master 5 on ports 2 (link
    // 1) and 0 (link 0) gives {0, 2}. When two ports share a link, the lower port comes first.
    std::vector<uint32_t> ports;
    for (uint32_t link = 0; link < records.size(); ++link) {
      for (uint32_t port = 0; port < records.size(); ++port) {
        if (records[port].masterId == id && records[port].linkIndex == link) ports.push_back(port);
      }
    }
    return ports;
  }

  // Port with the smallest link index above lowerBound (signed) among the master's ports.
  int32_t LowestLinkAbove(uint32_t masterId, int64_t lowerBound, uint32_t* linkIndexOut) const {
    // On a tie the lower port wins because the test is a strict <. A later call with lowerBound
    // set to that link then skips the other ports of the same link.
    int32_t best = -1;
    int64_t bestLink = 0;
    for (uint32_t port = 0; port < portCount; ++port) {
      const DiscoveryPortRecord& record = cameraPorts[port];
      // Casting through int32_t turns a kUnset link into -1, so no lowerBound of -1 or more ever
      // selects it.
      const int64_t link = static_cast<int32_t>(record.linkIndex);
      if (record.masterId != masterId || link <= lowerBound) continue;
      if (best < 0 || link < bestLink) {
        best = static_cast<int32_t>(port);
        bestLink = link;
      }
    }
    // When no port qualifies, the caller gets -1 and the link out-parameter is set to kUnset.
    if (linkIndexOut != nullptr)
      *linkIndexOut = best < 0 ? kUnset : static_cast<uint32_t>(bestLink);
    return best;
  }

  // An absent master gives -1, while a master with no camera ports gives 0. Callers such as
  // GetLinkPortMask rely on the difference.
  int32_t LinkCount(uint32_t masterId) const {
    if (FindMaster(masterId) == nullptr) return -1;
    return static_cast<int32_t>(std::count_if(
        cameraPorts.begin(), cameraPorts.end(),
        [masterId](const DiscoveryPortRecord& record) { return record.masterId == masterId; }));
  }

  // No separate record exists for applet masters, so zero ports is reported as -1 ("no such applet
  // master").
  int32_t AppletLinkCount(uint32_t appletMasterId) const {
    const auto count = std::count_if(appletPorts.begin(), appletPorts.end(),
                                     [appletMasterId](const DiscoveryPortRecord& record) {
                                       return record.masterId == appletMasterId;
                                     });
    return count == 0 ? -1 : static_cast<int32_t>(count);
  }

  // Returns the lowest port that has both ids, or -1 when none matches.
  int32_t FindApplet(uint32_t appletMasterId, uint32_t extensionId) const {
    for (uint32_t port = 0; port < portCount; ++port) {
      if (appletPorts[port].masterId == appletMasterId &&
          appletPorts[port].linkIndex == extensionId) {
        return static_cast<int32_t>(port);
      }
    }
    return -1;
  }

  // Each side records the other's master id, link index and port, so either side can be reached
  // from the other.
  static void Pair(DiscoveryPortRecord& camera, uint32_t cameraPort, DiscoveryPortRecord& applet,
                   uint32_t appletPort) {
    camera.partnerMasterId = applet.masterId;
    camera.partnerLinkIndex = applet.linkIndex;
    camera.partnerPort = appletPort;
    applet.partnerMasterId = camera.masterId;
    applet.partnerLinkIndex = camera.linkIndex;
    applet.partnerPort = cameraPort;
  }

  std::vector<DiscoveryPortRecord> cameraPorts;
  std::vector<DiscoveryPortRecord> appletPorts;
  // Set only by SetAppletPortsKnown. Reset clears it by building a new Body; ClearCameras leaves
  // it as it is.
  bool appletPortsKnown = false;
  std::map<int32_t, DiscoveryMasterRecord> masters;
  uint32_t portCount;
};

// ---------------------------------------------------------------------------------------------
// Lifetime

DiscoveryInfo::DiscoveryInfo(uint32_t portCount) : body_(std::make_unique<Body>(portCount)) {}

DiscoveryInfo::DiscoveryInfo(const DiscoveryInfo& other) {
  // Only the source needs its lock here, because this object cannot be reached by another thread
  // until construction ends. Copying the Body copies masters, whose records rebind their
  // camera-info pointers.
  Guard guard(other.mutex_);
  body_ = std::make_unique<Body>(*other.body_);
}

DiscoveryInfo& DiscoveryInfo::operator=(const DiscoveryInfo& other) {
  if (this == &other) return *this;
  // The copy is taken under the other's lock and installed under this one's: never both held,
  // so two assignments the other way round cannot deadlock.
  std::unique_ptr<Body> copy;
  {
    Guard guard(other.mutex_);
    copy = std::make_unique<Body>(*other.body_);
  }
  Guard guard(mutex_);
  // If the copy above throws, body_ is left unchanged.
  body_ = std::move(copy);
  return *this;
}

DiscoveryInfo::~DiscoveryInfo() = default;

std::unique_ptr<DiscoveryInfo> DiscoveryInfo::Snapshot() const {
  // The copy constructor locks this object, so the snapshot sees one consistent state.
  return std::make_unique<DiscoveryInfo>(*this);
}

void DiscoveryInfo::Reset() {
  Guard guard(mutex_);
  // Every record, master and the appletPortsKnown flag start over, but the port count is kept.
  body_ = std::make_unique<Body>(body_->portCount);
}

void DiscoveryInfo::ClearCameras() {
  Guard guard(mutex_);
  Body& body = *body_;
  // Camera ports lose their master, link and pairing. Applet ports keep their master and extension
  // ids and lose only their pairing, because the applet layout does not depend on the cameras
  // found.
  for (DiscoveryPortRecord& camera : body.cameraPorts) camera = DiscoveryPortRecord();
  for (DiscoveryPortRecord& applet : body.appletPorts) {
    applet = DiscoveryPortRecord{applet.masterId, applet.linkIndex};
  }
  body.masters.clear();
}

// Only the Body pointers are exchanged, so neither side's records are copied.
void DiscoveryInfo::Swap(DiscoveryInfo& other) noexcept {
  if (this == &other) return;
  Guard guard(mutex_);
  Guard otherGuard(other.mutex_);
  body_.swap(other.body_);
}

// ---------------------------------------------------------------------------------------------
// Writers

void DiscoveryInfo::SetCameraPort(uint32_t port, uint32_t masterId, uint32_t linkIndex) {
  Guard guard(mutex_);
  CheckPort(port, body_->portCount, __LINE__);
  DiscoveryPortRecord& record = body_->cameraPorts[port];
  record.masterId = masterId;
  record.linkIndex = linkIndex;
  // Link 0 marks the master's own port. Its record is rebuilt from defaults here, which drops any
  // packet sizes, bit rates and texts set before, and its masterPort becomes this port.
  if (linkIndex == 0) {
    DiscoveryMasterRecord& master = body_->masters[static_cast<int32_t>(masterId)];
    master = DiscoveryMasterRecord();
    master.masterPort = static_cast<int32_t>(port);
  }
}

void DiscoveryInfo::SetAppletPort(uint32_t port, uint32_t appletMasterId, uint32_t extensionId) {
  Guard guard(mutex_);
  CheckPort(port, body_->portCount, __LINE__);
  body_->appletPorts[port].masterId = appletMasterId;
  body_->appletPorts[port].linkIndex = extensionId;
}

void DiscoveryInfo::SetAppletPortsKnown() {
  Guard guard(mutex_);
  body_->appletPortsKnown = true;
}

void DiscoveryInfo::SetMasterPort(uint32_t masterId, uint32_t port) {
  Guard guard(mutex_);
  // operator[] creates the master when it is absent, so unlike the setters below, this one needs
  // no prior SetCameraPort.
  DiscoveryMasterRecord& master = body_->masters[static_cast<int32_t>(masterId)];
  master.masterPort = static_cast<int32_t>(port);
  master.masterId = static_cast<int32_t>(masterId);
}

void DiscoveryInfo::SetControlPacketSize(uint32_t masterId, uint32_t bytes) {
  Guard guard(mutex_);
  // Throws std::invalid_argument when the master does not exist; nothing is created.
  body_->ExistingMaster(masterId, __LINE__).controlPacketSize = bytes;
}

void DiscoveryInfo::SetStreamPacketSize(uint32_t masterId, uint32_t bytes) {
  Guard guard(mutex_);
  body_->ExistingMaster(masterId, __LINE__).streamPacketSize = bytes;
}

void DiscoveryInfo::SetProtocolRevision(uint32_t masterId, int32_t revision) {
  Guard guard(mutex_);
  body_->ExistingMaster(masterId, __LINE__).protocolRevision = revision;
}

void DiscoveryInfo::SetDiscoveryBitRate(uint32_t masterId, int32_t rate) {
  Guard guard(mutex_);
  DiscoveryMasterRecord& master = body_->ExistingMaster(masterId, __LINE__);
  CheckBitRate(rate, __LINE__);
  master.discoveryBitRate = static_cast<uint32_t>(rate);
}

void DiscoveryInfo::SetLinkBitRate(uint32_t masterId, int32_t rate) {
  Guard guard(mutex_);
  DiscoveryMasterRecord& master = body_->ExistingMaster(masterId, __LINE__);
  CheckBitRate(rate, __LINE__);
  master.linkBitRate = static_cast<uint32_t>(rate);
}

void DiscoveryInfo::ClearLinkBitRate(uint32_t masterId) {
  Guard guard(mutex_);
  // The master must exist. The rate then reads back as -1 from GetLinkBitRate.
  body_->ExistingMaster(masterId, __LINE__).linkBitRate = kUnset;
}

void DiscoveryInfo::SetCameraDeviceInfo(uint32_t masterId, const std::string& name,
                                        const char* value) {
  Guard guard(mutex_);
  // Device info for an unknown master is dropped without an error.
  DiscoveryMasterRecord* master = body_->FindMaster(masterId);
  if (master != nullptr) master->SetDeviceInfo(name, value, true);
}

void DiscoveryInfo::SetUnreadCameraDeviceInfo(uint32_t masterId, const std::string& name,
                                              const char* placeholder) {
  Guard guard(mutex_);
  DiscoveryMasterRecord* master = body_->FindMaster(masterId);
  // Stores the placeholder and marks the name unread, so GetCameraInfo reports the texts as
  // incomplete until SetCameraDeviceInfo replaces it.
  if (master != nullptr) master->SetDeviceInfo(name, placeholder, false);
}

void DiscoveryInfo::AssignCameraToAppletMaster(uint32_t cameraMasterId, uint32_t appletMasterId,
                                               bool allowFewer, uint8_t portFlag) {
  Guard guard(mutex_);
  Body& body = *body_;
  // Both lists are in link order, so the i-th camera link is paired with the i-th applet
  // extension. Example: camera ports {2, 0} and applet ports {1, 3} give 2↔1 and 0↔3.
  const std::vector<uint32_t> cams = Body::PortsInLinkOrder(body.cameraPorts, cameraMasterId);
  const std::vector<uint32_t> apps = Body::PortsInLinkOrder(body.appletPorts, appletMasterId);

  std::string failure;
  if (cams.empty()) {
    failure = Located(__LINE__) + ": the camera master with the master ID(" + U(cameraMasterId) +
              ") does not exist!";
  } else if (apps.empty()) {
    failure = Located(__LINE__) + ": the FK master with the master ID(" + U(appletMasterId) +
              ") does not exist!";
  } else if (cams.size() < apps.size() && !allowFewer) {
    failure = Located(__LINE__) + ": the camera master with the master ID(" + U(cameraMasterId) +
              ") is not compatible" + " with the FK master with the master ID(" +
              U(appletMasterId) + "). Camera port count(" + std::to_string(cams.size()) +
              ") !=" + " FK port count(" + std::to_string(apps.size()) + ")!";
  }

  // The pairing is made also when a failure is reported afterwards.
  for (size_t i = 0; i < cams.size() && i < apps.size(); ++i) {
    DiscoveryPortRecord& camera = body.cameraPorts[cams[i]];
    Body::Pair(camera, cams[i], body.appletPorts[apps[i]], apps[i]);
    if (camera.masterId == cameraMasterId && camera.linkIndex == 0) {
      // The camera master's masterPort is set to the applet port of its link 0 (1 in the example
      // above). operator[] creates the master if it is missing.
      body.masters[static_cast<int32_t>(cameraMasterId)].masterPort = static_cast<int32_t>(apps[i]);
    }
    camera.assigned = 1;
    camera.portFlag = portFlag;
  }
  // The pairs made above stay in place when this throws.
  if (!failure.empty()) throw DiscoveryException(status::kLayoutMismatch, failure);
}

void DiscoveryInfo::LinkCameraToAppletLink(int32_t cameraMasterId, uint32_t cameraLinkIndex,
                                           uint32_t appletMasterId, uint32_t appletExtensionId) {
  Guard guard(mutex_);
  Body& body = *body_;
  const uint32_t cameraId = static_cast<uint32_t>(cameraMasterId);
  // Finds the lowest camera port that has this master and link; reaching portCount means no port
  // matched.
  uint32_t cameraPort = 0;
  while (cameraPort < body.portCount &&
         (body.cameraPorts[cameraPort].masterId != cameraId ||
          body.cameraPorts[cameraPort].linkIndex != cameraLinkIndex)) {
    ++cameraPort;
  }
  if (cameraPort == body.portCount) {
    throw std::invalid_argument(Located(__LINE__) + ": the specified pc_CameraMasterID(" +
                                U(cameraId) + ") with pc_CameraExtensionID(" + U(cameraLinkIndex) +
                                ") does not exist!");
  }
  const int32_t appletPort = body.FindApplet(appletMasterId, appletExtensionId);
  if (appletPort < 0) {
    throw std::invalid_argument(Located(__LINE__) + ": the specified pc_FkMasterID(" +
                                U(appletMasterId) + ") with pc_FkExtensionID(" +
                                U(appletExtensionId) + ") does not exist!");
  }
  Body::Pair(body.cameraPorts[cameraPort], cameraPort, body.appletPorts[appletPort],
             static_cast<uint32_t>(appletPort));
  // For link 0, the master (created if missing) gets the applet port as masterPort and records its
  // own id.
  if (cameraLinkIndex == 0) {
    DiscoveryMasterRecord& master = body.masters[cameraMasterId];
    master.masterPort = appletPort;
    master.masterId = cameraMasterId;
  }
}

bool DiscoveryInfo::ClaimCameraLink(uint32_t port, uint32_t masterId, uint32_t linkIndex,
                                    uint32_t appletMasterId, uint32_t appletExtensionId) {
  Guard guard(mutex_);
  Body& body = *body_;
  // The checks run in order: port range, then master existence, then applet port. Each throws
  // std::invalid_argument, and nothing is changed before the pairing below.
  CheckPort(port, body.portCount, __LINE__);
  body.ExistingMaster(masterId, __LINE__);
  const int32_t appletPort = body.FindApplet(appletMasterId, appletExtensionId);
  if (appletPort < 0) {
    throw std::invalid_argument(Located(__LINE__) + ": the specified pc_FkMasterID(" +
                                U(appletMasterId) + ") with pc_FkExtensionID(" +
                                U(appletExtensionId) + ") does not exist!");
  }
  DiscoveryPortRecord& camera = body.cameraPorts[port];
  DiscoveryPortRecord& applet = body.appletPorts[static_cast<uint32_t>(appletPort)];
  // Claiming fails without changes when the camera port already has a master or the applet port is
  // already paired. The true or false result tells the caller whether this call made the link.
  if (camera.masterId != kUnset || applet.partnerPort != kUnset) return false;
  camera.masterId = masterId;
  camera.linkIndex = linkIndex;
  Body::Pair(camera, port, applet, static_cast<uint32_t>(appletPort));
  return true;
}

void DiscoveryInfo::ReleaseCameraLink(uint32_t port) {
  Guard guard(mutex_);
  Body& body = *body_;
  CheckPort(port, body.portCount, __LINE__);
  DiscoveryPortRecord& camera = body.cameraPorts[port];
  // This test also excludes kUnset. The applet partner keeps its ids and loses only the pairing.
  if (camera.partnerPort < body.portCount) {
    DiscoveryPortRecord& applet = body.appletPorts[camera.partnerPort];
    applet = DiscoveryPortRecord{applet.masterId, applet.linkIndex};
  }
  camera = DiscoveryPortRecord();
}

// ---------------------------------------------------------------------------------------------
// Camera ports

uint32_t DiscoveryInfo::GetPortCount() const {
  Guard guard(mutex_);
  return body_->portCount;
}

int32_t DiscoveryInfo::GetPortMasterId(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->cameraPorts, port, &DiscoveryPortRecord::masterId);
}

int32_t DiscoveryInfo::GetPortLinkIndex(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->cameraPorts, port, &DiscoveryPortRecord::linkIndex);
}

int32_t DiscoveryInfo::GetPortAppletPort(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->cameraPorts, port, &DiscoveryPortRecord::partnerPort);
}

uint8_t DiscoveryInfo::GetPortFlag(uint32_t port) const {
  Guard guard(mutex_);
  // Out-of-range ports read as 0, not -1, because the flag is unsigned.
  return port < body_->portCount ? body_->cameraPorts[port].portFlag : 0;
}

uint32_t DiscoveryInfo::GetUnconnectedPorts(uint32_t* mask) const {
  Guard guard(mutex_);
  uint32_t count = 0;
  for (uint32_t port = 0; port < body_->portCount; ++port) {
    // A port counts as unconnected while its master id is kUnset.
    if (body_->cameraPorts[port].masterId != kUnset) continue;
    ++count;
    // Bits are ORed into the caller's mask without clearing it first. Ports from 32 on are counted
    // but cannot appear in the mask.
    if (mask != nullptr && port < 32) *mask |= 1u << port;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Masters

void DiscoveryInfo::GetMasterIds(std::vector<uint32_t>& out, bool all) const {
  Guard guard(mutex_);
  // The list starts empty on every call.
  out.clear();
  for (const DiscoveryPortRecord& record : body_->cameraPorts) {
    if (all) {
      // With all set, each id appears once, in the order first seen. Ids whose signed value is 0
      // or less are left out, and kUnset reads as -1.
      if (static_cast<int32_t>(record.masterId) > 0 &&
          std::find(out.begin(), out.end(), record.masterId) == out.end()) {
        out.push_back(record.masterId);
      }
    } else if (record.linkIndex == 0 && record.masterId != 0) {
      out.push_back(record.masterId);
    }
  }
}

int32_t DiscoveryInfo::GetMasterPort(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::masterPort);
}

int32_t DiscoveryInfo::GetControlPacketSize(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::controlPacketSize);
}

int32_t DiscoveryInfo::GetStreamPacketSize(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::streamPacketSize);
}

int32_t DiscoveryInfo::GetDiscoveryBitRate(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::discoveryBitRate);
}

int32_t DiscoveryInfo::GetLinkBitRate(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::linkBitRate);
}

int32_t DiscoveryInfo::GetProtocolRevision(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->MasterField(masterId, &DiscoveryMasterRecord::protocolRevision);
}

std::optional<CameraInfoTexts> DiscoveryInfo::GetCameraInfo(uint32_t masterId) const {
  Guard guard(mutex_);
  const DiscoveryMasterRecord* master = body_->FindMaster(masterId);
  if (master == nullptr) return std::nullopt;
  // The second argument is true only when no device-info name is still waiting for its read value.
  return CameraInfoTexts(master->cameraInfo, master->unreadDeviceInfo.empty());
}

int32_t DiscoveryInfo::GetLinkCount(uint32_t masterId) const {
  Guard guard(mutex_);
  return body_->LinkCount(masterId);
}

int32_t DiscoveryInfo::GetAssignedLinkCount(uint32_t masterId) const {
  Guard guard(mutex_);
  // Ports paired with an applet port are counted; an absent master gives -1.
  if (body_->FindMaster(masterId) == nullptr) return -1;
  return static_cast<int32_t>(std::count_if(body_->cameraPorts.begin(), body_->cameraPorts.end(),
                                            [masterId](const DiscoveryPortRecord& record) {
                                              return record.masterId == masterId &&
                                                     record.partnerPort != kUnset;
                                            }));
}

void DiscoveryInfo::GetMasterPorts(uint32_t masterId, std::vector<uint32_t>& out) const {
  Guard guard(mutex_);
  out = Body::PortsInLinkOrder(body_->cameraPorts, masterId);
}

int32_t DiscoveryInfo::GetLinkPort(uint32_t masterId, uint32_t linkIndex) const {
  Guard guard(mutex_);
  // An absent master gives -1 before any port is searched, even if a port still carries its id.
  if (body_->FindMaster(masterId) == nullptr) return -1;
  for (uint32_t port = 0; port < body_->portCount; ++port) {
    const DiscoveryPortRecord& record = body_->cameraPorts[port];
    if (record.masterId == masterId && record.linkIndex == linkIndex) {
      return static_cast<int32_t>(port);
    }
  }
  return -1;
}

// Unlike GetLinkPort, this does not require a master record.
int32_t DiscoveryInfo::GetMasterLinkPort(uint32_t masterId) const {
  Guard guard(mutex_);
  for (uint32_t port = 0; port < body_->portCount; ++port) {
    const DiscoveryPortRecord& record = body_->cameraPorts[port];
    if (record.masterId == masterId && record.linkIndex == 0) return static_cast<int32_t>(port);
  }
  return -1;
}

int32_t DiscoveryInfo::GetFirstLinkPort(uint32_t masterId, uint32_t* linkIndexOut,
                                        uint8_t minLinkIndex) const {
  Guard guard(mutex_);
  // The bound sits one below minLinkIndex, so that link itself qualifies. With a minLinkIndex of 0
  // the bound is -1, which admits every link but kUnset.
  return body_->LowestLinkAbove(masterId, int64_t{minLinkIndex} - 1, linkIndexOut);
}

int32_t DiscoveryInfo::GetNextLinkPort(uint32_t masterId, int32_t previousLinkIndex,
                                       uint32_t* linkIndexOut) const {
  Guard guard(mutex_);
  // A negative previous link is raised to 0, so this never returns the link-0 port. Example: a
  // previous link of 2 returns the port with the smallest link of 3 or more.
  return body_->LowestLinkAbove(masterId, std::max<int64_t>(previousLinkIndex, 0), linkIndexOut);
}

int32_t DiscoveryInfo::GetLinkPortMask(uint32_t masterId, int32_t maxLinks) const {
  Guard guard(mutex_);
  // A master that is absent or has no camera ports gives -1, not an empty mask of 0.
  if (body_->LinkCount(masterId) < 1) return -1;
  uint32_t link = kUnset;
  int32_t port = body_->LowestLinkAbove(masterId, -1, &link);
  uint32_t mask = 0;
  int32_t taken = 0;
  // Links are walked upward from the lowest, taking at most maxLinks of them (-1 means all).
  // Example: links 0, 1 and 3 on ports 4, 5 and 7 give 0xB0; with maxLinks 2 they give 0x30. A
  // port of 32 or more counts as taken but sets no bit.
  while (port >= 0) {
    if (maxLinks != -1 && taken >= maxLinks) break;
    if (port < 32) mask |= 1u << port;
    ++taken;
    port =
        body_->LowestLinkAbove(masterId, std::max<int64_t>(static_cast<int32_t>(link), 0), &link);
  }
  return static_cast<int32_t>(mask);
}

// ---------------------------------------------------------------------------------------------
// Applet ports

int32_t DiscoveryInfo::GetAppletPortMasterId(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->appletPorts, port, &DiscoveryPortRecord::masterId);
}

int32_t DiscoveryInfo::GetAppletPortExtensionId(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->appletPorts, port, &DiscoveryPortRecord::linkIndex);
}

int32_t DiscoveryInfo::GetAppletPortPartner(uint32_t port) const {
  Guard guard(mutex_);
  return body_->PortField(body_->appletPorts, port, &DiscoveryPortRecord::partnerPort);
}

int32_t DiscoveryInfo::FindAppletPort(uint32_t appletMasterId, uint32_t extensionId) const {
  Guard guard(mutex_);
  return body_->FindApplet(appletMasterId, extensionId);
}

int32_t DiscoveryInfo::GetAppletLinkCount(uint32_t appletMasterId) const {
  Guard guard(mutex_);
  return body_->AppletLinkCount(appletMasterId);
}

void DiscoveryInfo::GetAppletMasterPorts(uint32_t appletMasterId,
                                         std::vector<uint32_t>& out) const {
  Guard guard(mutex_);
  out = Body::PortsInLinkOrder(body_->appletPorts, appletMasterId);
}

int32_t DiscoveryInfo::GetAppletPortMask(uint32_t appletMasterId) const {
  Guard guard(mutex_);
  const int32_t count = body_->AppletLinkCount(appletMasterId);
  // An unknown applet master gives -1.
  if (count < 1) return -1;
  uint32_t mask = 0;
  // Extensions 0 to count - 1 are expected. If the extensions are not contiguous, the missing ones
  // map to bit 31 while higher ones are never looked up.
  for (int32_t extension = 0; extension < count; ++extension) {
    // An extension without a port yields -1, which sets bit 31.
    const uint32_t port = static_cast<uint32_t>(body_->FindApplet(appletMasterId, extension));
    mask |= 1u << (port % 32);
  }
  return static_cast<int32_t>(mask);
}

int32_t DiscoveryInfo::GetLargestFreeAppletMaster() const {
  Guard guard(mutex_);
  int32_t largest = 0;
  for (const DiscoveryPortRecord& record : body_->appletPorts) {
    // Only extension-0 ports stand for an applet master, and a master whose extension 0 is already
    // paired is skipped.
    if (record.linkIndex != 0 || record.masterId == kUnset || record.partnerPort != kUnset) {
      continue;
    }
    largest = std::max(largest, body_->AppletLinkCount(record.masterId));
  }
  // Returns 0 when no applet master is free.
  return largest;
}

bool DiscoveryInfo::AppletPortsKnown() const {
  Guard guard(mutex_);
  return body_->appletPortsKnown;
}

// ---------------------------------------------------------------------------------------------
// Port mapping

PortMapping DiscoveryInfo::GetPortMapping() const {
  Guard guard(mutex_);
  const Body& body = *body_;
  // When no camera master is known at all, the identity mapping is returned unchanged.
  if (body.masters.empty()) return port_mapping::kIdentity;

  PortMapping mapping = port_mapping::kAllFree;
  for (const DiscoveryPortRecord& applet : body.appletPorts) {
    // Each pair is entered from the applet side, but the entry uses the camera's own partner port.
    // Both indices must be below portCount, so kUnset on either side skips the pair.
    const uint32_t cameraPort = applet.partnerPort;
    if (cameraPort >= body.portCount) continue;
    const uint32_t appletPort = body.cameraPorts[cameraPort].partnerPort;
    if (appletPort < body.portCount) port_mapping::SetEntry(&mapping, cameraPort, appletPort);
  }
  // Unpaired physical ports 0 to 3 take the lowest applet ports still free.
  for (uint32_t physical = 0; physical < 4; ++physical) {
    if (port_mapping::AppletOfPhysical(mapping, physical) != port_mapping::kFreeEntry) continue;
    for (uint32_t applet = 0; applet < 4; ++applet) {
      if (port_mapping::PhysicalOfApplet(mapping, applet) == port_mapping::kFreeEntry) {
        port_mapping::SetEntry(&mapping, physical, applet);
        break;
      }
    }
  }
  return mapping;
}

}  // namespace vexa::genicam
