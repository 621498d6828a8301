// Board-level properties by name: Vgc_getBoardPropertyWithType, Vgc_setBoardPropertyWithType.
// Not traced. Most names are served by the board's link controller under a property id; what
// a controller does not serve it answers with -1101.
#include <exception>
#include <string>

#include "ExceptionStatus.h"
#include "StatusCodes.h"
#include "capi/ApiTrace.h"
#include "capi/ExportGuard.h"
#include "capi/PropertyTable.h"
#include "capi/PublicInterface.h"
#include "model/FirmwareControllerBase.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace {

using namespace vexa::genicam;
using namespace vexa::genicam::capi;

constexpr uint32_t kUint32 = VGC_PROPERTY_TYPE_UINT32;
constexpr uint32_t kDouble = VGC_PROPERTY_TYPE_DOUBLE;
constexpr uint32_t kWatchedPorts = 4;

// ---- reads ---------------------------------------------------------------------------------

// The tables' own reads and writes are called through pointers, which the compiler's lock check
// does not follow: each states the entry lock it needs, and is called only from a function that
// states it too.

// A read served by the board itself; null for the controller's properties.
using BoardReader = int (*)(VGCBoardInterface& board, uint32_t* value);

struct BoardReadEntry {
  const char* name;
  uint32_t type;
  PropertyArgument argument;
  uint32_t controllerId;  // used when read is null
  BoardReader read;
};

int ReadTransceiversLockedMask(VGCBoardInterface& board, uint32_t* value)
    REQUIRES_SHARED(board.EntryLock()) {
  uint32_t mask = 0;
  for (uint32_t port = 0; port < kWatchedPorts; ++port) {
    if (board.Controls().IsLinkSynchronized(port)) mask |= 1u << port;
  }
  *value = mask;
  return status::kOk;
}

int ReadConnectedCameraCount(VGCBoardInterface& board, uint32_t* value)
    REQUIRES_SHARED(board.EntryLock()) {
  *value = board.GetConnectedCameraCount();
  return status::kOk;
}

const BoardReadEntry kBoardReads[] = {
    {"CxpPowerSense", kDouble, PropertyArgument::kRequired, kPropCxpPowerSense, nullptr},
    {"CxpPowerVin", kDouble, PropertyArgument::kRequired, kPropCxpPowerVin, nullptr},
    {"CxpPowerAdIn", kDouble, PropertyArgument::kRequired, kPropCxpPowerAdIn, nullptr},
    {"CxpPowerStatus", kUint32, PropertyArgument::kRequired, kPropCxpPowerStatus, nullptr},
    {"CxpTransceiverNotInTable", kUint32, PropertyArgument::kRequired,
     kPropCxpTransceiverNotInTable, nullptr},
    {"CxpTransceiverDisparityError", kUint32, PropertyArgument::kRequired,
     kPropCxpTransceiverDisparityError, nullptr},
    {"CLHSFecEnable", kUint32, PropertyArgument::kNone, kPropClhsFecEnable, nullptr},
    {"CLHSReadMDIO", kUint32, PropertyArgument::kRequired, kPropClhsReadMdio, nullptr},
    {"CLHSLinkState", kUint32, PropertyArgument::kRequired, kPropClhsLinkState, nullptr},
    {"CLHSLinkDetectionEnable", kUint32, PropertyArgument::kRequired, kPropClhsLinkDetectionEnable,
     nullptr},
    {"NrOfCameras", kUint32, PropertyArgument::kNone, 0, &ReadConnectedCameraCount},
    {"TransceiversLockedMask", kUint32, PropertyArgument::kNone, 0, &ReadTransceiversLockedMask},
};

// A refused read: its one record (the name, why, the code) and the code.
int32_t RefuseBoardRead(const char* name, const std::string& why, int32_t code) {
  LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
    return std::string("Vgc_getBoardPropertyWithType: ") + name + ": " + why + " (" +
           std::to_string(code) + ")";
  });
  return code;
}

int32_t ReadBoardProperty(VGCBoardInterface& board, const char* name, void* value, uint32_t type,
                          uint32_t* argument) REQUIRES_SHARED(board.EntryLock()) {
  const BoardReadEntry* entry = FindProperty(kBoardReads, name);
  if (entry == nullptr) {
    return RefuseBoardRead(
        name, "no board property of that name is read; the names are " + PropertyNames(kBoardReads),
        status::kUnknownProperty);
  }
  if (type != entry->type) {
    return RefuseBoardRead(name,
                           "its type is " + std::to_string(entry->type) +
                               (entry->type == kDouble ? " (a double)" : " (an unsigned 32-bit "
                                                                         "integer)") +
                               ", not " + std::to_string(type),
                           status::kInvalidDataType);
  }
  if (entry->argument == PropertyArgument::kRequired && argument == nullptr) {
    return RefuseBoardRead(name, "it is read with a port or channel as its argument "
                                 "(propertyArgument), and none was given",
                           status::kInvalidArgument);
  }
  if (entry->read != nullptr) return entry->read(board, static_cast<uint32_t*>(value));
  const int32_t result =
      board.Controls().GetBoardProperty(entry->controllerId, value, type, argument);
  if (result == status::kUnknownProperty) {
    return RefuseBoardRead(name, "the board's link controller does not serve it", result);
  }
  if (result == status::kInvalidLinkIndex) {
    return RefuseBoardRead(name, "port " + std::to_string(*argument) + " is none of the board's",
                           result);
  }
  return result;
}

// ---- writes --------------------------------------------------------------------------------

