#include "model/VGCBoardInterface.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "DiscoveryInfo.h"
#include "StatusCodes.h"
#include "formats/LowLevelLinkProfile.h"
#include "model/ModelLog.h"
#include "model/VGCCameraInterface.h"
#include "model/VgcBoardMonitoringThread.h"

namespace vexa::genicam {

namespace {

// The process-wide list of live boards in creation order. Its lock lives for the whole
// process, so a board created while the last one is destroyed never meets a deleted lock.
struct BoardList {
  RecursiveLock lock;
  std::vector<VGCBoardInterface*> boards GUARDED_BY(lock);
};

BoardList& Boards() {
  static BoardList* list = new BoardList();
  return *list;
}

// Once: a board whose controller a test attaches again stays listed once.
void EnterBoardList(VGCBoardInterface* board) {
  BoardList& list = Boards();
  RecursiveLockGuard guard(list.lock);
  if (std::find(list.boards.begin(), list.boards.end(), board) == list.boards.end()) {
    list.boards.push_back(board);
  }
}

void LeaveBoardList(VGCBoardInterface* board) {
  BoardList& list = Boards();
  RecursiveLockGuard guard(list.lock);
  list.boards.erase(std::remove(list.boards.begin(), list.boards.end(), board), list.boards.end());
}

// Marks the calling thread as running an application's event callback (of any board) while it
// lives.
class EventCallbackScope {
 public:
  EventCallbackScope() { ++depth_; }
  ~EventCallbackScope() { --depth_; }
  EventCallbackScope(const EventCallbackScope&) = delete;
  EventCallbackScope& operator=(const EventCallbackScope&) = delete;

  static bool IsInside() { return depth_ > 0; }

 private:
  static thread_local uint32_t depth_;
};

thread_local uint32_t EventCallbackScope::depth_ = 0;

// A camera that is no dummy and whose physical link is up.
bool IsAvailable(const VGCCameraInterface* camera) {
  return camera != nullptr && !camera->IsDummy() && camera->IsLinkConnected();
}

// A registered camera whose physical link is up (dummy cameras included).
bool IsLinkUp(const VGCCameraInterface* camera) {
  return camera != nullptr && camera->IsLinkConnected();
}

// A camera as Vgc_getCamera makes it for port and leaves it until it is configured: no link
// holds a camera port, no master id, no physical link, no dummy. Cameras of a scan are never
// taken for one.
bool IsMadeForPort(const VGCCameraInterface& camera, uint32_t port) {
  if (camera.GetPortIndex() != static_cast<int32_t>(port) || camera.GetMasterId() != 0 ||
      camera.IsLinkConnected() || camera.IsDummy()) {
    return false;
  }
  for (uint32_t link = 0; link < VGCCameraInterface::kLinkSlots; ++link) {
    uint32_t fgPort = 0;
    if (camera.GetLinkFgPort(link, &fgPort) == status::kOk && fgPort != 0xFFFFFFFF) return false;
  }
  return true;
}

}  // namespace

// --- lifetime --------------------------------------------------------------------------------

VGCBoardInterface::VGCBoardInterface()
    : boardLogger_(GetNamedLogger("vexa.genicam.VGCBoardInterface")) {
  auto monitor = std::make_unique<VgcBoardMonitoringThread>(this);
  monitor_ = monitor.release();
  monitor_->Start();
}

// Other boards read the controller, interface kind and board class of a listed board under the
// list lock (CollectPeerControllers, CountLinksOfMaster): the board enters the list only once
// they are all set, and the lock publishes them.
int VGCBoardInterface::CreateController(Fg_Struct* boardRecord, uint8_t flag, uint32_t portMask) {
  const int status = VGCInterface::CreateController(boardRecord, flag, portMask);
  if (status == status::kOk) EnterBoardList(this);
  return status;
}

void VGCBoardInterface::AttachController(FirmwareControllerBase* controller, uint32_t kind) {
  VGCInterface::AttachController(controller, kind);
  if (controller != nullptr) EnterBoardList(this);
}

VGCBoardInterface::~VGCBoardInterface() {
  monitor_->Stop();
  if (monitor_->IsCurrentThread()) {
    // Freed from its own event callback: the monitoring thread cannot wait for itself. It
    // sees the stop request when the callback returns and touches the board no more; another
    // thread waits for it and deletes its object.
    VgcBoardMonitoringThread* orphan = monitor_;
    try {
      std::thread([orphan] { delete orphan; }).detach();
    } catch (...) {
      // No thread to be had: the thread's object stays behind (the thread ends all the same),
      // and the release goes on.
    }
  } else {
    delete monitor_;
  }
  monitor_ = nullptr;
  LeaveBoardList(this);
  // Out of the list, the board is handed out to no other board any more; those that hold its
  // controller are waited for.
  peerUses_.WaitUntilUnused();
  DeleteCamerasOnRelease();
}

// Calls still inside (a misuse: the handle dies here) are waited for.
void VGCBoardInterface::DeleteCamerasOnRelease() {
  ExclusiveHold entry(entryLock_);
  DeleteAllCameras();
  RecursiveLockGuard guard(cameraLock_);
  for (VGCCameraInterface* camera : retiredCameras_) delete camera;
  retiredCameras_.clear();
}

Logger* VGCBoardInterface::GetLogger() {
  return boardLogger_;
}

int VGCBoardInterface::DiscoverCameras(uint32_t portMask, uint32_t timeout, uint32_t speed,
                                       uint32_t flags) {
  return ScanPorts(portMask, timeout, speed, flags);
}

int VGCBoardInterface::WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                   uint32_t length, uint32_t flag) {
  return VGCInterface::WriteMemory(port, address, buffer, length, flag);
}

