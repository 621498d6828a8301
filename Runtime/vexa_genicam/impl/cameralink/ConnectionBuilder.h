// Discovers the cameras of a Camera Link board: connects serial ports 0 and 1 in parallel
// (one connect thread each), finds each camera's baud rate and raises it to the fastest rate
// both sides support, records the port assignment of the design's Camera Link mode in the
// board's DiscoveryInfo and reads each camera's device information into it. Destroying the
// builder sets the connected cameras back to 9600 baud.
//
// The table of connections is read and rebuilt only under the table lock: a build holds it
// exclusively, and whoever uses a connection takes it under a shared hold (UseConnection) and
// uses it without the lock, so that a camera that does not answer holds up no build and no
// other port. A build closes the connections it replaces before it opens the ports again: a
// use of one of them that is under way then ends at once, with a failure.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // with the port; none when the port has no connection or no camera, or when a build replaced
  // the connection while the texts were read. The texts are read without the table lock.
  std::optional<CameraInfoTexts> ReadDeviceInfo(uint32_t port) EXCLUDES(tableLock_);
  // The builder's two-port topology record (the builder owns it).
  DiscoveryInfo* GetDiscoveryInfo() { return discoveryInfo_.get(); }
  // The port's connection, for one use without the table lock; empty when the port has none.
  std::shared_ptr<GenCPConnection> UseConnection(uint32_t port) EXCLUDES(tableLock_);
  virtual tools::logging::Logger* GetLogger();

  // The eight rates, fastest first.
  static const BaudRateCandidate* GetBaudRateCandidates();
  static constexpr int kBaudRateCandidateCount = 8;

 private:
  using ConnectionPtr = std::shared_ptr<GenCPConnection>;

  // A device-information text as read from the camera: its feature name, its value, and whether
  // the camera answered (its refusal is an answer, "n/a").
  struct DeviceText {
    const char* feature;
    std::string value;
    bool answered;
  };

  // The port's connection; empty when the port has none.
  std::weak_ptr<GenCPConnection> GetConnection(int32_t port) const REQUIRES_SHARED(tableLock_);
  void BuildLocked() REQUIRES(tableLock_);
  // Sets the cameras of the held connections back to 9600 baud.
  void ResetCamerasTo9600() REQUIRES(tableLock_);
  // Closes the held connections (ending their uses under way) and forgets them.
  void CloseConnections() REQUIRES(tableLock_);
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
  // Reads the camera's device-information texts over the connection, each logged under master.
  // A text the camera refuses is "n/a"; the first that gets no answer ends the read, as "n/a"
  // unanswered (the camera would not answer the texts after it either).
  std::vector<DeviceText> ReadDeviceTexts(GenCPConnection& connection, uint32_t master);
  // Stores the texts into info under master; one that got no answer as unread.
  static void StoreDeviceTexts(const std::vector<DeviceText>& texts, uint32_t master,
                               DiscoveryInfo* info);
  void Log(uint32_t level, const std::string& message);

  // Filled on first use; both connect threads may log at once.
  std::atomic<tools::logging::Logger*> logger_{nullptr};
  std::shared_ptr<FGWrapper> wrapper_;
  std::unique_ptr<DiscoveryInfo> discoveryInfo_;
  mutable WriterPreferringLock tableLock_;
  std::map<int32_t, ConnectionPtr> connections_ GUARDED_BY(tableLock_);
  // Per port, the last request id of the connection closed last: the next connection on the
  // port goes on from it (written by a build before its connect threads start).
  std::array<std::atomic<uint16_t>, 2> lastRequestIds_{};
};

}  // namespace vexa::genicam
