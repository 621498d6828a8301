// Discovers the cameras of a Camera Link board and keeps one GenCP connection per serial port
// (0 and 1): a scan connects both ports in parallel (one connect thread each), finds each
// camera's baud rate and raises it to the fastest rate both sides support, records the port
// assignment of the design's Camera Link mode in the board's DiscoveryInfo and reads each
// camera's device information into it. Its release (Release, or its destruction) gives the
// connections up, and sets back to 9600 baud the cameras of the ports that nobody else uses.
//
// A port's connection is the program's, not the board handle's: every builder of the board (one
// per board handle) uses the port's SerialPortShare, so that the port has one reader in the
// program and every command waits for the port's exchange. One port's trouble stays on that
// port. Each port has a build lock (the share's), held for the whole discovery of that port and
// for nothing else; the share's connection and the rate it last ran at have a lock of their own,
// held only to look at or swap them, never across a discovery or a camera access. So the
// discovery of a port whose camera does not answer holds up neither the other port's discovery
// nor any use of the other port's connection, and a connection of one port (BuildIfMissing,
// Reconnect) leaves the other port's connection and the topology record as they are. Whoever
// uses a connection takes a copy (UseConnection) and uses it without the lock; a build closes
// the connection it replaces, so a use of it under way, by any handle, ends at once (keeping an
// answer that had arrived). Every connection of a port takes its request ids from the port's
// sequence (RequestIdSequence), which goes on for the life of the process.
//
// A port's discovery is one bounded pass over the eight rates: the rate the port last ran at
// first (for a port never connected 9600, where a camera starts and where the release of the
// port's last user leaves it), then the others from 9600 up. Each rate is probed with one read
// awaited a short while (ConnectionProbe.h), the first rate with the tries of a GenCP command,
// and any answer of the protocol counts as the camera there. A camera that answered finally is
// raised to the fastest rate both sides support; one that only asked to be tried again (busy,
// pending) stays at the rate it was found at, and its texts are read when asked for.
//
// The last builder of the program on a port to go closes the connection, and sets its camera back
// to 9600 baud first where it was the port's last user of every program (its board handle's
// BoardPortUsers tells); one that goes while another handle of the program uses the port leaves
// both as they are, and one that goes while another program uses it leaves the camera's rate as
// that program's connection runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Locks.h"
#include "cameralink/ConnectionProbe.h"
#include "model/CameraInfoTexts.h"

namespace vexa::tools::logging {
class Logger;
}

namespace vexa::genicam {

class DiscoveryInfo;
class FGWrapper;
class GenCPConnection;
class SerialPortShare;

// A baud rate as the camera's SBRM registers and as the transmitter name it.
struct BaudRateCandidate {
  uint32_t cameraFlag;
  uint32_t transmitterFlag;
};

// Not a base class: its destructor is not virtual.
class ConnectionBuilder final {
 public:
  static constexpr uint32_t kPorts = 2;

  ConnectionBuilder();
  // Release(0), where Release has not run.
  ~ConnectionBuilder();
  ConnectionBuilder(const ConnectionBuilder&) = delete;
  ConnectionBuilder& operator=(const ConnectionBuilder&) = delete;

  // Sets the board, whose ports' shares the builder uses from then on (once). Throws
  // templates::platform::InterProcessLockError when a port's exchange cannot be opened.
  void SetFGWrapper(std::shared_ptr<FGWrapper> wrapper);
  // Ends the builder's use of its ports' shares, once: the connection of a port that no other
  // handle of the program uses is closed, after its camera has been set back to 9600 baud where
  // the port is in resetMask (bit 0: port 0), a port that nobody else uses. No build runs
  // afterwards.
  void Release(uint32_t resetMask);
  // Connects both ports anew, in parallel, and writes the topology: the record is built aside
  // and put in in one step, so it shows the earlier build's topology until then. A port of
  // sharedMask (bit 0: port 0), which another handle or program uses, keeps its connection where
  // its camera answers it: the camera, its rate and the connection's uses under way stay as they
  // are; only a port whose camera does not answer is connected anew. Throws gencp_error
  // "ConnectionBuilder: no valid fg wrapper" or "No camera detected."; the FGWrapper's and the
  // DiscoveryInfo's errors pass through.
  void Build(uint32_t sharedMask = 0);
  // Connects each port of portMask (bit 0: port 0) that has no connection, holding only that
  // port. Two callers connect a port once. Throws gencp_error "No camera detected." when no port
  // of the mask has a connection afterwards.
  void BuildIfMissing(uint32_t portMask);
  // Makes sure that the camera on port answers over its connection: a port without a
  // connection, or whose camera does not answer it (one that came back after a power cycle or a
  // replug, at the rate it starts at), is connected anew, holding only that port. Throws
  // gencp_error "No camera detected." when the port has no camera that answers afterwards.
  void Reconnect(uint32_t port);
  // Reads the device information of the camera behind port (the camera's port index, as its
  // register accesses use it) again into the topology record: the texts of the master paired
  // with the port; none when the port has no connection or no camera, or when a build replaced
  // the connection while the texts were read. The texts are read without the table lock.
  std::optional<CameraInfoTexts> ReadDeviceInfo(uint32_t port);
  // The builder's two-port topology record (the builder owns it).
  DiscoveryInfo* GetDiscoveryInfo() { return discoveryInfo_.get(); }
  // The port's connection, for one use without a lock; empty when the port has none.
  std::shared_ptr<GenCPConnection> UseConnection(uint32_t port);
  virtual tools::logging::Logger* GetLogger();

