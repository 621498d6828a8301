#include "cameralink/CameraLinkController.h"

#include <arpa/inet.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "BoardPorts.h"
#include "DiscoveryInfo.h"
#include "FGWrapper.h"
#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "StatusCodes.h"
#include "cameralink/CameraLinkPortLayout.h"
#include "cameralink/ConnectionBuilder.h"
#include "cameralink/GenCPManifestReader.h"
#include "cameralink/SerialPortShare.h"
#include "vexa/templates/platform/InterProcessLock.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

// The library's code of a GenCP status: its negation (the error table holds the GenCP statuses
// so, from -32769 to -36863).
int LibraryCode(uint32_t gencpStatus) {
  return -static_cast<int>(gencpStatus);
}

// How a failure record names a memory access: "<kind> of <length> bytes at <address> on port
// <port>".
std::string MemoryAccessText(const char* kind, uint64_t address, uint32_t length, uint32_t port) {
  char text[96];
  std::snprintf(text, sizeof text, "%s of %" PRIu32 " bytes at 0x%016" PRIX64 " on port %" PRIu32,
                kind, length, address, port);
  return text;
}

}  // namespace

CameraLinkController::CameraLinkController(VHalDevice* halDevice, KelDesign* designHandle,
                                           VGCInterface* owner)
    : FirmwareControllerBase(halDevice, designHandle, owner),
      logger_(GetNamedLogger("vexa.genicam.CameraLinkController")),
      wrapper_(FGWrapper::Create(halDevice, designHandle, GetBoardType())),
      builder_(std::make_shared<ConnectionBuilder>()),
      users_(
          GetBoardIndex(), kSerialPorts,
          [board = GetBoardIndex()](uint32_t port) -> CameraPortExchange& {
            return SerialPortShare::Of(board, port).Exchange();
          },
          logger_, BoardPortUsers::kSetUpWaitMs, &BoardPortUsers::NothingToSetUp) {
  builder_->SetFGWrapper(wrapper_);
  // An opening sets up nothing of the serial ports: a port is set up (connected) by a scan or a
  // link connection, and one that another uses is taken as it is.
  users_.SetUpAlone(PortsMask(kSerialPorts), [](uint32_t aloneMask, uint32_t) { return aloneMask; });
}

// The builder (and with it the cameras' connections) goes before the wrapper it uses. Where the
// users' files or the ports' exchanges fail, the builder's destruction gives the connections up
// and leaves every camera's rate as it is.
CameraLinkController::~CameraLinkController() {
  try {
    users_.Leave(PortsMask(kSerialPorts),
                 [this](uint32_t lastMask) { builder_->Release(lastMask); });
  } catch (...) {
  }
}

Logger* CameraLinkController::GetLogger() {
  return logger_;
}

void CameraLinkController::LogFailure(const std::string& text) {
  Logger* logger = GetLogger();
  if (logger->IsEnabled(5)) logger->Log(5, vexa::tools::logging::ThreadRecord(text).c_str(), 0, 0);
}

template <typename Describe, typename Access>
int CameraLinkController::WithConnection(uint32_t port, Describe&& describe, Access&& access) {
  try {
    // The connection is copied under the builder's table lock alone, so an access waits for
    // no discovery; a discovery of the port closes the connection of an access under way,
    // which then ends at once (with the answer it had, where one had arrived).
    const std::shared_ptr<GenCPConnection> connection = builder_->UseConnection(port);
    // A port without a camera (before discovery, none found, or no such port).
    if (!connection) throw gencp_error("No camera connection on port " + std::to_string(port));
    access(connection);
    return 0;
  } catch (const GenCPException& error) {
    char status[32];
    std::snprintf(status, sizeof status, ": GenCP status 0x%04" PRIX32 ": ", error.GetStatus());
    LogFailure(describe() + status + error.GetMessage());
    return LibraryCode(error.GetStatus());
  } catch (const UnusableDescription& error) {
    // The camera answered: what it gave cannot be used as a description.
    LogFailure(describe() + ": " + error.what());
    return status::kException;
  } catch (const templates::platform::InterProcessLockError& error) {
    // The port's exchange was not had in time (its own record names the holder).
    LogFailure(describe() + ": " + error.what());
    return status::kBoardLockUnusable;
  } catch (const std::exception& error) {
    LogFailure(describe() + ": " + error.what());
    return LibraryCode(kGenCPGenericError);
  }
}

int CameraLinkController::WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                      uint32_t length, uint8_t, uint32_t) {
  return WithConnection(
      port, [&] { return MemoryAccessText("write", address, length, port); },
      [&](const auto& connection) { connection->WriteMemory(&address, buffer, length); });
}

int CameraLinkController::WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                         uint32_t length, uint8_t swap, uint32_t timeout) {
  return WriteMemory(port, address, buffer, length, swap, timeout);
}

int CameraLinkController::WriteRegister(uint32_t port, uint64_t address, uint32_t value,
                                        uint8_t swap, uint32_t, uint32_t) {
  const uint32_t word = swap != 0 ? htonl(value) : value;
  return WithConnection(
      port, [&] { return MemoryAccessText("write", address, sizeof word, port); },
      [&](const auto& connection) { connection->WriteMemory(&address, &word, sizeof word); });
}

