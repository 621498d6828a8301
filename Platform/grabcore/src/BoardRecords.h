// The frame-grabber library's records: board records (Fg_Init and its kin), each with its
// board context, and the inner grabber handles that applets make for a board
// (Fg_InitHandleSlaveAware, Fg_InitHandle).
#pragma once

#include <atomic>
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
};
static_assert(offsetof(Fg_Struct, device) == 408, "device handle at offset 408");
static_assert(offsetof(Fg_Struct, design) == 416, "design handle at offset 416");

namespace vexa::grabcore {

// Open records, so that a record that is not open is refused instead of followed.
class Records {
 public:
  static Records& Instance();

  void Add(Fg_Struct* record);
  bool Remove(Fg_Struct* record);
  // Removes an open inner handle; while its board is open, the board's design handle shows the
  // board's own design again. False for a handle that is not open.
  bool RemoveInnerHandle(Fg_Struct* inner);
  // The record when it is open in that role, else null.
  Fg_Struct* Find(const Fg_Struct* record, RecordRole role);
  // The newest open inner handle made for that board, else null.
  Fg_Struct* InnerHandleOf(const Fg_Struct* board);
  // The open board record whose board context this is, else null.
  Fg_Struct* BoardOfContext(const void* context);
  // Forgets the board of the inner handles made for it.
  void DetachInnerHandles(const Fg_Struct* board);

 private:
  std::mutex mutex_;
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