  // The eight rates, fastest first.
  static const BaudRateCandidate* GetBaudRateCandidates();
  static constexpr int kBaudRateCandidateCount = 8;

 private:
  using ConnectionPtr = std::shared_ptr<GenCPConnection>;

  // What a discovery of a port found: the connection and the rate (transmitter flag) it runs at,
  // and whether its camera gave a final answer (one that only asked to be tried again is not
  // asked for its texts there); an empty connection and rate 0 when no camera was connected.
  struct PortConnection {
    ConnectionPtr connection;
    uint32_t rateFlag = 0;
    bool answered = false;
  };

  // A device-information text as read from the camera: its feature name, its value, and whether
  // the camera answered (its refusal is an answer, "n/a").
  struct DeviceText {
    const char* feature;
    std::string value;
    bool answered;
  };

  // Takes the port's connection out of its share and closes it (ending its uses under way); the
  // rate it ran at, which the share keeps.
  uint32_t TakeConnection(uint32_t port);
  // Enters what a discovery of the port found.
  void EnterConnection(uint32_t port, PortConnection found);
  // Discovers the port anew, its earlier connection closed first; with the caller holding the
  // port's build lock. The rate tried first: firstRateFlag, or the port's last rate for 0.
  void ConnectPort(uint32_t port, uint32_t firstRateFlag);
  // DiscoverPort with its failures logged: an empty connection then.
  PortConnection Discover(uint32_t port, uint32_t firstRateFlag);
  // The port's discovery on its own: a connection on a new transmitter, its camera's rate found
  // and raised; an empty connection when no camera was found. Throws when the transmitter or
  // the connection cannot be made.
  PortConnection DiscoverPort(std::weak_ptr<FGWrapper> wrapper, uint32_t port,
                              uint32_t firstRateFlag);
  // The rates in the order a discovery tries them: firstRateFlag first (9600 for 0), then the
  // others from 9600 up.
  static std::vector<BaudRateCandidate> DiscoveryOrder(uint32_t firstRateFlag);
  // Sets the transmitter to the candidate's rate and probes the camera there (tries sends).
  ProbeAnswer TryBaudRate(const ConnectionPtr& connection, const BaudRateCandidate& candidate,
                          uint16_t tries);
  // Raises the camera found at `found` to the fastest rate both sides support; the rate it
  // runs at afterwards, 0 when it answers at neither rate after a failed change.
  uint32_t NegotiateBaudRate(const ConnectionPtr& connection, const BaudRateCandidate& found);
  bool ChangeBaudRate(const ConnectionPtr& connection, const BaudRateCandidate& candidate);
  void MapBaseConfiguration(DiscoveryInfo& info, bool port0Connected, bool port1Connected);
  void MapMediumConfiguration(DiscoveryInfo& info, bool port0Connected, bool port1Connected);
  void MapFullConfiguration(DiscoveryInfo& info, bool port0Connected, bool port1Connected);
  // Reads the camera's device-information texts over the connection, each logged under master.
  // A text the camera refuses is "n/a"; the first that gets no answer ends the read, as "n/a"
  // unanswered (the camera would not answer the texts after it either).
  std::vector<DeviceText> ReadDeviceTexts(GenCPConnection& connection, uint32_t master);
  // The texts of a camera not asked for them: the first stands unread, so that they are read
  // when asked for.
  static std::vector<DeviceText> UnreadTexts();
  // Stores the texts into info under master; one that got no answer as unread.
  static void StoreDeviceTexts(const std::vector<DeviceText>& texts, uint32_t master,
                               DiscoveryInfo* info);
  void Log(uint32_t level, const std::string& message);

  // Filled on first use; both connect threads may log at once.
  std::atomic<tools::logging::Logger*> logger_{nullptr};
  std::shared_ptr<FGWrapper> wrapper_;
  std::unique_ptr<DiscoveryInfo> discoveryInfo_;
  // The build lock of a port (0 or 1): its share's, one discovery of the port at a time, by
  // whichever handle; a build takes both in ascending port order.
  Mutex& PortLock(uint32_t port);

  // The shares of the board's ports, set with the board (SetFGWrapper) before any discovery.
  SerialPortShare* ports_[kPorts] = {nullptr, nullptr};
};

}  // namespace vexa::genicam