int VGCBoardInterface::WriteRegisterEx(uint32_t port, uint64_t address, uint32_t value,
                                       uint8_t ackMode, uint8_t swap) {
  return VGCInterface::WriteRegister(port, address, value, ackMode, swap);
}

// --- camera slots ----------------------------------------------------------------------------

std::unique_ptr<VGCCameraInterface> VGCBoardInterface::MakeCamera(uint32_t port) {
  return std::make_unique<VGCCameraInterface>(static_cast<VGCInterface*>(this), port);
}

uint32_t VGCBoardInterface::GetCameraCount() {
  RecursiveLockGuard guard(cameraLock_);
  return cameraCount_;
}

int VGCBoardInterface::AddCamera(VGCCameraInterface* camera, int slot) {
  RecursiveLockGuard guard(cameraLock_);
  return AddCameraLocked(camera, slot);
}

int VGCBoardInterface::AddCameraLocked(VGCCameraInterface* camera, int slot) {
  if (slot >= static_cast<int>(kCameraSlots)) return status::kInvalidLinkIndex;
  uint32_t target = kCameraSlots;
  if (slot >= 0) {
    target = static_cast<uint32_t>(slot);
  } else {
    // The first free slot: after a RemoveCamera the slot at the count may be taken.
    for (uint32_t index = 0; index < kCameraSlots && target == kCameraSlots; ++index) {
      if (cameras_[index] == nullptr) target = index;
    }
  }
  if (target == kCameraSlots || cameras_[target] != nullptr) return status::kNoFreeCameraSlot;
  cameras_[target] = camera;
  ++cameraCount_;
  return status::kOk;
}

int VGCBoardInterface::RemoveCamera(uint32_t slot) {
  if (slot >= kCameraSlots) return status::kInvalidLinkIndex;
  RecursiveLockGuard guard(cameraLock_);
  if (VGCCameraInterface* camera = std::exchange(cameras_[slot], nullptr)) {
    DeleteCameraLocked(camera);
    --cameraCount_;
  }
  return status::kOk;
}

void VGCBoardInterface::DeleteAllCameras() {
  RecursiveLockGuard guard(cameraLock_);
  for (VGCCameraInterface*& slot : cameras_) {
    if (VGCCameraInterface* camera = std::exchange(slot, nullptr)) DeleteCameraLocked(camera);
  }
  cameraCount_ = 0;
}

void VGCBoardInterface::DeleteCameraLocked(VGCCameraInterface* camera) {
  if (camera == cameraInCallback_) {
    retiredCameras_.push_back(camera);
  } else {
    delete camera;
  }
}

void VGCBoardInterface::ReplaceCameras(CameraSet& cameras, DiscoveryInfo& record,
                                       DiscoveryInfo& layout) {
  RecursiveLockGuard guard(cameraLock_);
  // Room for every camera deleted below to wait for a running event callback: the one step
  // that can fail comes before anything changes.
  retiredCameras_.reserve(retiredCameras_.size() + kCameraSlots);
  uint32_t count = 0;
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    if (VGCCameraInterface* old = std::exchange(cameras_[slot], cameras[slot].release())) {
      DeleteCameraLocked(old);
    }
    if (cameras_[slot] != nullptr) ++count;
  }
  cameraCount_ = count;
  record.Swap(layout);
}

int VGCBoardInterface::FindOrAddCamera(uint32_t port, VGCCameraInterface** camera, bool* created) {
  *created = false;
  RecursiveLockGuard guard(cameraLock_);
  if (VGCCameraInterface* found = FindCameraByFgPortLocked(port)) {
    *camera = found;
    return status::kOk;
  }
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    VGCCameraInterface* made = cameras_[slot];
    if (made != nullptr && IsMadeForPort(*made, port)) {
      *camera = made;
      return status::kOk;
    }
  }
  auto made = MakeCamera(port);
  const int status = AddCameraLocked(made.get(), -1);
  if (status != status::kOk) return status;
  *camera = made.release();
  *created = true;
  return status::kOk;
}