int CameraLinkController::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                     uint32_t) {
  return WithConnection(
      port, [&] { return MemoryAccessText("read", address, length, port); },
      [&](const auto& connection) { connection->ReadMemory(&address, buffer, length); });
}

int CameraLinkController::ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer,
                                        uint32_t length, uint8_t swap, uint32_t timeout) {
  const int status = ReadMemory(port, address, buffer, length, timeout);
  if (status != 0 || swap == 0) return status;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (uint32_t at = 0; at + 4 <= length; at += 4) {
    uint32_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    word = ntohl(word);
    std::memcpy(bytes + at, &word, sizeof word);
  }
  return 0;
}

uint64_t CameraLinkController::CameraAnswers(uint32_t port) {
  const std::shared_ptr<GenCPConnection> connection = builder_->UseConnection(port);
  return connection ? connection->AnswersHeard() : 0;
}

std::optional<CameraInfoTexts> CameraLinkController::ReadCameraInfo(uint32_t port) {
  try {
    return builder_->ReadDeviceInfo(port);
  } catch (const std::exception& error) {
    LogFailure(error.what());
  }
  return std::nullopt;
}

DiscoveryInfo* CameraLinkController::GetDiscoveryInfo(bool) {
  try {
    return builder_->GetDiscoveryInfo();
  } catch (const GenCPException& error) {
    LogFailure(error.GetMessage());
  } catch (const std::exception& error) {
    LogFailure(error.what());
  } catch (...) {
    LogFailure("Unknwon exception caught");
  }
  return nullptr;
}

template <typename BuildFn>
int CameraLinkController::RunBuild(BuildFn&& build) {
  try {
    build();
    return 0;
  } catch (const GenCPException& error) {
    LogFailure(error.GetMessage());
    return LibraryCode(error.GetStatus());
  } catch (const std::exception& error) {
    LogFailure(error.what());
    return LibraryCode(kGenCPGenericError);
  }
}

int CameraLinkController::Discovery(uint32_t, uint32_t, uint32_t, uint32_t) {
  return RunBuild([this] {
    const uint32_t ports = PortsMask(kSerialPorts);
    builder_->Build(ports & ~users_.UsedAlone(ports));
  });
}

int CameraLinkController::LockLinks(uint32_t portMask, uint32_t) {
  return RunBuild([this, portMask] { builder_->BuildIfMissing(portMask); });
}

int CameraLinkController::SetLinkConfig(uint32_t masterId, uint32_t, uint32_t,
                                        DiscoveryInfo* info) {
  if (info == nullptr) info = builder_->GetDiscoveryInfo();
  const int32_t port = info->GetMasterLinkPort(masterId);
  if (port < 0) return 0;
  return RunBuild([this, port] { builder_->Reconnect(static_cast<uint32_t>(port)); });
}

const CameraLinkConnector* CameraLinkController::DesignConnector(uint32_t appletPort) {
  if (appletPort >= kCameraLinkConnectors) return nullptr;
  try {
    const CameraLinkConnector* layout = CameraLinkPortLayout(wrapper_->GetCameraLinkMode());
    return layout != nullptr ? &layout[appletPort] : nullptr;
  } catch (const GenCPException& error) {
    LogFailure(error.GetMessage());
  } catch (const std::exception& error) {
    LogFailure(error.what());
  }
  return nullptr;
}

std::optional<uint32_t> CameraLinkController::ExtensionLinkOwner(uint32_t port) {
  const CameraLinkConnector* connector = DesignConnector(port);
  if (connector == nullptr || connector->cameraLinkIndex == 0) return std::nullopt;
  return connector->cameraMasterId;
}

int CameraLinkController::GetAppletExtensionId(uint32_t index) {
  const CameraLinkConnector* connector = DesignConnector(index);
  if (connector == nullptr) return FirmwareControllerBase::GetAppletExtensionId(index);
  return static_cast<int>(connector->appletExtensionId);
}

int CameraLinkController::GetAppletMasterId(uint32_t index) {
  const CameraLinkConnector* connector = DesignConnector(index);
  if (connector == nullptr) return FirmwareControllerBase::GetAppletMasterId(index);
  return static_cast<int>(connector->appletMasterId);
}

int CameraLinkController::ReadCameraXmlFile(const uint32_t* port, char** data, uint64_t* size) {
  if (port == nullptr) {
    LogFailure("Invalid port pointer");
    return LibraryCode(kGenCPGenericError);
  }
  return ReadCameraXmlFile(*port, 0, data, size);
}

int CameraLinkController::ReadCameraXmlFile(uint32_t port, uint64_t index, char** data,
                                            uint64_t* size) {
  return WithConnection(
      port, [&] { return "description file read on port " + std::to_string(port); },
      [&](const std::shared_ptr<GenCPConnection>& connection) {
        GenCPManifestReader reader(connection);
        reader.GetXmlFile(index, reinterpret_cast<uint8_t**>(data), size);
      });
}

}  // namespace vexa::genicam
