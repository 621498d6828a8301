// The link controller of a Camera Link board. It routes register and memory operations to the
// GenCP connection of the camera serial port (0 or 1), runs discovery through the connection
// builder, hands out the builder's DiscoveryInfo and reads the cameras' description files
// through their GenCP manifests. Failures become the negated GenCP status, the library's code
// for it (-36863 "GenCP: Generic error" for any std::exception that carries none, -32779 for a
// camera that does not answer), and -1999 for a description that cannot be used, each logged at
// level 5.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "BoardPortUsers.h"
#include "model/FirmwareControllerBase.h"

namespace vexa::genicam {

class ConnectionBuilder;
class FGWrapper;
struct CameraLinkConnector;

class CameraLinkController : public FirmwareControllerBase {
 public:
  // Creates the board's FGWrapper and its connection builder and begins using both serial ports
  // (BoardPortUsers: an opening sets nothing of them up); talks to no camera yet. Throws
  // templates::platform::InterProcessLockError when a port's exchange or users' file can be
  // neither made nor opened.
  CameraLinkController(VHalDevice* halDevice, KelDesign* designHandle, VGCInterface* owner);
  // Ends the use of the serial ports: the connection builder's release (ConnectionBuilder::Release)
  // sets a port's camera back to 9600 baud only where this handle was the port's last user, of
  // every program.
  ~CameraLinkController() override;

  Logger* GetLogger() override;
  // flags and timeout are not used: the GenCP layer applies its own acknowledgement wait.
  int WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                  uint8_t swap, uint32_t timeout) override;
  int WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                     uint8_t swap, uint32_t timeout) override;
  // Writes the value's four bytes: byte-swapped to the camera's big-endian order when swap is
  // set, else in the order they lie in memory.
  int WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap, uint32_t ackMode,
                    uint32_t timeout) override;
  int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                 uint32_t timeout) override;
  // With swap set, each whole 32-bit word read is byte-swapped (big-endian camera registers to
  // host order), as the other controllers do.
  int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap,
                    uint32_t timeout) override;
  // The device information of the camera behind port, read again over its connection (the
  // texts a scan could not read come later this way); none without a connection or camera.
  std::optional<CameraInfoTexts> ReadCameraInfo(uint32_t port) override;
  // The answers heard on the port's connection (GenCPConnection::AnswersHeard): a count that
  // starts again with each new connection; 0 without one.
  uint64_t CameraAnswers(uint32_t port) override;
  // The builder's DiscoveryInfo (refresh is not used); null after a failure.
  DiscoveryInfo* GetDiscoveryInfo(bool refresh) override;
  // Connects both serial ports and writes the topology; the arguments are not used. A port that
  // another handle or program uses keeps its connection where its camera answers it
  // (ConnectionBuilder::Build).
  int Discovery(uint32_t timeout, uint32_t speed, uint32_t portMask, uint32_t flags) override;
  // A camera linked from a stored layout (board configuration, connection profile) may come
  // before any discovery, or after a scan that did not find it: each port of the mask that has
  // no serial connection is discovered, on its own (once, when several threads connect at the
  // same time); the other port and the topology stay as they are. The speed is not used.
  int LockLinks(uint32_t portMask, uint32_t speed) override;
  // The serial link of the camera: the port of its master link must answer over its
  // connection, else it is discovered anew, on its own (a camera that came back after a power
  // cycle or a replug starts at 9600 baud and is raised again). Speed and link count are not
  // used; 0 for a master the topology does not know.
  int SetLinkConfig(uint32_t masterId, uint32_t speed, uint32_t linkCount,
                    DiscoveryInfo* info) override;
  // The applet master and extension id of an applet port (0 or 1) in the layout of the loaded
  // design's Camera Link mode, the layout a discovery writes; known before any discovery, so
  // that a stored layout loaded onto the board gets the design's ids. -1 for another port or a
  // design whose mode has no layout.
  int GetAppletExtensionId(uint32_t index) override;
  int GetAppletMasterId(uint32_t index) override;
  // The master id of the camera whose extension link the loaded design's Camera Link mode puts
  // on connector `port` (Medium, Full: connector 1 carries link 1 of camera 1), which a link
  // there must belong to for the camera to connect; none where the connector carries a camera's
  // master link, or the design's mode has no layout.
  std::optional<uint32_t> ExtensionLinkOwner(uint32_t port);
  // The camera serial ports 0 and 1.
  uint32_t GetPortCount() override { return kSerialPorts; }
  static constexpr uint32_t kSerialPorts = 2;

  // Reads the description file at manifest index 0 of the port's camera. On success (0) data is
  // a new array the caller frees with delete[], holding the text and a terminating 0 that size
  // counts; on failure both stay as they were, the failure is logged and the result is the
  // failed read's code, as the controller's other reads answer it, or -1999 for a description
  // that the camera gave whole but cannot be used (UnusableDescription).
  int ReadCameraXmlFile(const uint32_t* port, char** data, uint64_t* size);
  int ReadCameraXmlFile(uint32_t port, uint64_t index, char** data, uint64_t* size);

 private:
  // Runs access on the port's connection (a std::shared_ptr<GenCPConnection>). A failure is
  // logged with what was accessed (describe(), such as "read of 4 bytes at 0x... on port 0") and
  // the camera's status, so that a camera's refusal is told with its code and address.
  template <typename Describe, typename Access>
  int WithConnection(uint32_t port, Describe&& describe, Access&& access);
  // Runs a build of the builder; its failure becomes a GenCP status, logged.
  template <typename BuildFn>
  int RunBuild(BuildFn&& build);
  void LogFailure(const std::string& text);
  // The connector of the applet port in the design's layout; null when there is none.
  const CameraLinkConnector* DesignConnector(uint32_t appletPort);

  // Set when the controller is made, before it is shared. The builder keeps its connection
  // table under its own lock.
  Logger* const logger_;
  const std::shared_ptr<FGWrapper> wrapper_;
  const std::shared_ptr<ConnectionBuilder> builder_;
  // This handle's use of the serial ports, beside every other handle and program of the board
  // index.
  BoardPortUsers users_;
};

}  // namespace vexa::genicam
