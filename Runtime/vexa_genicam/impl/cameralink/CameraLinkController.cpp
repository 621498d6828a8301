#include "cameralink/CameraLinkController.h"

#include <arpa/inet.h>

#include <cstring>
#include <exception>
#include <string>

#include "FGWrapper.h"
#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "cameralink/CameraLinkPortLayout.h"
#include "cameralink/ConnectionBuilder.h"
#include "cameralink/GenCPManifestReader.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {

namespace {

// The library's code of a GenCP status: its negation (the error table holds the GenCP statuses
// so, from -32769 to -36863).
int LibraryCode(uint32_t gencpStatus) {
  return -static_cast<int>(gencpStatus);
}

}  // namespace

CameraLinkController::CameraLinkController(VHalDevice* halDevice, KelDesign* designHandle,
                                           VGCInterface* owner)
    : FirmwareControllerBase(halDevice, designHandle, owner),
      logger_(GetNamedLogger("vexa.genicam.CameraLinkController")),
      wrapper_(FGWrapper::Create(halDevice, designHandle, GetBoardType())),
      builder_(std::make_shared<ConnectionBuilder>()) {
  builder_->SetFGWrapper(wrapper_);
}

// The builder (and with it the cameras' connections) goes before the wrapper it uses.
CameraLinkController::~CameraLinkController() = default;

Logger* CameraLinkController::GetLogger() {
  return logger_;
}

void CameraLinkController::LogFailure(const std::string& text) {
  Logger* logger = GetLogger();
  if (logger->IsEnabled(5)) logger->Log(5, vexa::tools::logging::ThreadRecord(text).c_str(), 0, 0);
}

template <typename Access>
int CameraLinkController::WithConnection(uint32_t port, Access&& access) {
  try {
    // An access waits for a running build; a build closes the connection of an access under
    // way, which then fails at once.
    const std::shared_ptr<GenCPConnection> connection = builder_->UseConnection(port);
    // A port without a camera (before discovery, none found, or no such port).
    if (!connection) throw gencp_error("No camera connection on port " + std::to_string(port));
    access(*connection);
    return 0;
  } catch (const GenCPException& error) {
    LogFailure(error.GetMessage());
    return LibraryCode(error.GetStatus());
  } catch (const std::exception& error) {
    LogFailure(error.what());
    return LibraryCode(kGenCPGenericError);
  }
}

int CameraLinkController::WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                      uint32_t length, uint8_t, uint32_t) {
  return WithConnection(
      port, [&](GenCPConnection& connection) { connection.WriteMemory(&address, buffer, length); });
}

int CameraLinkController::WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                         uint32_t length, uint8_t swap, uint32_t timeout) {
  return WriteMemory(port, address, buffer, length, swap, timeout);
}

int CameraLinkController::WriteRegister(uint32_t port, uint64_t address, uint32_t value,
                                        uint8_t swap, uint32_t, uint32_t) {
  const uint32_t word = swap != 0 ? htonl(value) : value;
  return WithConnection(port, [&](GenCPConnection& connection) {
    connection.WriteMemory(&address, &word, sizeof word);
  });
}

int CameraLinkController::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                     uint32_t) {
  return WithConnection(
      port, [&](GenCPConnection& connection) { connection.ReadMemory(&address, buffer, length); });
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
  return RunBuild([this] { builder_->Build(); });
}

int CameraLinkController::LockLinks(uint32_t portMask, uint32_t) {
  return RunBuild([this, portMask] { builder_->BuildIfMissing(portMask); });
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

void CameraLinkController::ReadCameraXmlFile(const uint32_t* port, char** data, uint64_t* size) {
  if (port == nullptr) {
    LogFailure("Invalid port pointer");
    return;
  }
  ReadCameraXmlFile(*port, 0, data, size);
}

void CameraLinkController::ReadCameraXmlFile(uint32_t port, uint64_t index, char** data,
                                             uint64_t* size) {
  try {
    const std::shared_ptr<GenCPConnection> connection = builder_->UseConnection(port);
    if (!connection) throw gencp_error("No camera connection on port " + std::to_string(port));
    GenCPManifestReader reader(connection);
    reader.GetXmlFile(index, reinterpret_cast<uint8_t**>(data), size);
  } catch (const GenCPException& error) {
    LogFailure(error.GetMessage());
  } catch (const std::exception& error) {
    LogFailure(error.what());
  }
}

}  // namespace vexa::genicam
