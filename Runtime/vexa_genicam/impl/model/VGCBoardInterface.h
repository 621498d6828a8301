// One frame-grabber board as a VgcBoardHandle: the board's controller (VGCInterface) plus up to
// four camera objects, the board's entry in the process-wide board list, its monitoring thread
// and the application's event callback.
//
// Locks, outermost first: the board's event delivery lock (held while the application's callback
// runs, which may call back into the library), its entry lock, a camera's connect lock, the
// process-wide board-list lock, the camera lock, a controller's own lock, then the leaves (a
// camera's field lock, the stored-description lock, the peer use count, the event registration
// lock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Locks.h"
#include "model/VGCInterface.h"

namespace vexa::genicam {

class DiscoveryInfo;
struct LowLevelLinkProfileFile;
class VGCCameraInterface;
class VgcBoardMonitoringThread;

// The controller part (VGCInterface) is a private base: a board handle converts to no
// VGCInterface&, so board-level code reaches the controller only through Controls(), which
// requires the entry lock. Camera code reaches it through its camera's board part
// (VGCCameraInterface::GetBoard), which the board hands to the cameras it makes.
class VGCBoardInterface : private VGCInterface {
 public:
  static constexpr uint32_t kCameraSlots = 4;

  // Starts the monitoring thread. The board enters the board list only once it has its
  // controller (CreateController, AttachController): no other board sees it before.
  VGCBoardInterface();

  // The board whose controller part this is (the controllers' owner, a camera's board part).
  static VGCBoardInterface* Of(VGCInterface* part) { return static_cast<VGCBoardInterface*>(part); }

  // --- what board-level code uses of the controller part without the entry lock --------------
  // Set before the board enters the board list and before its handle is handed out.
  using VGCInterface::ClassifyBoardType;
  using VGCInterface::GetBoardClass;
  using VGCInterface::GetInterfaceKind;
  using VGCInterface::IsClhs;
  using VGCInterface::IsCxp;
  using VGCInterface::kAccessTimeoutMs;
  // The stored description, under its own lock.
  using VGCInterface::GetGenICamXml;
  using VGCInterface::LoadGenICamXmlFile;
  using VGCInterface::SetGenICamXml;

  // The controller factory (VGCInterface::CreateController); a board that got its controller
  // enters the board list, one that did not never does. Its result.
  int CreateController(Fg_Struct* boardRecord, uint8_t flag, uint32_t portMask);
  // Gives the board its controller and enters it in the board list (tests attach their own).
  void AttachController(FirmwareControllerBase* controller, uint32_t kind);

  // --- virtual operations, in slot order ------------------------------------------------------
  /* 0 */ Logger* GetLogger() override;
  // The port scan: ScanPorts.
  /* 1 */ int DiscoverCameras(uint32_t portMask, uint32_t timeout, uint32_t speed,
                              uint32_t flags) override;
  /* 2 */ int WriteMemory(uint32_t port, uint64_t address, const void* buffer, uint32_t length,
                          uint32_t flag) override REQUIRES_SHARED(entryLock_);
  /* 4 */ uint32_t GetCameraCount() override REQUIRES_SHARED(entryLock_);
  // Stops the monitoring thread, leaves the board list, deletes cameras and controller.
  /* 5 */ virtual ~VGCBoardInterface();
  // Registered cameras whose physical link is up (dummy cameras included).
  /* 6 */ virtual uint32_t GetConnectedCameraCount() REQUIRES_SHARED(entryLock_);
  /* 7 */ virtual int WriteRegisterEx(uint32_t port, uint64_t address, uint32_t value,
                                      uint8_t ackMode, uint8_t swap) REQUIRES_SHARED(entryLock_);

  // --- the board's entry lock -----------------------------------------------------------------
  // Whatever frees or makes the board's cameras holds it exclusively (a port scan, loading a
  // board configuration); every other call of the C interface that acts on the board without a
  // camera handle holds it shared for its whole run, so it runs wholly before or wholly after a
  // scan. A waiting scan goes next, after the calls already inside. Re-entrant per thread: an
  // export that calls other exports takes it once (WriterPreferringLock).
  WriterPreferringLock& EntryLock() RETURN_CAPABILITY(entryLock_) { return entryLock_; }
  // The board's controller operations as the C interface's board-level calls reach them: only
  // with the entry lock held, which the compiler checks.
  VGCInterface& Controls() REQUIRES_SHARED(entryLock_) { return *this; }
  // The board's controller, null before CreateController.
  FirmwareControllerBase* GetController() REQUIRES_SHARED(entryLock_) {
    return VGCInterface::GetController();
  }

