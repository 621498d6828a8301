// Vgc_connectCamera: fetches the camera's GenICam description from the camera by the route of
// its interface kind, unzips it when it is a ZIP archive, builds the camera's node map over it
// and keeps a copy on the board.
//
//   CoaXPress        bootstrap registers: the URL address at 0x0018, the "Local:" URL text
//                    there, the file at the URL's address
//   Camera Link HS   the first entry of the GenCP manifest table (address at 0x01D0)
//   Camera Link      the Camera Link controller reads the file itself
//
// The camera's data is untrusted: the URL text is read up to 256 bytes and a description file
// may not exceed kMaxDescriptionSize.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/DescriptionArchive.h"
#include "capi/ExportGuard.h"
#include "capi/PublicInterface.h"
#include "capi/XmlUrl.h"
#include "formats/ZipArchive.h"
#include "model/CTransportLayer.h"
#include "model/GenICamManager.h"
#include "model/VGCCameraInterface.h"
#include "model/VGCInterface.h"

namespace {

using vexa::core::ManagedDataArray;
using vexa::core::ManagedDataArrayPtr;
using vexa::genicam::GenICamEnvironmentScope;
using vexa::genicam::VGCInterface;
using vexa::genicam::XmlUrl;
using namespace vexa::genicam::capi;

using vexa::genicam::status::kException;
using vexa::genicam::status::kInvalidCamera;
using vexa::genicam::status::kLinkNotUp;
using vexa::genicam::status::kNoMemory;
using vexa::genicam::status::kNoPhysicalLink;
using vexa::genicam::status::kOk;
using vexa::genicam::status::kValueOutOfRange;
constexpr uint32_t kInfoLevel = 3;

// Largest description file taken from a camera.
constexpr uint64_t kMaxDescriptionSize = uint64_t{64} << 20;
// Longest URL text read from a camera.
constexpr uint32_t kMaxUrlLength = 256;

// CoaXPress bootstrap registers.
constexpr uint64_t kCxpControlPacketSizeMax = 0x400C;
constexpr uint64_t kCxpXmlManifestSize = 0x0008;
constexpr uint64_t kCxpXmlManifestSelector = 0x000C;
constexpr uint64_t kCxpXmlUrlAddress = 0x0018;
constexpr uint32_t kMinControlPacketSize = 128;
constexpr uint32_t kMaxControlPacketSize = 512;
constexpr uint32_t kControlPacketOverhead = 24;

// GenCP bootstrap registers and manifest layout (Camera Link HS).
constexpr uint64_t kGenCpVersion = 0x0000;
constexpr uint64_t kGenCpManifestTableAddress = 0x01D0;
constexpr uint32_t kGenCpChunkSize = 488;
constexpr uint32_t kManifestEntrySize = 64;
constexpr uint8_t kManifestZipFileType = 1;

// One connection: the camera, its board, the call's argument text and its step lines.
struct Connection {
  VgcCameraHandle* camera;
  VGCInterface* board;
  const ApiArgumentFormatter& args;

  void Step(const char* text) const {
    board->TraceLine(std::string("[ConnectCamera     ] ") + text);
  }

  void Info(const std::function<std::string()>& message) const {
    LogApiRecord(kInfoLevel, &args, message);
  }

  int32_t Fail(int32_t code, const char* message) const {
    LogFailure(args, message);
    return code;
  }

  int32_t FailWith(int32_t code, const std::function<std::string()>& message) const {
    LogFailureWith(args, message);
    return code;
  }

  // Reads a bootstrap register; a failure writes "Failed to read register: <name>".
  int32_t ReadRegister(uint64_t address, const char* name, uint32_t& value) const {
    const int32_t status = Vgc_registerReadFromCamera(camera, &value, address);
    if (status != kOk) {
      return FailWith(status, [name] { return std::string("Failed to read register: ") + name; });
    }
    return kOk;
  }

