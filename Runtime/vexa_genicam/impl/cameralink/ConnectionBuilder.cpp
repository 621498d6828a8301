#include "cameralink/ConnectionBuilder.h"

#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "DiscoveryInfo.h"
#include "FGWrapper.h"
#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "GenCP/GenCPRequest.h"
#include "GenCP/RequestIdSequence.h"
#include "bindings/HalBinding.h"
#include "cameralink/BootstrapRegisters.h"
#include "cameralink/CLTransmitter.h"
#include "cameralink/CameraLinkPortLayout.h"
#include "cameralink/SerialPortShare.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

namespace {

using tools::logging::Logger;

constexpr BaudRateCandidate kCandidates[ConnectionBuilder::kBaudRateCandidateCount] = {
    {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}};
constexpr BaudRateCandidate k9600 = {1, 1};
constexpr uint32_t kDeviceInfoLength = 64;

struct DeviceInfoRegister {
  uint64_t address;
  const char* feature;
};
constexpr DeviceInfoRegister kDeviceInfo[] = {
    {0x0004, "DeviceVendorName"},       {0x0044, "DeviceModelName"},
    {0x0084, "DeviceFamilyName"},       {0x00C4, "DeviceVersion"},
    {0x0104, "DeviceManufacturerInfo"}, {0x0144, "DeviceSerialNumber"},
};

// Writes both applet ports of the layout, then the camera port of each connector that maps a
// camera, paired with that connector's applet port.
void MapConnectors(DiscoveryInfo& info, const CameraLinkConnector* layout, bool camera0,
                   bool camera1) {
  for (uint32_t port = 0; port < kCameraLinkConnectors; ++port) {
    info.SetAppletPort(port, layout[port].appletMasterId, layout[port].appletExtensionId);
  }
  const bool mapsCamera[kCameraLinkConnectors] = {camera0, camera1};
  for (uint32_t port = 0; port < kCameraLinkConnectors; ++port) {
    if (!mapsCamera[port]) continue;
    const CameraLinkConnector& connector = layout[port];
    info.SetCameraPort(port, connector.cameraMasterId, connector.cameraLinkIndex);
    info.LinkCameraToAppletLink(static_cast<int32_t>(connector.cameraMasterId),
                                connector.cameraLinkIndex, connector.appletMasterId,
                                connector.appletExtensionId);
  }
}

std::shared_ptr<CLTransmitter> TransmitterOf(const std::shared_ptr<GenCPConnection>& connection) {
  auto transmitter = std::dynamic_pointer_cast<CLTransmitter>(connection->GetTransmitter().lock());
  if (!transmitter) throw gencp_error("GenCP connection has no cl transmitter.");
  return transmitter;
}

// Holds the build locks of both ports of a board for a scope, in ascending port order. The lock
// check does not tell the two shares' locks apart: the holder is not checked.
class BuildLocksHold {
 public:
  explicit BuildLocksHold(SerialPortShare* const (&ports)[ConnectionBuilder::kPorts])
      NO_THREAD_SAFETY_ANALYSIS : ports_(ports) {
    for (SerialPortShare* port : ports_) port->BuildLock().Lock();
  }
  ~BuildLocksHold() NO_THREAD_SAFETY_ANALYSIS {
    for (uint32_t port = ConnectionBuilder::kPorts; port-- > 0;) ports_[port]->BuildLock().Unlock();
  }
  BuildLocksHold(const BuildLocksHold&) = delete;
  BuildLocksHold& operator=(const BuildLocksHold&) = delete;

