// The board as the rest of the camera-control library sees it: the board's link controller, the
// interface kind and board class derived from the board type, the default access time-out and a
// stored copy of a GenICam description file. Every controller operation that the library uses
// is wrapped here; the wrappers return the controller's status unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Locks.h"
#include "model/CameraPortLink.h"
#include "model/FirmwareControllerBase.h"
#include "model/ModelLog.h"
#include "model/VgcTypes.h"
#include "outside/GrabcoreEntries.h"

namespace vexa::genicam {

class DiscoveryInfo;

class VGCInterface {
 public:
  // Access time-out handed to the controller by the reads that take none of their own.
  static constexpr uint32_t kAccessTimeoutMs = 2000;

  VGCInterface();
  VGCInterface(const VGCInterface&) = delete;
  VGCInterface& operator=(const VGCInterface&) = delete;

  // --- virtual operations, in slot order ------------------------------------------------------
  /* 0 */ virtual Logger* GetLogger();
  // The controller's discovery (timeout and flags come from the application's port scan). A
  // std::exception of the discovery is logged and reported as -1999, or as the code of a
  // DiscoveryException.
  /* 1 */ virtual int DiscoverCameras(uint32_t portMask, uint32_t timeout, uint32_t speed,
                                      uint32_t flags);
  // Controller memory write without byte swap and with the controller's own time-out; flag
  // is not used.
  /* 2 */ virtual int WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                  uint32_t length, uint32_t flag);
  // Controller register write with the controller's own time-out.
  /* 3 */ virtual int WriteRegister(uint32_t port, uint64_t address, uint32_t value,
                                    uint8_t ackMode, uint8_t swap);
  /* 4 */ virtual uint32_t GetCameraCount();

  // --- controller factory ---------------------------------------------------------------------
  // 1, 2 or 4 by board type; 0 for a type that is not listed.
  static uint32_t ClassifyBoardType(uint32_t boardType);
  // Firmware of the controller's board supports the camera topology check.
  bool HasTopologyCheckFirmware() const;

  uint32_t GetInterfaceKind() const { return interfaceKind_; }
  uint32_t GetBoardClass() const { return boardClass_; }
  bool IsClhs() const { return interfaceKind_ == kInterfaceClhs; }
  bool IsCxp() const { return interfaceKind_ == kInterfaceCxp; }
  bool IsClhsController() const;
  FirmwareControllerBase* GetController() const { return controller_; }
  // Holds the link work of the ports of portMask of this board (0, or none of the board's: every
  // port of the board) for a scope, for every handle and thread of this program
  // (CameraLinkWork); nothing without a controller.
  CameraLinkWork HoldLinkWork(uint32_t portMask);

  // --- controller wrappers --------------------------------------------------------------------
  // Null without a controller.
  DiscoveryInfo* GetDiscoveryInfo(bool refresh);
  int LockLinks(uint32_t portMask, uint32_t speed);
  // The caller's last argument is ignored; the controller uses its own discovery information.
  int SetLinkConfig(uint32_t speed, uint32_t masterId, uint32_t linkCount, uint32_t ignored);
  int GetAppletExtensionId(uint32_t port);
  int GetAppletMasterId(uint32_t port);
  int SetPortMapping(PortMapping mapping);
  PortMapping GetPortMapping();
  int SetStreamPacketSize(uint32_t port, uint32_t value);
  int GetControlPacketSizeMax(uint32_t port, uint32_t* out);
  int SetBoardProperty(uint32_t id, uint32_t arg, uint32_t value);
  int GetBoardProperty(uint32_t id, void* value, uint32_t type, uint32_t* arg);
  bool IsReservedRegister(uint64_t address);  // false without a controller
  bool IsLinkSynchronized(uint32_t port);     // false without a controller
  // A copy of the camera's device information; none without a controller.
  std::optional<CameraInfoTexts> ReadCameraInfo(uint32_t port);
  // The answers of any kind the camera on port has given (FirmwareControllerBase::CameraAnswers);
  // 0 without a controller.
  uint64_t CameraAnswers(uint32_t port);