  // --- port scan ------------------------------------------------------------------------------
  // Deletes the board's cameras, runs the controller's discovery and registers one camera per
  // camera found plus a dummy camera per free camera operator that has a physical port. The
  // discovery's result (0 or -1206), its other failures unchanged, -1998 without discovery
  // information. A failure after the discovery gave some camera an operator (another camera
  // failed) still registers the cameras. Holds the entry lock exclusively: scans of the board
  // run one at a time, a scan started meanwhile waits for the running one and then scans on its
  // own. Holds the link work of every port of the board too (CameraLinkWork), and hands the
  // discovery a time-out of at most CameraLinkWork::ScanLinkWaitLimitMs() (a longer one is cut,
  // with a record).
  int ScanPorts(uint32_t portMask, uint32_t timeout, uint32_t speed, uint32_t flags);
  // Pairs the links of camera masterId with a free FK master of the applet. 0; -1210 when the
  // camera has no ports; -1998 when no FK master fits or pairing failed.
  int AllocateCameraOperators(DiscoveryInfo* info, uint32_t masterId);
  // Orders the cameras by master port.
  void SortCamerasByPort() REQUIRES(entryLock_);

  // --- camera slots ---------------------------------------------------------------------------
  // The camera pointers handed out here stay valid while the caller holds the entry lock, and
  // after it until the next port scan, RemoveCamera or the board's release.
  // Stores the camera (owned from then on) in slot, or in the first free slot for a negative
  // slot. 0; -1201 for slot >= 4; -2500 when the slot is taken or no slot is free, and then the
  // caller keeps the camera.
  int AddCamera(VGCCameraInterface* camera, int slot) REQUIRES_SHARED(entryLock_);
  // Deletes the camera in slot. 0; -1201 for slot >= 4.
  int RemoveCamera(uint32_t slot) REQUIRES(entryLock_);
  void DeleteAllCameras() REQUIRES(entryLock_);
  // The camera holding port (FindCameraByFgPort), else the camera made here for port that is
  // not configured yet (no port, master id or link), else a new camera for port in the first
  // free slot (*created set), all in one hold of the camera lock: callers asking at once get
  // one camera. 0; -2500 when no slot is free (nothing is made).
  int FindOrAddCamera(uint32_t port, VGCCameraInterface** camera, bool* created)
      REQUIRES_SHARED(entryLock_);
  // A camera of this board for port, registered nowhere: it reaches the controller through the
  // board's controller part.
  std::unique_ptr<VGCCameraInterface> MakeCamera(uint32_t port);
  // Cameras by the slot they are to take; an empty entry leaves its slot free.
  using CameraSet = std::array<std::unique_ptr<VGCCameraInterface>, kCameraSlots>;
  // Puts cameras (made by MakeCamera, owned from then on) in place of the board's cameras, and
  // the content of layout in place of record's (the controller's discovery record), in one
  // step under the camera lock: no other thread sees half of it. Throws std::bad_alloc before
  // the step, with nothing changed; the step itself allocates nothing and cannot fail. The
  // board's cameras are deleted (one handed to a running event callback once it returns), and
  // layout holds the record's old content.
  void ReplaceCameras(CameraSet& cameras, DiscoveryInfo& record, DiscoveryInfo& layout)
      REQUIRES(entryLock_);
  // The camera in slot.
  VGCCameraInterface* GetCamera(uint32_t slot) const REQUIRES_SHARED(entryLock_);
  VGCCameraInterface* FindCameraByMasterId(uint32_t masterId) const REQUIRES_SHARED(entryLock_);
  bool HasCameraWithMasterId(uint32_t masterId) const REQUIRES_SHARED(entryLock_);
  VGCCameraInterface* FindCameraByFgPort(uint32_t port) const REQUIRES_SHARED(entryLock_);
  // True when the camera holding port (FindCameraByFgPort), or the one in slot, is no dummy
  // and its physical link is up.
  bool IsCameraAvailableAtPort(uint32_t port) const REQUIRES_SHARED(entryLock_);
  bool IsCameraAvailableInSlot(uint32_t slot) const REQUIRES_SHARED(entryLock_);

  // --- peer queries over the board list -------------------------------------------------------
  // The live boards of the process, in creation order.
  static std::vector<VGCBoardInterface*> ListBoards();
  // Controllers of all Camera Link HS boards whose discovery information knows masterId (this
  // board included, list order). Each holds its board: a release of that board waits until the
  // last copy of the pointer is gone. 0; -1998 when this board is not a Camera Link HS board.
  int CollectPeerControllers(uint32_t masterId, std::vector<HeldController>& out);
  // Links assigned to masterId: summed over all Camera Link HS boards for a Camera Link HS
  // board, each board index once (several handles of one board are one board, whose links each
  // knows alike), else this board's count (-1 when unknown); -1998 without discovery information.
  int CountLinksOfMaster(uint32_t masterId);

  // --- low-level link profile (CoaXPress boards) ----------------------------------------------
  // The text of the board's low-level link profile: the port mapping, the camera link that the
  // applet expects on each of its ports 0 to 3 and the downlink bit rate of each physical port 0
  // to 3 (saved by SaveLowLevelLinkProfile, without the board's lock). 0; -1001 without a link
  // controller; -2000 for a board that is not CoaXPress.
  int LowLevelLinkProfileText(const char* fileName, std::string& text) REQUIRES_SHARED(entryLock_);
  // Routes each camera link the applet expects now to the physical port that carried it when the
  // profile `read` (ReadLowLevelLinkProfile, read without the board's lock) was stored, with that
  // port's bit rate; the control cores are held in reset meanwhile and always released. 0; -1001;
  // -2000; -1006 file not read; -1991 incomplete profile, or one whose links the board cannot
  // take (a port outside 0 to 3, a bit rate it does not run); -1206 a camera link in use is not
  // in the profile; -1998 the controller refused a step. Nothing is applied unless the whole file
  // was read and matched. `refusal`, when given, says why for every answer but 0.
  int RestoreLowLevelLinkProfile(const LowLevelLinkProfileFile& read, std::string* refusal)
      REQUIRES_SHARED(entryLock_);