 private:
  SerialPortShare* const (&ports_)[ConnectionBuilder::kPorts];
};

// Whether the camera answers over the connection at its current rate.
bool Answers(GenCPConnection& connection) {
  try {
    return ProbeCamera(connection, GenCPRequest::kTries) != ProbeAnswer::kNone;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

ConnectionBuilder::ConnectionBuilder() : discoveryInfo_(std::make_unique<DiscoveryInfo>(kPorts)) {}

ConnectionBuilder::~ConnectionBuilder() {
  Release(0);
  discoveryInfo_.reset();
  wrapper_.reset();
}

void ConnectionBuilder::Release(uint32_t resetMask) {
  // Ports that another board handle of the program still uses keep their connections and rates.
  std::vector<ConnectionPtr> connections;
  for (uint32_t port = 0; port < kPorts; ++port) {
    SerialPortShare* share = std::exchange(ports_[port], nullptr);
    if (share == nullptr || !share->Leave(wrapper_.get())) continue;
    const ConnectionPtr connection = share->Take().first;
    if (!connection) continue;
    // A failure has been logged by ChangeBaudRate; the camera may then stay where it was.
    if (((resetMask >> port) & 1u) != 0) ChangeBaudRate(connection, k9600);
    connections.push_back(connection);
  }
  for (const ConnectionPtr& connection : connections) connection->Close();
}

Logger* ConnectionBuilder::GetLogger() {
  if (logger_ == nullptr)
    logger_ = tools::logging::Logging::GetLogger("vexa.genicam.ConnectionBuilder");
  return logger_;
}

void ConnectionBuilder::Log(uint32_t level, const std::string& message) {
  Logger* logger = GetLogger();
  if (logger->IsEnabled(level))
    logger->Log(level, tools::logging::ThreadRecord(message).c_str(), 0, 0);
}

const BaudRateCandidate* ConnectionBuilder::GetBaudRateCandidates() {
  return kCandidates;
}

void ConnectionBuilder::SetFGWrapper(std::shared_ptr<FGWrapper> wrapper) {
  if (wrapper && ports_[0] == nullptr) {
    const uint32_t board = VHalGetBoardIndex(wrapper->GetDeviceHandle(), 0);
    for (uint32_t port = 0; port < kPorts; ++port) {
      SerialPortShare& share = SerialPortShare::Of(board, port);
      share.Join(wrapper);
      ports_[port] = &share;
    }
  }
  wrapper_ = std::move(wrapper);
}

Mutex& ConnectionBuilder::PortLock(uint32_t port) {
  return ports_[port]->BuildLock();
}

std::shared_ptr<GenCPConnection> ConnectionBuilder::UseConnection(uint32_t port) {
  if (port >= kPorts || ports_[port] == nullptr) return nullptr;
  return ports_[port]->Connection();
}

uint32_t ConnectionBuilder::TakeConnection(uint32_t port) {
  auto [old, rateFlag] = ports_[port]->Take();
  // Two connections reading one port's receive queue would take each other's answers; the old
  // one is closed, not only forgotten, since a use under way may still hold it. Closed, it sends
  // no more; a late answer to it carries an id the port's next connection never gives.
  if (old) old->Close();
  // A port this program never connected: where another program set it up last.
  return rateFlag != 0 ? rateFlag : ports_[port]->LastSetUpRateFlag();
}

void ConnectionBuilder::EnterConnection(uint32_t port, PortConnection found) {
  // A port where no camera was found keeps the rate it ran at: a camera that comes back may
  // well be found there.
  ports_[port]->Enter(std::move(found.connection), found.rateFlag);
}

void ConnectionBuilder::Build(uint32_t sharedMask) {
  if (!wrapper_) throw gencp_error("ConnectionBuilder: no valid fg wrapper");
  const BuildLocksHold hold(ports_);
  PortConnection found[kPorts];
  bool discover[kPorts] = {};
  uint32_t lastRates[kPorts] = {};
  for (uint32_t port = 0; port < kPorts; ++port) {
    const ConnectionPtr current = UseConnection(port);
    // Another user's connection whose camera answers is taken as it is.
    if (((sharedMask >> port) & 1u) != 0 && current && Answers(*current)) {
      found[port] = {current, ports_[port]->RateFlag(), true};
      continue;
    }
    discover[port] = true;
    lastRates[port] = TakeConnection(port);
  }
  // The topology is built anew: a camera unplugged since the last build is gone.
  discoveryInfo_->Reset();

  // The ports to connect at once, each on a connect thread of its own; a build takes as long as
  // the slower port.
  std::promise<PortConnection> promises[kPorts];
  std::thread threads[kPorts];
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (!discover[port]) continue;
    threads[port] = std::thread([this, &promises, port, first = lastRates[port]] {
      promises[port].set_value(Discover(port, first));
    });
  }
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (discover[port]) found[port] = promises[port].get_future().get();
  }
  // Each thread ends right after it has fulfilled its promise; joining it here costs nothing
  // and keeps no thread running past the build.
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }

  const bool port0 = found[0].connection != nullptr;
  const bool port1 = found[1].connection != nullptr;
  const bool answered[kPorts] = {found[0].answered, found[1].answered};
  ConnectionPtr connections[kPorts] = {found[0].connection, found[1].connection};
  for (uint32_t port = 0; port < kPorts; ++port) EnterConnection(port, std::move(found[port]));
  if (!port0 && !port1) throw gencp_error("No camera detected.");
  switch (wrapper_->GetCameraLinkMode()) {
    case kCameraLinkBase:
      MapBaseConfiguration(*discoveryInfo_, port0, port1);
      break;
    case kCameraLinkMedium:
      MapMediumConfiguration(*discoveryInfo_, port0, port1);
      break;
    case kCameraLinkFull:
      MapFullConfiguration(*discoveryInfo_, port0, port1);
      break;
    default:
      break;
  }
  // The camera master of a connected port is the port + 1. A camera that only asked to be tried
  // again is not asked for its texts here: they are read when asked for.
  for (uint32_t port = 0; port < kPorts; ++port) {
    if (!connections[port]) continue;
    const uint32_t master = port + 1;
    StoreDeviceTexts(answered[port] ? ReadDeviceTexts(*connections[port], master) : UnreadTexts(),
                     master, discoveryInfo_.get());
  }
}

void ConnectionBuilder::BuildIfMissing(uint32_t portMask) {
  if (!wrapper_) throw gencp_error("ConnectionBuilder: no valid fg wrapper");
  bool asked = false;
  bool connected = false;
  for (uint32_t port = 0; port < kPorts; ++port) {
    if ((portMask & (1u << port)) == 0) continue;
    asked = true;
    const MutexGuard hold(PortLock(port));
    if (!UseConnection(port)) ConnectPort(port, 0);
    connected = connected || UseConnection(port) != nullptr;
  }
  if (asked && !connected) throw gencp_error("No camera detected.");
}

void ConnectionBuilder::Reconnect(uint32_t port) {
  if (!wrapper_) throw gencp_error("ConnectionBuilder: no valid fg wrapper");
  if (port >= kPorts) throw gencp_error("No camera detected.");
  const MutexGuard hold(PortLock(port));
  const ConnectionPtr current = UseConnection(port);
  if (current && Answers(*current)) return;
  // The camera does not answer at the rate it ran at: it came back at the rate it starts at.
  ConnectPort(port, k9600.transmitterFlag);
  if (!UseConnection(port)) throw gencp_error("No camera detected.");
}

void ConnectionBuilder::ConnectPort(uint32_t port, uint32_t firstRateFlag) {
  const uint32_t lastRateFlag = TakeConnection(port);
  EnterConnection(port, Discover(port, firstRateFlag != 0 ? firstRateFlag : lastRateFlag));
}

ConnectionBuilder::PortConnection ConnectionBuilder::Discover(uint32_t port,
                                                              uint32_t firstRateFlag) {
  try {
    return DiscoverPort(wrapper_, port, firstRateFlag);
  } catch (const std::exception& error) {
    Log(4, std::string("Failed to create CL/GenCP connection: ") + error.what());
  }
  return {};
}

std::optional<CameraInfoTexts> ConnectionBuilder::ReadDeviceInfo(uint32_t port) {
  const ConnectionPtr connection = UseConnection(port);
  if (!connection) return std::nullopt;
  const int32_t partner = discoveryInfo_->GetAppletPortPartner(port);
  const int32_t master =
      discoveryInfo_->GetPortMasterId(partner >= 0 ? static_cast<uint32_t>(partner) : port);
  if (master < 0) return std::nullopt;
  const auto id = static_cast<uint32_t>(master);
  const std::vector<DeviceText> texts = ReadDeviceTexts(*connection, id);
  // A build that replaced the connection meanwhile has read the camera itself.
  if (UseConnection(port) != connection) return std::nullopt;
  StoreDeviceTexts(texts, id, discoveryInfo_.get());
  return discoveryInfo_->GetCameraInfo(id);
}