  int ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length);
  int ReadMemoryWithTimeout(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                            uint32_t timeout);
  int ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length, uint8_t swap);
  int ReadMemoryRawWithTimeout(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                               uint32_t timeout);
  int ReadRegister(uint32_t port, uint64_t address, void* buffer);
  int ReadRegisterWithTimeout(uint32_t port, uint64_t address, void* buffer, uint8_t swap,
                              uint32_t timeout);
  int WriteMemoryWithTimeout(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                             uint32_t timeout);
  int WriteRegisterWithTimeout(uint32_t port, uint64_t address, uint32_t value, uint32_t timeout,
                               uint8_t ackMode, uint8_t swap);
  int WriteRegisterFlagged(uint32_t port, uint64_t address, uint32_t value, uint8_t swap);

  // Power: mode 0 off, 1 on, 2 cycle. Both answer as FirmwareControllerBase::PowerControl: 0,
  // -1208 a mask that names none of the board's ports, or the code of a switch the hardware
  // refused.
  int PowerControl(uint32_t portMask, uint32_t mode);
  int PowerCycle(uint32_t portMask);

  void SetConnectionTrace(bool enabled);
  void TraceLine(const std::string& text);

  // Reads the GenICam description of the camera on *port through the Camera Link controller
  // into a buffer the caller owns: 0, or the failed read's code (data and size untouched then).
  // Throws std::exception when the board's controller is not the Camera Link controller.
  int32_t GetCameraLinkXml(const uint32_t* port, char** data, size_t* size);

  // --- stored GenICam description -------------------------------------------------------------
  // Stores a copy of `size` bytes. 0; -1991 for null data; -1008 for size 0; -1018 when there is
  // no memory for the copy (the previous copy stays).
  int SetGenICamXml(const void* data, size_t size);
  // Stores the file's bytes and a terminating zero. 0; -1003 no path or not opened; -1008
  // empty; -1006 not a regular file or short read; -1999 an exception while loading.
  int LoadGenICamXmlFile(const char* path);
  // A null buffer reports the stored size in *size. 0; -1991 for a null size or a *size below
  // the stored size (nothing changed); -1999 when the copy fails.
  int GetGenICamXml(void* buffer, size_t* size);

 protected:
  // Deletes the controller and the stored description. Boards are deleted through
  // VGCBoardInterface, never through this part.
  ~VGCInterface();

  // Creates the link controller for the board record (grabcore's Fg_Struct) from the board
  // type that the HAL reports. 0; -1991 for a null record; -1011 when no controller serves the
  // board type. flag and portMask go to the Camera Link HS controller. The board calls them,
  // and enters its board list once they succeeded.
  int CreateController(Fg_Struct* boardRecord, uint8_t flag, uint32_t portMask);
  // Gives the board its controller (owned from then on) and the interface kind it serves. The
  // factory uses it; tests attach their own controllers through the board.
  void AttachController(FirmwareControllerBase* controller, uint32_t kind);

 private:
  // Replaces the stored description by a zeroed buffer of `size` bytes; false (and the old
  // copy kept) when there is no memory for it.
  bool AllocateXmlBuffer(size_t size) REQUIRES(xmlLock_);
  void FreeXmlBuffer() REQUIRES(xmlLock_);

  Logger* const logger_;
  const uint32_t accessTimeout_ = kAccessTimeoutMs;
  // Set once, by CreateController or AttachController, before the board enters the board list
  // (which other boards read them through) and before its handle is handed out.
  uint32_t boardClass_ = 0;
  uint32_t interfaceKind_ = kInterfaceNone;
  FirmwareControllerBase* controller_ = nullptr;
  // The stored description: cameras of the board that connect at once each store theirs.
  RecursiveLock xmlLock_;
  uint8_t* xmlBuffer_ GUARDED_BY(xmlLock_) = nullptr;
  uint64_t xmlSize_ GUARDED_BY(xmlLock_) = 0;
  bool xmlPresent_ GUARDED_BY(xmlLock_) = false;
};

// The 32-bit value of four bytes, most significant first.
uint32_t ReadBigEndian32(const uint8_t* bytes);

}  // namespace vexa::genicam
