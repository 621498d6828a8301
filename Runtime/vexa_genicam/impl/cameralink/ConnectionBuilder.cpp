#include "cameralink/ConnectionBuilder.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "DiscoveryInfo.h"
#include "FGWrapper.h"
#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "cameralink/BootstrapRegisters.h"
#include "cameralink/CLTransmitter.h"
#include "cameralink/CameraLinkPortLayout.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

namespace {

using tools::logging::Logger;

constexpr BaudRateCandidate kCandidates[ConnectionBuilder::kBaudRateCandidateCount] = {
    {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}};
constexpr BaudRateCandidate k9600 = {1, 1};
constexpr int kConnectTries = 3;
constexpr std::chrono::milliseconds kPauseAfterFailedTry{700};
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

// The camera answered busy: it is there, at the rate it answered at, but carried nothing out.
bool IsBusy(const GenCPException& error) {
  return error.GetStatus() == gencp::kStatusBusy;
}

}  // namespace

ConnectionBuilder::ConnectionBuilder() : discoveryInfo_(std::make_unique<DiscoveryInfo>(2)) {}

ConnectionBuilder::~ConnectionBuilder() {
  ExclusiveHold table(tableLock_);
  ResetCamerasTo9600();
  CloseConnections();
  discoveryInfo_.reset();
  wrapper_.reset();
}

void ConnectionBuilder::ResetCamerasTo9600() {
  // A failure has been logged by ChangeBaudRate; the camera may then stay where it was.
  for (int32_t port : {0, 1}) {
    const auto entry = connections_.find(port);
    if (entry != connections_.end() && entry->second) ChangeBaudRate(entry->second, k9600);
  }
}

void ConnectionBuilder::CloseConnections() {
  for (auto& [port, connection] : connections_) {
    if (!connection) continue;
    connection->Close();
    if (port == 0 || port == 1) lastRequestIds_[port] = connection->LastRequestId();
  }
  connections_.clear();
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
  wrapper_ = std::move(wrapper);
}

std::weak_ptr<GenCPConnection> ConnectionBuilder::GetConnection(int32_t port) const {
  const auto entry = connections_.find(port);
  if (entry == connections_.end()) return {};
  return entry->second;
}

std::shared_ptr<GenCPConnection> ConnectionBuilder::UseConnection(uint32_t port) {
  const SharedHold table(tableLock_);
  return GetConnection(static_cast<int32_t>(port)).lock();
}

void ConnectionBuilder::Build() {
  ExclusiveHold table(tableLock_);
  BuildLocked();
}

void ConnectionBuilder::BuildIfMissing(uint32_t portMask) {
  ExclusiveHold table(tableLock_);
  for (int32_t port : {0, 1}) {
    if ((portMask & (1u << port)) != 0 && GetConnection(port).expired()) {
      BuildLocked();
      return;
    }
  }
}

void ConnectionBuilder::BuildLocked() {
  if (!wrapper_) throw gencp_error("ConnectionBuilder: no valid fg wrapper");
  // The connections of an earlier build let go of their ports first, with their cameras back at
  // 9600: two connections reading one port's receive queue would take each other's answers, and
  // the new discovery starts at 9600. They are closed, not only forgotten, since a use under way
  // may still hold one.
  ResetCamerasTo9600();
  CloseConnections();
  // The topology is built anew: a camera unplugged since the last build is gone.
  discoveryInfo_->Reset();
  ConnectPorts();
  const bool port0 = connections_[0] != nullptr;
  const bool port1 = connections_[1] != nullptr;
  if (!port0 && !port1) throw gencp_error("No camera detected.");
  switch (wrapper_->GetCameraLinkMode()) {
    case kCameraLinkBase:
      MapBaseConfiguration(port0, port1);
      break;
    case kCameraLinkMedium:
      MapMediumConfiguration(port0, port1);
      break;
    case kCameraLinkFull:
      MapFullConfiguration(port0, port1);
      break;
    default:
      break;
  }
  // The camera master of a connected port is the port + 1.
  if (port0) StoreDeviceTexts(ReadDeviceTexts(*connections_[0], 1), 1, discoveryInfo_.get());
  if (port1) StoreDeviceTexts(ReadDeviceTexts(*connections_[1], 2), 2, discoveryInfo_.get());
}

std::optional<CameraInfoTexts> ConnectionBuilder::ReadDeviceInfo(uint32_t port) {
  ConnectionPtr connection;
  int32_t master = -1;
  {
    const SharedHold table(tableLock_);
    connection = GetConnection(static_cast<int32_t>(port)).lock();
    if (!connection) return std::nullopt;
    const int32_t partner = discoveryInfo_->GetAppletPortPartner(port);
    master = discoveryInfo_->GetPortMasterId(partner >= 0 ? static_cast<uint32_t>(partner) : port);
  }
  if (master < 0) return std::nullopt;
  const auto id = static_cast<uint32_t>(master);
  const std::vector<DeviceText> texts = ReadDeviceTexts(*connection, id);
  const SharedHold table(tableLock_);
  // A build that replaced the connection meanwhile has read the camera itself.
  if (GetConnection(static_cast<int32_t>(port)).lock() != connection) return std::nullopt;
  StoreDeviceTexts(texts, id, discoveryInfo_.get());
  return discoveryInfo_->GetCameraInfo(id);
}