struct BoardWriteEntry {
  const char* name;
  bool checksType;        // the type argument must be VGC_PROPERTY_TYPE_UINT32
  uint32_t controllerId;  // used when write is null
  int (*write)(VGCBoardInterface& board, uint32_t value, uint32_t type, uint32_t argument);
};

// The type argument carries the number of links, the argument the camera master id. On a
// CoaXPress board the camera's links then run at that bit rate, as many as asked: the camera
// of that master id says so (its LINKSPEED and NROFLINKS), as a save records it, and the board's
// record of its links follows, which every later connect brings up. A camera's configuration
// runs under its connect lock and holds the link work of its ports on every board: a link
// connection or a scan of the camera in another thread, through this handle or another, comes
// wholly before or after it, never while the camera's links are down for it.
int WriteLinkConfig(VGCBoardInterface& board, uint32_t bitRate, uint32_t links, uint32_t masterId)
    REQUIRES_SHARED(board.EntryLock()) {
  VGCCameraInterface* camera = board.FindCameraByMasterId(masterId);
  if (camera != nullptr) return camera->ChangeLinkConfig(bitRate, links);
  // A camera this handle has no object of: the link work of every port of the board is held.
  const CameraLinkWork work = board.Controls().HoldLinkWork(0);
  return board.Controls().SetLinkConfig(bitRate, masterId, links, 0);
}

int WriteStreamPacketSize(VGCBoardInterface& board, uint32_t bytes, uint32_t, uint32_t port)
    REQUIRES_SHARED(board.EntryLock()) {
  return board.Controls().SetStreamPacketSize(port, bytes);
}

const BoardWriteEntry kBoardWrites[] = {
    {"SET_LINK_CONFIG_FREQ", false, 0, &WriteLinkConfig},
    {"SET_STREAM_PAKET_SIZE", false, 0, &WriteStreamPacketSize},
    {"CLHSFecEnable", true, kPropClhsFecEnable, nullptr},
    {"CLHSSendRevisionMessage", true, kPropClhsSendRevisionMessage, nullptr},
    {"CLHSWriteMDIO", true, kPropClhsWriteMdio, nullptr},
    {"CLHSLinkDetectionEnable", true, kPropClhsLinkDetectionEnable, nullptr},
};

int32_t WriteBoardProperty(VGCBoardInterface* board, const char* name, uint32_t value,
                           uint32_t type, const uint32_t* argument) {
  if (board == nullptr) return status::kInvalidBoard;
  const BoardWriteEntry* entry = FindProperty(kBoardWrites, name);
  if (entry == nullptr) return status::kUnknownProperty;
  if (entry->checksType && type != kUint32) return status::kInvalidDataType;
  // Every name reads the argument.
  if (argument == nullptr) return status::kInvalidArgument;
  const SharedHold boardEntry(board->EntryLock());
  try {
    if (entry->write != nullptr) return entry->write(*board, value, type, *argument);
    return board->Controls().SetBoardProperty(entry->controllerId, *argument, value);
  } catch (const std::exception& error) {
    LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
      return std::string("Exception when calling Vgc_setBoardPropertyWithType: ") + error.what();
    });
    return status::OfException(error);
  } catch (...) {
    LogFailure("Exception when calling Vgc_setBoardPropertyWithType: unknown exception");
  }
  return status::kException;
}

// Exceptions of a controller read become -1999 (-1019 for the board lock).
int32_t GuardedBoardRead(VGCBoardInterface& board, const char* name, void* value, uint32_t type,
                         uint32_t* argument) REQUIRES_SHARED(board.EntryLock()) {
  try {
    return ReadBoardProperty(board, name, value, type, argument);
  } catch (const std::exception& error) {
    LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
      return std::string("Exception when calling Vgc_getBoardPropertyWithType: ") + error.what();
    });
    return status::OfException(error);
  } catch (...) {
    LogFailure("Exception when calling Vgc_getBoardPropertyWithType: unknown exception");
  }
  return status::kException;
}

}  // namespace

extern "C" VGC_EXPORT int32_t Vgc_getBoardPropertyWithType(VgcBoardHandle* board,
                                                           const char* propertyName, void* value,
                                                           uint32_t type,
                                                           uint32_t* propertyArgument) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (board == nullptr) {
      LogFailure("Invalid boardHandle");
      return status::kInvalidBoard;
    }
    if (propertyName == nullptr || propertyName[0] == '\0') {
      LogFailure("Invalid propertyName");
      return status::kInvalidArgument;
    }
    if (value == nullptr) {
      LogFailure("Invalid value");
      return status::kInvalidArgument;
    }
    const SharedHold boardEntry(board->EntryLock());
    return GuardedBoardRead(*board, propertyName, value, type, propertyArgument);
  });
}

extern "C" VGC_EXPORT int32_t Vgc_setBoardPropertyWithType(VgcBoardHandle* board,
                                                           const char* propertyName,
                                                           uint32_t* value, uint32_t type,
                                                           uint32_t* propertyArgument) {
  return GuardExport(__func__, [&]() -> int32_t {
    if (propertyName == nullptr || propertyName[0] == '\0') {
      LogFailure("Invalid propertyName");
      return status::kInvalidArgument;
    }
    if (value == nullptr) {
      LogFailure("Invalid propertyValuePtr");
      return status::kInvalidArgument;
    }
    const int32_t result = WriteBoardProperty(board, propertyName, *value, type, propertyArgument);
    if (result != status::kOk) {
      LogApiRecord(vexa::tools::logging::kLevelError, nullptr, [&] {
        return "Error when calling Vgc_setBoardPropertyWithType: " + std::to_string(result);
      });
    }
    return result;
  });
}