std::vector<BaudRateCandidate> ConnectionBuilder::DiscoveryOrder(uint32_t firstRateFlag) {
  std::vector<BaudRateCandidate> order;
  const uint32_t first = firstRateFlag != 0 ? firstRateFlag : k9600.transmitterFlag;
  for (const BaudRateCandidate& candidate : kCandidates) {
    if (candidate.transmitterFlag == first) order.push_back(candidate);
  }
  for (int i = kBaudRateCandidateCount - 1; i >= 0; --i) {
    if (kCandidates[i].transmitterFlag != first) order.push_back(kCandidates[i]);
  }
  return order;
}

ConnectionBuilder::PortConnection ConnectionBuilder::DiscoverPort(std::weak_ptr<FGWrapper> wrapper,
                                                                  uint32_t port,
                                                                  uint32_t firstRateFlag) {
  // Set up at the rate tried first, where the camera is most likely found: the port's rate stays
  // as it is for the connections of other programs where the camera answers there.
  const std::vector<BaudRateCandidate> order = DiscoveryOrder(firstRateFlag);
  std::shared_ptr<CLTransmitter> transmitter = CLTransmitter::Create(
      std::move(wrapper), port, &ports_[port]->Exchange(), order.front().transmitterFlag);
  if (!transmitter) throw gencp_error("Cannot create cl transmitter!");
  ConnectionPtr connection = GenCPConnection::Create(
      transmitter,
      &RequestIdSequence::OfPort(VHalGetBoardIndex(wrapper_->GetDeviceHandle(), 0), port),
      &ports_[port]->Exchange());
  if (!connection) throw gencp_error("Cannot create gencp connection!");
  transmitter->AddObserver(connection.get());
  // No camera on the port: nothing to look for, nothing logged.
  if (!transmitter->IsOpen()) return {};
  // One pass: the first rate with the tries of a GenCP command, so that one lost answer where
  // the camera was does not lose it, every other rate with one probe.
  for (size_t i = 0; i < order.size(); ++i) {
    const ProbeAnswer answer = TryBaudRate(connection, order[i], i == 0 ? GenCPRequest::kTries : 1);
    if (answer == ProbeAnswer::kNone) continue;
    if (answer == ProbeAnswer::kTryAgain) {
      Log(3, "Camera asks to be tried again; baudrate " + std::to_string(order[i].transmitterFlag) +
                 " stays.");
      return {connection, order[i].transmitterFlag, false};
    }
    const uint32_t rateFlag = NegotiateBaudRate(connection, order[i]);
    if (rateFlag == 0) break;
    return {connection, rateFlag, true};
  }
  Log(4, "Connection establishment failed! -> Cannot discover baudrate of the camera.");
  return {};
}

ProbeAnswer ConnectionBuilder::TryBaudRate(const ConnectionPtr& connection,
                                           const BaudRateCandidate& candidate, uint16_t tries) {
  Log(2, "Try baudrate: " + std::to_string(candidate.transmitterFlag));
  try {
    TransmitterOf(connection)->SetBaudRate(candidate.transmitterFlag);
    const ProbeAnswer answer = ProbeCamera(*connection, tries);
    if (answer != ProbeAnswer::kNone) {
      Log(3, "Baudrate " + std::to_string(candidate.transmitterFlag) + " is valid.");
    }
    return answer;
  } catch (const std::exception& error) {
    Log(4, error.what());
  }
  return ProbeAnswer::kNone;
}