  // --- events ---------------------------------------------------------------------------------
  // Stores callback and user data; a null callback unregisters. A callback of this board that is
  // running completes with the registration it started with; the next event goes to the new
  // one. Called from a thread that runs no event callback it first waits for the delivery lock,
  // so that the earlier registration is out of use when it returns. Called from inside an event
  // callback (of this board or another) it does not wait, so that two boards' callbacks may
  // register on each other's board at once; the earlier registration is then out of use once the
  // callback of this board that is running, if any, has returned (at once when that callback is
  // the caller), which the next callback to start, a later registration from a thread that runs
  // no callback, or the board's release shows. 0.
  int RegisterEventCallback(VgcEventCallback callback, void* userData)
      EXCLUDES(entryLock_, cameraLock_);
  // Calls the registered callback with the board's delivery lock held: one callback at a time,
  // in the order of the events. The callback may call back into the library, so no other lock of
  // the board is held. Its result; -1016 without a callback; -1999 when it throws.
  int FireBoardEvent(const VgcBoardEvent* event, VGCCameraInterface* camera)
      EXCLUDES(entryLock_, cameraLock_);

  // One synchronisation pass of the monitoring thread over the four camera slots: a watched
  // camera that lost its link is unwatched and reported once (event 100); a camera whose check
  // fails (throws) is left to the next pass, so that the thread lives on. Returns at once
  // without touching the board once *stop is set, which the board's destructor does when a
  // callback frees the board.
  void RunSyncMonitorPass(const std::atomic<bool>* stop = nullptr) EXCLUDES(cameraLock_);

 private:
  friend class VgcBoardMonitoringThread;

  // The board's release: its cameras, also those kept for an event callback. (The compiler's
  // lock check does not look into constructors and destructors.)
  void DeleteCamerasOnRelease();
  int AddCameraLocked(VGCCameraInterface* camera, int slot) REQUIRES(cameraLock_);
  VGCCameraInterface* FindCameraByFgPortLocked(uint32_t port) const REQUIRES(cameraLock_);
  // The camera in slot when its watched link has lost synchronisation, unwatched now; null when
  // it has not, or when the check failed (the next pass asks again). Never throws: it runs on
  // the monitoring thread.
  VGCCameraInterface* UnwatchLostCamera(uint32_t slot) REQUIRES(cameraLock_);
  // Deletes the camera now, or after the running event callback when it is handed to it.
  void DeleteCameraLocked(VGCCameraInterface* camera) REQUIRES(cameraLock_);
  // Registers a camera that a scan made (owned from then on); one the board cannot take stays
  // with the caller, which frees it.
  void RegisterScannedCamera(std::unique_ptr<VGCCameraInterface>& camera)
      REQUIRES(entryLock_, cameraLock_);

  Logger* const boardLogger_;
  WriterPreferringLock entryLock_ ACQUIRED_AFTER(events_->delivery);
  // Holders of this board's controller on other boards' behalf (CollectPeerControllers).
  UseCount peerUses_;
  // The camera slots: every change and every look-up, also by the monitoring thread, holds it.
  mutable RecursiveLock cameraLock_ ACQUIRED_AFTER(events_->delivery);
  VGCCameraInterface* cameras_[kCameraSlots] GUARDED_BY(cameraLock_) = {};
  uint32_t cameraCount_ GUARDED_BY(cameraLock_) = 0;
  // Made and started by the constructor, stopped and deleted by the destructor.
  VgcBoardMonitoringThread* monitor_ = nullptr;
  // The application's event callback; shared with a running callback, which may free the board.
  struct EventRegistration {
    // Held while a callback runs; a registration from a thread that runs no callback waits for
    // it. The board's outermost lock: the callback calls back into the library.
    RecursiveLock delivery ACQUIRED_BEFORE(lock);
    // A leaf, never held while calling out: a registration from inside a callback takes only it.
    Mutex lock;
    VgcEventCallback callback GUARDED_BY(lock) = nullptr;
    void* userData GUARDED_BY(lock) = nullptr;

    void Set(VgcEventCallback newCallback, void* newUserData) {
      MutexGuard guard(lock);
      callback = newCallback;
      userData = newUserData;
    }
  };
  const std::shared_ptr<EventRegistration> events_ = std::make_shared<EventRegistration>();
  // Camera handed to the event callback, and cameras deleted meanwhile (under the camera lock).
  VGCCameraInterface* cameraInCallback_ GUARDED_BY(cameraLock_) = nullptr;
  std::vector<VGCCameraInterface*> retiredCameras_ GUARDED_BY(cameraLock_);
};

}  // namespace vexa::genicam
