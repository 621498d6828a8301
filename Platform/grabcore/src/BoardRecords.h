// The frame-grabber library's records: board records (Fg_Init and its kin), each with its
// board context, and the inner grabber handles that applets make for a board
// (Fg_InitHandleSlaveAware, Fg_InitHandle).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "OperatorTable.h"
#include "OwnParameters.h"
#include "outside/AppletExports.h"
#include "outside/BoardContext.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::grabcore {

// The exports of a loaded applet library, bound by name (null where the applet lacks one).
struct AppletLibrary {
#define VEXA_GRABCORE_APPLET_SLOT(result, name, parameters, arguments) \
  result(*name) parameters = nullptr;
  VEXA_APPLET_EXPORTS(VEXA_GRABCORE_APPLET_SLOT)
#undef VEXA_GRABCORE_APPLET_SLOT
};

enum class RecordRole { kBoard, kInnerHandle };

}  // namespace vexa::grabcore

// A record. The camera-control library reads the HAL device handle at byte offset 408 and the
// design handle at offset 416; everything after them is the library's own.
struct Fg_Struct {
  unsigned char reserved[408] = {};
  VHalDevice* device = nullptr;
  KelDesign* design = nullptr;
  // The applet object of a board opened with an applet; its address is the grabber handle
  // the applet's exports take.
  AppletObject* applet = nullptr;
  vexa::grabcore::RecordRole role = vexa::grabcore::RecordRole::kBoard;
  uint32_t boardIndex = 0;
  std::atomic<int32_t> lastError{0};

  // Board records: the design the board was opened with (the design handle word shows an
  // applet's image while the applet's inner handle lives), the board context and the applet.
  KelDesign* boardDesign = nullptr;
  vexa::outside::BoardContextLayout context{};
  const vexa::grabcore::AppletLibrary* appletLibrary = nullptr;

  // Inner handles: the board record and the operators of the image's design.
  Fg_Struct* owner = nullptr;
  std::unique_ptr<vexa::grabcore::OperatorTable> operators;
  std::unique_ptr<vexa::grabcore::OwnParameters> own;

  // Kept by Records under its lock: the calls that hold the record now, and whether a free has
  // begun to close it (no call takes a new hold then).
  uint32_t holds = 0;
  bool closing = false;
};
static_assert(offsetof(Fg_Struct, device) == 408, "device handle at offset 408");
static_assert(offsetof(Fg_Struct, design) == 416, "design handle at offset 416");

namespace vexa::grabcore {

// Open records, so that a record that is not open is refused instead of followed, and a record
// in use by a call is never freed under it.
class Records {
 public:
  static Records& Instance();

  // A call's hold on an open record: while it lives the record stays open and its memory valid
  // (Fg_FreeGrabber of the record waits for it). An empty hold stands for a record that is not
  // open, or that a free has begun to close.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
    Hold& operator=(Hold&&) = delete;
    ~Hold();
    Fg_Struct* get() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

   private:
    friend class Records;
    explicit Hold(Fg_Struct* record) : record_(record) {}
    Fg_Struct* record_ = nullptr;
  };

  void Add(Fg_Struct* record);
  // Removes a record that no call can hold yet (one whose opening failed).
  bool Remove(Fg_Struct* record);
  // A hold on the record when it is open (in any role) and not being closed.
  Hold Enter(const Fg_Struct* record);
  // Holds on the open inner handles made for that board.
  std::vector<Hold> EnterInnerHandlesOf(const Fg_Struct* board);
  // A hold on the board an inner handle was made for, while both are open.
  Hold EnterOwner(const Fg_Struct* inner);
  // Begins the free of an open record of that role: from now on no call takes a new hold on it.
  // False for a record that is not open in that role, or that another free closes already.
  bool BeginClose(const Fg_Struct* record, RecordRole role);
  // After BeginClose: waits until every hold on the record has ended, then removes it; an inner
  // handle's board shows the board's own design again.
  void EndClose(Fg_Struct* record);
  // The newest open inner handle made for that board, else null.
  Fg_Struct* InnerHandleOf(const Fg_Struct* board);
  // The open board record whose board context this is, else null.
  Fg_Struct* BoardOfContext(const void* context);
  // The record when it is open in that role, else null (test controls; a call holds it instead).
  Fg_Struct* Find(const Fg_Struct* record, RecordRole role);
  // Forgets the board of the inner handles made for it.
  void DetachInnerHandles(const Fg_Struct* board);

 private:
  void Release(Fg_Struct* record);

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_set<Fg_Struct*> records_;
};

// Opens the board and the design it runs, with its board context; null with the global last
// error set on failure.
Fg_Struct* OpenBoard(uint32_t boardIndex);
// Releases a board record's design and device and the record.
void CloseBoard(Fg_Struct* record);

// The global last error (Fg_getLastErrorNumber(NULL), getLastErrorNumber).
std::atomic<int32_t>& LastGlobalError();

}  // namespace vexa::grabcore