VGCCameraInterface* VGCBoardInterface::GetCamera(uint32_t slot) const {
  if (slot >= kCameraSlots) return nullptr;
  RecursiveLockGuard guard(cameraLock_);
  return cameras_[slot];
}

VGCCameraInterface* VGCBoardInterface::FindCameraByMasterId(uint32_t masterId) const {
  RecursiveLockGuard guard(cameraLock_);
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    VGCCameraInterface* camera = cameras_[slot];
    if (camera != nullptr && camera->GetMasterId() == masterId) return camera;
  }
  return nullptr;
}

bool VGCBoardInterface::HasCameraWithMasterId(uint32_t masterId) const {
  return FindCameraByMasterId(masterId) != nullptr;
}

VGCCameraInterface* VGCBoardInterface::FindCameraByFgPort(uint32_t port) const {
  RecursiveLockGuard guard(cameraLock_);
  return FindCameraByFgPortLocked(port);
}

VGCCameraInterface* VGCBoardInterface::FindCameraByFgPortLocked(uint32_t port) const {
  if (port >= kCameraSlots) return nullptr;
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    VGCCameraInterface* camera = cameras_[slot];
    if (camera == nullptr) continue;
    for (uint32_t link = 0; link < VGCCameraInterface::kLinkSlots; ++link) {
      uint32_t fgPort = 0;
      if (camera->GetLinkFgPort(link, &fgPort) == status::kOk && fgPort == port) return camera;
    }
  }
  return nullptr;
}

bool VGCBoardInterface::IsCameraAvailableAtPort(uint32_t port) const {
  RecursiveLockGuard guard(cameraLock_);
  return IsAvailable(FindCameraByFgPortLocked(port));
}

bool VGCBoardInterface::IsCameraAvailableInSlot(uint32_t slot) const {
  if (slot >= kCameraSlots) return false;
  RecursiveLockGuard guard(cameraLock_);
  return IsAvailable(cameras_[slot]);
}

uint32_t VGCBoardInterface::GetConnectedCameraCount() {
  // All four slots: a removed camera leaves a hole that later cameras do not fill.
  RecursiveLockGuard guard(cameraLock_);
  uint32_t connected = 0;
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    if (IsLinkUp(cameras_[slot])) ++connected;
  }
  return connected;
}

void VGCBoardInterface::SortCamerasByPort() {
  RecursiveLockGuard guard(cameraLock_);
  if (cameraCount_ < 2) return;
  for (uint32_t i = 0; i < kCameraSlots; ++i) {
    for (uint32_t j = i + 1; j < kCameraSlots; ++j) {
      VGCCameraInterface* atI = cameras_[i];
      VGCCameraInterface* atJ = cameras_[j];
      if (atJ == nullptr) continue;
      // Occupied slots first, then ascending master port (unsigned).
      if (atI == nullptr || static_cast<uint32_t>(atJ->GetMasterPort()) <
                                static_cast<uint32_t>(atI->GetMasterPort())) {
        std::swap(cameras_[i], cameras_[j]);
      }
    }
  }
}

// --- peer queries ----------------------------------------------------------------------------

std::vector<VGCBoardInterface*> VGCBoardInterface::ListBoards() {
  BoardList& list = Boards();
  RecursiveLockGuard guard(list.lock);
  return list.boards;
}

// A board in the list is alive; from the moment its use is counted, its release waits for the
// pointer's last copy, whose deleter gives the use back.
int VGCBoardInterface::CollectPeerControllers(uint32_t masterId, std::vector<HeldController>& out) {
  if (GetInterfaceKind() != kInterfaceClhs) return status::kInternal;
  BoardList& list = Boards();
  RecursiveLockGuard guard(list.lock);
  out.clear();
  out.reserve(list.boards.size());  // no allocation between a use counted and its holder made
  for (VGCBoardInterface* board : list.boards) {
    FirmwareControllerBase* controller = board->VGCInterface::GetController();
    if (board->GetInterfaceKind() != kInterfaceClhs || controller == nullptr) continue;
    DiscoveryInfo* info = controller->GetDiscoveryInfo(false);
    if (info == nullptr || info->GetAssignedLinkCount(masterId) == -1) continue;
    UseCount* uses = &board->peerUses_;
    uses->Acquire();
    out.emplace_back(controller, [uses](FirmwareControllerBase*) { uses->Release(); });
  }
  return status::kOk;
}