  // Reads 8 bytes of camera memory as a big-endian 64-bit value.
  int32_t ReadWord64(uint64_t address, const char* name, uint64_t& value) const {
    uint8_t bytes[8] = {};
    const int32_t status =
        Vgc_stringReadFromCamera(camera, reinterpret_cast<char*>(bytes), address, sizeof bytes);
    if (status != kOk) {
      return FailWith(status, [name] { return std::string("Failed to read register: ") + name; });
    }
    uint64_t raw = 0;
    std::memcpy(&raw, bytes, sizeof raw);
    value = vexa::genicam::ByteSwap64(raw);
    return kOk;
  }
};

// One attempt at the URL text: pieces of at most pieceSize bytes from address, stopping after a
// failed read or after the piece that holds a byte that is not printable. The text ends at the
// first zero byte.
std::string ReadUrlAttempt(VgcCameraHandle* camera, uint64_t address, uint32_t pieceSize) {
  char buffer[kMaxUrlLength + 1] = {};
  for (uint32_t offset = 0; offset < kMaxUrlLength;) {
    const uint32_t piece = std::min(pieceSize, kMaxUrlLength - offset);
    if (Vgc_stringReadFromCamera(camera, buffer + offset, address + offset, piece) != kOk) break;
    bool printable = true;
    for (uint32_t i = 0; i < piece; ++i) {
      printable =
          printable && vexa::genicam::IsPrintableAscii(static_cast<uint8_t>(buffer[offset + i]));
    }
    offset += piece;
    if (!printable) break;
  }
  return std::string(buffer);
}

std::string WithoutUnprintable(const std::string& text) {
  std::string kept;
  for (char character : text) {
    if (vexa::genicam::IsPrintableAscii(static_cast<uint8_t>(character))) kept += character;
  }
  return kept;
}

// The CoaXPress route up to the URL text; chunkSize receives the read piece size.
int32_t ReadCxpUrl(const Connection& c, std::string& url, uint32_t& chunkSize) {
  uint32_t packetSize = c.camera->GetControlPacketSize();
  if (packetSize == 0 &&
      Vgc_registerReadFromCamera(c.camera, &packetSize, kCxpControlPacketSizeMax) != kOk) {
    packetSize = kMinControlPacketSize;
  }
  packetSize = std::min(std::max(packetSize, kMinControlPacketSize), kMaxControlPacketSize);
  chunkSize = packetSize - kControlPacketOverhead;
  c.Step("Control packet size read.");

  uint32_t value = 0;
  int32_t status = c.ReadRegister(kCxpXmlManifestSize, "XML Manifest Size BSR", value);
  if (status != kOk) return status;
  Vgc_registerWriteToCamera(c.camera, 0, kCxpXmlManifestSelector);
  uint32_t urlAddress = 0;
  status = c.ReadRegister(kCxpXmlUrlAddress, "XML URL Address BSR", urlAddress);
  if (status != kOk) return status;
  if (urlAddress == 0) return c.Fail(kException, "Invalid XML URL address");
  c.Step("GenICam XML URL address read.");

  // Large pieces first; cameras that cannot serve them get 4-byte pieces, then single bytes.
  for (uint32_t pieceSize : {chunkSize, 4u, 1u}) {
    url = ReadUrlAttempt(c.camera, urlAddress, pieceSize);
    if (vexa::genicam::HasLocalUrlScheme(url)) break;
  }
  if (!vexa::genicam::HasLocalUrlScheme(url)) return c.Fail(kException, "No valid XML URL found");
  url = WithoutUnprintable(url);
  c.Info([&url] { return "Camera XML URL: " + url; });
  c.Step("GenICam XML URL read.");
  return kOk;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The URL of the first entry of a GenCP manifest: "Local:ManifestXmlFile_<a>.<b>.<c>.<zip|xml>;
// <address>;<size>".
std::string ManifestEntryUrl(const uint8_t* entry) {
  const unsigned thirdVersion = entry[0] | (entry[1] << 8);
  const bool zipped = (entry[4] & 0x3F) == kManifestZipFileType;
  uint64_t address = 0;
  uint64_t size = 0;
  std::memcpy(&address, entry + 8, sizeof address);
  std::memcpy(&size, entry + 16, sizeof size);
  return "Local:ManifestXmlFile_" + std::to_string(entry[3]) + "." + std::to_string(entry[2]) +
         "." + std::to_string(thirdVersion) + (zipped ? ".zip" : ".xml") + ";" +
         Hex(vexa::genicam::ByteSwap64(address)) + ";" + Hex(vexa::genicam::ByteSwap64(size));
}

// The Camera Link HS route up to the URL of the first manifest entry.
int32_t ReadManifestUrl(const Connection& c, std::string& url, uint32_t& chunkSize) {
  chunkSize = kGenCpChunkSize;
  uint32_t version = 0;
  int32_t status = c.ReadRegister(kGenCpVersion, "GenCP Version BSR", version);
  if (status != kOk) return status;
  uint64_t table = 0;
  status = c.ReadWord64(kGenCpManifestTableAddress, "XML Manifest Table Offset BSR", table);
  if (status != kOk) return status;
  if (table == 0) return c.Fail(kException, "Invalid XML manifest table offset");
  uint64_t entries = 0;
  status = c.ReadWord64(table, "XML Manifest Table Entries BSR", entries);
  if (status != kOk) return status;
  if (entries == 0) return c.Fail(kException, "Invalid number of XML manifest table entries");
  uint8_t entry[kManifestEntrySize] = {};
  if (Vgc_stringReadFromCamera(c.camera, reinterpret_cast<char*>(entry), table + 8, sizeof entry) ==
      kOk) {
    url = ManifestEntryUrl(entry);
  }
  return kOk;
}

// Reads the file that the URL names into file (its bytes and a closing zero).
int32_t RetrieveFile(const Connection& c, const XmlUrl& url, uint32_t chunkSize,
                     ManagedDataArrayPtr& file) {
  if (url.length > kMaxDescriptionSize) {
    return c.FailWith(kValueOutOfRange, [&url] {
      return "XML file length " + std::to_string(url.length) + " exceeds the limit";
    });
  }
  file = ManagedDataArray::Create();
  file->data.reset(new (std::nothrow) uint8_t[uint64_t{url.length} + 1]());
  if (!file->data) return c.Fail(kNoMemory, "Not enough memory for the XML file");
  file->count = url.length;
  c.Step("GenICam XML URL parsed.");
  for (uint32_t offset = 0; offset < url.length;) {
    const uint32_t piece = std::min(url.length - offset, chunkSize);
    const uint32_t address = url.address + offset;  // camera addresses wrap at 32 bits
    const int32_t status = Vgc_stringReadFromCamera(
        c.camera, reinterpret_cast<char*>(file->data.get()) + offset, address, piece);
    if (status != kOk) {
      return c.FailWith(status, [offset] {
        return "Failed to read register: XML file content at offset " + std::to_string(offset);
      });
    }
    offset += piece;
  }
  c.Step("GenICam file retrieved from camera.");
  c.Info([&url] {
    return "Retrieved XML file: " + url.fileName + "; Length: " + std::to_string(url.length) +
           " bytes; Address: 0x" + Hex(url.address);
  });
  return kOk;
}

// Replaces a ZIP archive by its first entry; other content stays.
int32_t UnzipIfArchive(const Connection& c, ManagedDataArrayPtr& file) {
  if (!IsZipArchive(*file)) return kOk;
  ManagedDataArrayPtr unpacked = ExtractDescription(file);
  if (!unpacked) return c.Fail(kException, "Failed to unzip XML from camera");
  file = unpacked;
  c.Step("GenICam file unzipped.");
  return kOk;
}

// Builds the node map from the file, stores the copy on the board and marks the camera.
int32_t ConnectNodeMap(const Connection& c, ManagedDataArray& file) {
  GenICamEnvironmentScope environment;
  char* text = reinterpret_cast<char*>(file.data.get());
  try {
    vexa::genicam::LoadCameraXmlIntoGenApi(text, c.board, c.camera);
  } catch (const std::exception& error) {
    return c.FailWith(kException, [&] {
      return std::string("Exception while connecting node map to transport layer: ") + error.what();
    });
  } catch (const GenICam::GenericException& error) {
    return c.FailWith(kException, [&] {
      return std::string("Exception while connecting node map to transport layer: ") +
             error.GetDescription();
    });
  }
  try {
    c.board->SetGenICamXml(text, file.count);
    c.camera->SetGenICamConnected(true);
    c.Info([] { return std::string("GenICam connection succeeded"); });
  } catch (const std::exception& error) {
    return c.FailWith(kException, [&] {
      return std::string("Exception while interpreting camera XML; Exception: ") + error.what();
    });
  }
  c.Step("Leaving.");
  return kOk;
}

// The Camera Link route: the controller delivers the file.
int32_t ConnectCameraLink(const Connection& c) {
  try {
    const uint32_t port = static_cast<uint32_t>(c.camera->GetMasterPort());
    char* data = nullptr;
    size_t size = 0;
    const int32_t read = c.board->GetCameraLinkXml(&port, &data, &size);
    std::unique_ptr<char[]> owned(data);
    // The failed read's code, as on the other kinds.
    if (read != kOk) {
      return c.FailWith(read, [] { return std::string("Cannot read the camera's description"); });
    }
    if (data == nullptr || size == 0) {
      throw std::runtime_error("the camera delivered no GenICam description");
    }
    std::string text(data, size);  // closed by a zero byte, which the controller need not give
    vexa::genicam::LoadCameraXmlIntoGenApi(&text[0], c.board, c.camera);
    c.board->SetGenICamXml(data, size);
    c.camera->SetGenICamConnected(true);
    c.Step("Leaving.");
    return kOk;
  } catch (const std::exception& error) {
    return c.FailWith(kException,
                      [&] { return std::string("Cannot connect to camera: ") + error.what(); });
  } catch (const GenICam::GenericException& error) {
    return c.FailWith(kException, [&] {
      return std::string("Cannot connect to camera: ") + error.GetDescription();
    });
  }
}

int32_t ConnectCamera(VgcCameraHandle* camera, const ApiArgumentFormatter& args) {
  if (camera == nullptr) {
    LogFailure(args, "Invalid camera handle");
    return kInvalidCamera;
  }
  if (!camera->IsLinkConnected()) {
    LogFailure(args, "Camera has no physical layer connection; Call Vgc_LinkConnect first");
    return kNoPhysicalLink;
  }
  const Connection c{camera, camera->GetBoard(), args};
  c.Step("Entered.");
  if (camera->GetInterfaceKind() == kInterfaceCameraLink) return ConnectCameraLink(c);
  // The placeholder a scan registers for a free port: no camera answers there, as a read of its
  // registers would find (their code).
  if (camera->IsDummy()) {
    return c.FailWith(kLinkNotUp, [camera] {
      return "No camera on port " + std::to_string(camera->GetMasterPort()) +
             ": the port scan found none there, and the handle stands for the free port";
    });
  }

  std::string urlText;
  uint32_t chunkSize = 0;
  int32_t status = camera->GetInterfaceKind() == kInterfaceClhs
                       ? ReadManifestUrl(c, urlText, chunkSize)
                       : ReadCxpUrl(c, urlText, chunkSize);
  if (status != kOk) return status;
  XmlUrl url;
  if (!vexa::genicam::ParseXmlUrl(urlText, url)) {
    return c.Fail(kException, "Invalid format of XML URL");
  }
  ManagedDataArrayPtr file;
  status = RetrieveFile(c, url, chunkSize, file);
  if (status != kOk) return status;
  status = UnzipIfArchive(c, file);
  if (status != kOk) return status;
  return ConnectNodeMap(c, *file);
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_connectCamera(VgcCameraHandle* camera) {
  return GuardExport(__func__, [&]() -> int32_t {
    ApiTraceGuard trace;
    const ApiArgumentFormatter args = [&] { return FormatHandle(kCameraHandleType, camera); };
    VGC_TRACE_CALL(trace, "Vgc_connectCamera", args);
    try {
      return trace.Return(ConnectCamera(camera, args));
    } catch (const std::exception& error) {
      LogFailureWith(
          args, [&] { return std::string("Exception while connecting camera: ") + error.what(); });
    } catch (...) {
      LogFailure(args, "Exception while connecting camera");
    }
    return trace.Return(kException);
  });
}