uint32_t ConnectionBuilder::NegotiateBaudRate(const ConnectionPtr& connection,
                                              const BaudRateCandidate& found) {
  uint32_t supported = 0;
  try {
    supported = ReadSupportedBaudRates(connection);
  } catch (const GenCPException& error) {
    // The camera is there at this rate, and does not tell its rates: it stays at this one.
    Log(4, "Supported baudrates not read; the baudrate stays: " + error.GetMessage());
    return found.transmitterFlag;
  } catch (const std::exception& error) {
    Log(4, std::string("Supported baudrates not read; the baudrate stays: ") + error.what());
    return found.transmitterFlag;
  }
  for (const BaudRateCandidate& candidate : kCandidates) {
    if ((supported & candidate.cameraFlag) == 0) continue;
    if (ChangeBaudRate(connection, candidate)) {
      Log(3, "Baudrate " + std::to_string(candidate.transmitterFlag) + " is applied.");
      return candidate.transmitterFlag;
    }
    Log(4, "Baudrate change failed!");
    // The change may have reached the camera, the host side, both or neither.
    for (const BaudRateCandidate& at : {candidate, found}) {
      if (TryBaudRate(connection, at, 1) != ProbeAnswer::kNone) return at.transmitterFlag;
    }
    return 0;
  }
  // A mask without a known flag: the camera stays at the rate it was found at.
  return found.transmitterFlag;
}

bool ConnectionBuilder::ChangeBaudRate(const ConnectionPtr& connection,
                                       const BaudRateCandidate& candidate) {
  try {
    const uint64_t sbrm = ReadSbrmAddress(connection);
    WriteCurrentBaudRate(connection, sbrm, candidate.cameraFlag);
    TransmitterOf(connection)->SetBaudRate(candidate.transmitterFlag);
    // Acknowledged at the new rate: both sides talk at it.
    WriteCurrentBaudRate(connection, sbrm, candidate.cameraFlag);
    return true;
  } catch (const GenCPException& error) {
    Log(4, "Changing baudrate failed: " + error.GetMessage());
  } catch (const std::exception& error) {
    Log(4, std::string("Changing baudrate failed: ") + error.what());
  }
  return false;
}

void ConnectionBuilder::MapBaseConfiguration(DiscoveryInfo& info, bool port0Connected,
                                             bool port1Connected) {
  MapConnectors(info, CameraLinkPortLayout(kCameraLinkBase), port0Connected, port1Connected);
}

void ConnectionBuilder::MapMediumConfiguration(DiscoveryInfo& info, bool port0Connected,
                                               bool port1Connected) {
  MapFullConfiguration(info, port0Connected, port1Connected);
}

// The one camera over both connectors is written whatever is connected.
void ConnectionBuilder::MapFullConfiguration(DiscoveryInfo& info, bool, bool) {
  MapConnectors(info, CameraLinkPortLayout(kCameraLinkFull), true, true);
}

std::vector<ConnectionBuilder::DeviceText> ConnectionBuilder::ReadDeviceTexts(
    GenCPConnection& connection, uint32_t master) {
  const std::string port = "Port(" + std::to_string(master) + ") ";
  std::vector<DeviceText> texts;
  for (const DeviceInfoRegister& row : kDeviceInfo) {
    bool refused = false;
    try {
      char text[kDeviceInfoLength + 1] = {};
      connection.ReadMemory(&row.address, text, kDeviceInfoLength);
      texts.push_back({row.feature, text, true});
      Log(2, port + row.feature + ": " + text);
      continue;
    } catch (const GenCPException& error) {
      refused = gencp::IsRefusal(error.GetStatus());
      Log(2, port + "failed retrieve " + row.feature + ": " + error.GetMessage());
    } catch (const std::exception& error) {
      Log(2, port + "failed retrieve " + row.feature + ": " + error.what());
    }
    texts.push_back({row.feature, "n/a", refused});
    if (!refused) break;
  }
  return texts;
}

std::vector<ConnectionBuilder::DeviceText> ConnectionBuilder::UnreadTexts() {
  return {{kDeviceInfo[0].feature, "n/a", false}};
}

void ConnectionBuilder::StoreDeviceTexts(const std::vector<DeviceText>& texts, uint32_t master,
                                         DiscoveryInfo* info) {
  for (const DeviceText& text : texts) {
    if (text.answered) {
      info->SetCameraDeviceInfo(master, text.feature, text.value.c_str());
    } else {
      info->SetUnreadCameraDeviceInfo(master, text.feature, text.value.c_str());
    }
  }
}

}  // namespace vexa::genicam