int VGCBoardInterface::CountLinksOfMaster(uint32_t masterId) {
  BoardList& list = Boards();
  RecursiveLockGuard guard(list.lock);
  if (GetInterfaceKind() == kInterfaceClhs) {
    int total = 0;
    // This board's own record counts for its index, whatever its other handles' say. A board is
    // known by its index through its HAL device; one without (a controller of its own) is a board
    // of its own.
    std::vector<VGCBoardInterface*> boards = {this};
    boards.insert(boards.end(), list.boards.begin(), list.boards.end());
    std::set<const void*> seen;
    std::set<uint32_t> counted;
    for (VGCBoardInterface* board : boards) {
      if (board->GetInterfaceKind() != kInterfaceClhs || !seen.insert(board).second) continue;
      DiscoveryInfo* info = board->VGCInterface::GetDiscoveryInfo(false);
      const FirmwareControllerBase* controller = board->VGCInterface::GetController();
      if (info == nullptr || controller == nullptr ||
          (controller->GetHalDevice() != nullptr &&
           !counted.insert(controller->GetBoardIndex()).second)) {
        continue;
      }
      const int links = info->GetAssignedLinkCount(masterId);
      if (links != -1) total += links;
    }
    return total;
  }
  DiscoveryInfo* info = GetDiscoveryInfo(false);
  return info == nullptr ? status::kInternal : info->GetAssignedLinkCount(masterId);
}

// --- low-level link profile ------------------------------------------------------------------

int VGCBoardInterface::LowLevelLinkProfileText(const char* fileName, std::string& text) {
  return vexa::genicam::LowLevelLinkProfileText(Controls(), fileName, text);
}

int VGCBoardInterface::RestoreLowLevelLinkProfile(const LowLevelLinkProfileFile& read,
                                                  std::string* refusal) {
  return vexa::genicam::ApplyLowLevelLinkProfile(Controls(), read, refusal);
}

// --- events ----------------------------------------------------------------------------------

int VGCBoardInterface::RegisterEventCallback(VgcEventCallback callback, void* userData) {
  // A callback that waited here for another board's running callback could wait for ever: that
  // callback may be registering on this board meanwhile.
  if (EventCallbackScope::IsInside()) {
    events_->Set(callback, userData);
    return status::kOk;
  }
  RecursiveLockGuard delivery(events_->delivery);
  events_->Set(callback, userData);
  return status::kOk;
}

int VGCBoardInterface::FireBoardEvent(const VgcBoardEvent* event, VGCCameraInterface* camera) {
  // The callback may free this board: the registration it runs under outlives the board.
  const std::shared_ptr<EventRegistration> events = events_;
  RecursiveLockGuard delivery(events->delivery);
  VgcEventCallback callback = nullptr;
  void* userData = nullptr;
  {
    MutexGuard guard(events->lock);
    callback = events->callback;
    userData = events->userData;
  }
  if (callback == nullptr) return status::kNoEventHandler;
  const EventCallbackScope inside;
  try {
    return callback(this, camera, event, userData);
  } catch (...) {
    return status::kException;
  }
}

VGCCameraInterface* VGCBoardInterface::UnwatchLostCamera(uint32_t slot) {
  try {
    VGCCameraInterface* camera = cameras_[slot];
    if (camera == nullptr || camera->IsLinkSynchronized(false)) return nullptr;
    camera->DisableSyncMonitor();
    return camera;
  } catch (...) {
    // The controller's check failed (out of memory, say); the next pass asks again, and a lost
    // link is still reported once.
    try {
      Log(boardLogger_, 5, [&] {
        return "Exception while checking the link of the camera in slot " + std::to_string(slot);
      });
    } catch (...) {
      // A record without memory is left out.
    }
    return nullptr;
  }
}

void VGCBoardInterface::RunSyncMonitorPass(const std::atomic<bool>* stop) {
  for (uint32_t slot = 0; slot < kCameraSlots; ++slot) {
    if (stop != nullptr && stop->load()) return;
    VGCCameraInterface* camera = nullptr;
    {
      RecursiveLockGuard guard(cameraLock_);
      camera = UnwatchLostCamera(slot);
      if (camera == nullptr) continue;
      // Kept alive through the callback: a scan meanwhile retires it instead of deleting it.
      cameraInCallback_ = camera;
    }
    const VgcBoardEvent event{kBoardEventLinkLost, slot, 0};
    FireBoardEvent(&event, camera);
    if (stop != nullptr && stop->load()) return;  // the callback freed the board
    RecursiveLockGuard guard(cameraLock_);
    cameraInCallback_ = nullptr;
    for (VGCCameraInterface* retired : retiredCameras_) delete retired;
    retiredCameras_.clear();
  }
}

}  // namespace vexa::genicam
