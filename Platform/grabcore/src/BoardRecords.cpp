/*
 * Keeps the process's registry of open board records and inner handles, and opens and closes board
 * records. A call with a record first takes a Hold through Enter or one of its siblings, which
 * counts the call on the record. A close goes through BeginClose, after which new Enters fail,
 * then EndClose, which waits until that count is back to zero and drops the record from the
 * registry. A board record's context hands applets register and board-info services whose context
 * word is the record itself. This lets the services reach the HAL device and the design the record
 * runs now. The registry and the hold counts share one mutex.
 */
#include "BoardRecords.h"

#include "grabcore.h"

#include "StandInImports.h"

namespace vexa::grabcore {
namespace {

// The board context's services. The context word is the board record.

// A design register of the design the record runs, through the HAL.
int32_t WriteRegister(void* context, uint32_t index, uint64_t value) {
  // The index is checked against record->design, the design the board runs now, which may be an
  // inner handle's rather than boardDesign; an index that design lacks never reaches the HAL.
  auto* record = static_cast<Fg_Struct*>(context);
  if (KelGetRegisterBitRange(record->design, static_cast<int32_t>(index)) < 0) {
    return FG_SIM_UNKNOWN_REGISTER;
  }
  return VHalRegisterWrite(record->device, index, value);
}

int32_t ReadRegister(void* context, uint32_t index, uint64_t* value) {
  auto* record = static_cast<Fg_Struct*>(context);
  if (KelGetRegisterBitRange(record->design, static_cast<int32_t>(index)) < 0) {
    return FG_SIM_UNKNOWN_REGISTER;
  }
  return VHalRegisterRead(record->device, index, value);
}

int32_t BoardInfoInt(void* context, const char* key) {
  return static_cast<int32_t>(VHalGetBoardInfoInt(static_cast<Fg_Struct*>(context)->device, key));
}

void FillBoardContext(Fg_Struct* record) {
  using namespace vexa::outside;
  BoardContextLayout& context = record->context;
  // The services receive this word back, which is how they find the record; because the context
  // lives inside the record, BoardOfContext can match a context by its address.
  context.context = record;
  BoardContextSlot(context, kBoardContextRegisterWriteSlot) =
      reinterpret_cast<void*>(static_cast<BoardContextRegisterWrite>(&WriteRegister));
  BoardContextSlot(context, kBoardContextRegisterReadSlot) =
      reinterpret_cast<void*>(static_cast<BoardContextRegisterRead>(&ReadRegister));
  BoardContextSlot(context, kBoardContextBoardInfoIntSlot) =
      reinterpret_cast<void*>(static_cast<BoardContextBoardInfoInt>(&BoardInfoInt));
  context.boardIndex = static_cast<int32_t>(record->boardIndex);
  context.driverIndex = static_cast<int32_t>(record->boardIndex);
}

}  // namespace

Records& Records::Instance() {
  static Records records;
  return records;
}

// An empty Hold holds no record and releases nothing, so the failing Enter variants can hand one
// back.
Records::Hold::~Hold() {
  if (record_ != nullptr) Records::Instance().Release(record_);
}

void Records::Add(Fg_Struct* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.insert(record);
}

bool Records::Remove(Fg_Struct* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.erase(record) != 0;
}

Records::Hold Records::Enter(const Fg_Struct* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = records_.find(const_cast<Fg_Struct*>(record));
  // A record in its close counts as absent: the caller gets an empty Hold, just as for a record
  // that was never added.
  if (found == records_.end() || (*found)->closing) return Hold();
  ++(*found)->holds;
  return Hold(*found);
}

std::vector<Records::Hold> Records::EnterInnerHandlesOf(const Fg_Struct* board) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Hold> holds;
  for (Fg_Struct* record : records_) {
    if (record->role == RecordRole::kInnerHandle && record->owner == board && !record->closing) {
      ++record->holds;
      holds.push_back(Hold(record));
    }
  }
  return holds;
}

Records::Hold Records::EnterOwner(const Fg_Struct* inner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records_.count(const_cast<Fg_Struct*>(inner)) == 0) return Hold();
  Fg_Struct* board = inner->owner;
  // The inner handle only has to be registered, even while it is closing. Its owner must be
  // registered and not closing, and owner is null once DetachInnerHandles ran for its board.
  if (board == nullptr || board->closing || records_.count(board) == 0) return Hold();
  ++board->holds;
  return Hold(board);
}

void Records::Release(Fg_Struct* record) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the last release of a closing record wakes EndClose; on a record that is not closing the
  // count just drops.
  if (--record->holds == 0 && record->closing) released_.notify_all();
}

