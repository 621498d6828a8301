// Discovers the cameras of a Camera Link board: connects serial ports 0 and 1 in parallel
// (one connect thread each), finds each camera's baud rate and raises it to the fastest rate
// both sides support, records the port assignment of the design's Camera Link mode in the
// board's DiscoveryInfo and reads each camera's device information into it. Destroying the
// builder sets the connected cameras back to 9600 baud.
//
// The table of connections is read and rebuilt only under the table lock: a build holds it
// exclusively, and whoever uses a connection holds it shared for the whole use (TableLock), so
// a build never replaces a connection under a register access.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "Locks.h"
#include "model/CameraInfoTexts.h"

namespace vexa::tools::logging {
class Logger;
}

namespace vexa::genicam {

class DiscoveryInfo;
class FGWrapper;
class GenCPConnection;

// A baud rate as the camera's SBRM registers and as the transmitter name it.
struct BaudRateCandidate {
  uint32_t cameraFlag;
  uint32_t transmitterFlag;
};

// Not a base class: its destructor is not virtual.
class ConnectionBuilder final {
 public:
  ConnectionBuilder();
  ~ConnectionBuilder();
  ConnectionBuilder(const ConnectionBuilder&) = delete;
  ConnectionBuilder& operator=(const ConnectionBuilder&) = delete;

  void SetFGWrapper(std::shared_ptr<FGWrapper> wrapper);
  // Connects both ports anew and writes the topology. Throws gencp_error "ConnectionBuilder:
  // no valid fg wrapper" or "No camera detected."; the FGWrapper's and the DiscoveryInfo's
  // errors pass through.
  void Build() EXCLUDES(tableLock_);
  // Builds when a port of portMask (bit 0: port 0) has no connection; the test and the build
  // are one step, so two callers build once.
  void BuildIfMissing(uint32_t portMask) EXCLUDES(tableLock_);
  // Reads the device information of the camera behind port (the camera's port index, as its
  // register accesses use it) again into the topology record: the texts of the master paired
  // with the port; none when the port has no connection or no camera.
  std::optional<CameraInfoTexts> ReadDeviceInfo(uint32_t port) EXCLUDES(tableLock_);
  // The builder's two-port topology record (the builder owns it).
  DiscoveryInfo* GetDiscoveryInfo() { return discoveryInfo_.get(); }
  // Held shared while a connection from GetConnection is used.
  WriterPreferringLock& TableLock() RETURN_CAPABILITY(tableLock_) { return tableLock_; }
  // The port's connection; empty when the port has none.
  std::weak_ptr<GenCPConnection> GetConnection(int32_t port) const REQUIRES_SHARED(tableLock_);
  virtual tools::logging::Logger* GetLogger();

  // The eight rates, fastest first.
  static const BaudRateCandidate* GetBaudRateCandidates();
  static constexpr int kBaudRateCandidateCount = 8;

 private:
  using ConnectionPtr = std::shared_ptr<GenCPConnection>;

  void BuildLocked() REQUIRES(tableLock_);
  // Sets the cameras of the held connections back to 9600 baud.
  void ResetCamerasTo9600() REQUIRES(tableLock_);
  void ConnectPorts() REQUIRES(tableLock_);
  void ConnectPort(std::promise<ConnectionPtr>& promise, std::weak_ptr<FGWrapper> wrapper,
                   uint32_t port);
  // Tries the transmitter and connection on a port; empty result when no camera connects.
  ConnectionPtr EstablishConnection(std::weak_ptr<FGWrapper> wrapper, uint32_t port);
  void DiscoverBaudRate(const ConnectionPtr& connection);
  void TryBaudRate(const ConnectionPtr& connection, const BaudRateCandidate& candidate);
  void NegotiateBaudRate(const ConnectionPtr& connection);
  bool ChangeBaudRate(const ConnectionPtr& connection, const BaudRateCandidate& candidate);
  void MapBaseConfiguration(bool port0Connected, bool port1Connected);
  void MapMediumConfiguration(bool port0Connected, bool port1Connected);
  void MapFullConfiguration(bool port0Connected, bool port1Connected);
  // Reads the camera's device-information texts over the connection into info under master,
  // each logged; a text that cannot be read is stored "n/a" as unread.
  void LogDeviceInfo(GenCPConnection& connection, uint32_t master, DiscoveryInfo* info);
  void Log(uint32_t level, const std::string& message);

  // Filled on first use; both connect threads may log at once.
  std::atomic<tools::logging::Logger*> logger_{nullptr};
  std::shared_ptr<FGWrapper> wrapper_;
  std::unique_ptr<DiscoveryInfo> discoveryInfo_;
  mutable WriterPreferringLock tableLock_;
  std::map<int32_t, ConnectionPtr> connections_ GUARDED_BY(tableLock_);
};

}  // namespace vexa::genicam