void ConnectionBuilder::ConnectPorts() {
  std::promise<ConnectionPtr> promises[2];
  std::future<ConnectionPtr> futures[2] = {promises[0].get_future(), promises[1].get_future()};
  std::thread threads[2];
  for (uint32_t port = 0; port < 2; ++port)
    threads[port] = std::thread(&ConnectionBuilder::ConnectPort, this, std::ref(promises[port]),
                                std::weak_ptr<FGWrapper>(wrapper_), port);
  for (int32_t port = 0; port < 2; ++port) connections_[port] = futures[port].get();
  // Each thread ends right after it has fulfilled its promise; joining it here costs nothing
  // and keeps no thread running past the build.
  for (std::thread& thread : threads) thread.join();
}

void ConnectionBuilder::ConnectPort(std::promise<ConnectionPtr>& promise,
                                    std::weak_ptr<FGWrapper> wrapper, uint32_t port) {
  ConnectionPtr result;
  try {
    result = EstablishConnection(std::move(wrapper), port);
  } catch (const std::exception& error) {
    Log(4, std::string("Failed to create CL/GenCP connection: ") + error.what());
  }
  promise.set_value(std::move(result));
}

ConnectionBuilder::ConnectionPtr ConnectionBuilder::EstablishConnection(
    std::weak_ptr<FGWrapper> wrapper, uint32_t port) {
  std::shared_ptr<CLTransmitter> transmitter = CLTransmitter::Create(std::move(wrapper), port);
  if (!transmitter) throw gencp_error("Cannot create cl transmitter!");
  ConnectionPtr connection =
      GenCPConnection::Create(transmitter, port < 2 ? lastRequestIds_[port].load() : 0);
  if (!connection) throw gencp_error("Cannot create gencp connection!");
  transmitter->AddObserver(connection.get());
  if (!transmitter->IsOpen()) return nullptr;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    try {
      DiscoverBaudRate(connection);
      NegotiateBaudRate(connection);
      return connection;
    } catch (const std::exception& error) {
      Log(4, "Connection establishment try " + std::to_string(attempt) + " failed! -> " +
                 error.what());
      std::this_thread::sleep_for(kPauseAfterFailedTry);
    }
  }
  if (port < 2) lastRequestIds_[port] = connection->LastRequestId();
  return nullptr;
}

void ConnectionBuilder::DiscoverBaudRate(const ConnectionPtr& connection) {
  for (int i = kBaudRateCandidateCount - 1; i >= 0; --i) {
    try {
      TryBaudRate(connection, kCandidates[i]);
      return;
    } catch (const std::exception& error) {
      Log(4, error.what());
    }
  }
  throw gencp_error("Cannot discover baudrate of the camera.");
}

void ConnectionBuilder::TryBaudRate(const ConnectionPtr& connection,
                                    const BaudRateCandidate& candidate) {
  Log(2, "Try baudrate: " + std::to_string(candidate.transmitterFlag));
  TransmitterOf(connection)->SetBaudRate(candidate.transmitterFlag);
  uint8_t sbrm[8] = {};
  const uint64_t address = kSbrmPointer;
  try {
    connection->ReadMemory(&address, sbrm, sizeof sbrm);
  } catch (const GenCPException& error) {
    // A busy answer came at this rate all the same.
    if (!IsBusy(error)) throw;
  }
  Log(3, "Baudrate " + std::to_string(candidate.transmitterFlag) + " is valid.");
}

void ConnectionBuilder::NegotiateBaudRate(const ConnectionPtr& connection) {
  uint32_t supported = 0;
  try {
    supported = ReadSupportedBaudRates(connection);
  } catch (const GenCPException& error) {
    if (!IsBusy(error)) throw;
    // The camera is there, too busy to tell its rates: it stays at the rate it was found at.
    Log(4, "Camera busy; the baudrate stays: " + error.GetMessage());
    return;
  }
  for (const BaudRateCandidate& candidate : kCandidates) {
    if ((supported & candidate.cameraFlag) == 0) continue;
    if (!ChangeBaudRate(connection, candidate)) throw gencp_error("Baudrate change failed!");
    Log(3, "Baudrate " + std::to_string(candidate.transmitterFlag) + " is applied.");
    return;
  }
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

void ConnectionBuilder::MapBaseConfiguration(bool port0Connected, bool port1Connected) {
  MapConnectors(*discoveryInfo_, CameraLinkPortLayout(kCameraLinkBase), port0Connected,
                port1Connected);
}

void ConnectionBuilder::MapMediumConfiguration(bool port0Connected, bool port1Connected) {
  MapFullConfiguration(port0Connected, port1Connected);
}

// The one camera over both connectors is written whatever is connected.
void ConnectionBuilder::MapFullConfiguration(bool, bool) {
  MapConnectors(*discoveryInfo_, CameraLinkPortLayout(kCameraLinkFull), true, true);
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