bool Records::BeginClose(const Fg_Struct* record, RecordRole role) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = records_.find(const_cast<Fg_Struct*>(record));
  // Only the first close of a record of the expected role succeeds. A second close gets false, and
  // so does a board passed where an inner handle is expected, or the reverse.
  if (found == records_.end() || (*found)->role != role || (*found)->closing) return false;
  (*found)->closing = true;
  return true;
}

// Every call that holds the record ends on its own: its waits for pictures were ended before
// (they answer at once on a record being closed), and every other wait of a call has its bound.
void Records::EndClose(Fg_Struct* record) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait shares the mutex the hold counts change under, so a release between the check and the
  // wait is not lost.
  released_.wait(lock, [record] { return record->holds == 0; });
  records_.erase(record);
  Fg_Struct* board = record->owner;
  // When the closing inner handle carries the design the board runs now, the board falls back to
  // boardDesign. Later register checks on the board then use its own design again.
  if (record->role == RecordRole::kInnerHandle && board != nullptr &&
      board->design == record->design) {
    board->design = board->boardDesign;
  }
}

// Takes no Hold on the record, unlike Enter.
Fg_Struct* Records::Find(const Fg_Struct* record, RecordRole role) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = records_.find(const_cast<Fg_Struct*>(record));
  return found != records_.end() && (*found)->role == role ? *found : nullptr;
}

Fg_Struct* Records::BoardOfContext(const void* context) {
  if (context == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (Fg_Struct* record : records_) {
    if (record->role == RecordRole::kBoard && &record->context == context) return record;
  }
  return nullptr;
}

Fg_Struct* Records::InnerHandleOf(const Fg_Struct* board) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (board == nullptr || records_.count(const_cast<Fg_Struct*>(board)) == 0) return nullptr;
  for (Fg_Struct* record : records_) {
    // Matching on the board's current design picks the inner handle whose design the board runs;
    // an inner handle of the same board with another design is passed over.
    if (record->role == RecordRole::kInnerHandle && record->owner == board &&
        record->design == board->design) {
      return record;
    }
  }
  return nullptr;
}

void Records::DetachInnerHandles(const Fg_Struct* board) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Fg_Struct* record : records_) {
    // Clearing owner keeps EndClose and EnterOwner of remaining inner handles from reading the
    // board after CloseBoard deletes it.
    if (record->owner == board) record->owner = nullptr;
  }
}

std::atomic<int32_t>& LastGlobalError() {
  static std::atomic<int32_t> lastError{0};
  return lastError;
}

Fg_Struct* OpenBoard(uint32_t boardIndex) {
  int32_t status = 0;
  VHalDevice* device = VHalInitDevice(boardIndex, &status);
  if (device == nullptr) {
    LastGlobalError() = FG_SIM_BOARD_NOT_OPENED;
    return nullptr;
  }
  char designFile[4096];
  KelDesign* design = nullptr;
  if (VHalGetBoardInfoString(device, "design/file", designFile, sizeof designFile) == 0) {
    design = KelLoadKelFileWithType(
        designFile, static_cast<int32_t>(VHalGetBoardInfoInt(device, "board/type")));
  }
  if (design == nullptr) {
    // A board without an installed design runs an empty one.
    static const char kEmptyDesign[] = "design none\n";
    design = KelLoadDesignFromBuffer(kEmptyDesign, sizeof kEmptyDesign - 1, 0);
  }
  // Even the empty design failed to load, so the device is freed and nothing of the board stays
  // open.
  if (design == nullptr) {
    VHalFreeDevice(device);
    LastGlobalError() = FG_SIM_DESIGN_NOT_LOADED;
    return nullptr;
  }
  auto* record = new Fg_Struct;
  record->device = device;
  record->design = design;
  // design may later equal an inner handle's design, which EndClose puts back; boardDesign stays
  // the one CloseBoard unloads.
  record->boardDesign = design;
  record->boardIndex = boardIndex;
  FillBoardContext(record);
  // The record is added only once every field is set, so Enter never finds it half built.
  Records::Instance().Add(record);
  LastGlobalError() = 0;
  return record;
}

void CloseBoard(Fg_Struct* record) {
  // Detaching comes first, so no inner handle keeps the pointer deleted below. Only boardDesign is
  // unloaded, never an inner handle's design, and the registry entry is left to EndClose.
  Records::Instance().DetachInnerHandles(record);
  KelUnloadKelFile(record->boardDesign);
  VHalFreeDevice(record->device);
  delete record;
}

}  // namespace vexa::grabcore
