// The hardware shim: the constant exports, and what the forwarding trampolines (Trampolines.S)
// hand to C++. The record belongs to the frame-grabber library; the shim never writes it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outside/BoardContext.h"
#include "vexa_hw/vexa_hw.h"

#define VEXA_HW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The public record is the frame-grabber library's layout, field for field.
namespace outside = vexa::outside;
static_assert(offsetof(BoardContext, context) == outside::kBoardContextWordOffset);
static_assert(offsetof(BoardContext, slots) == outside::kBoardContextSlotsBegin);
static_assert(sizeof(BoardContext::slots) ==
              outside::kBoardContextSlotsEnd - outside::kBoardContextSlotsBegin);
static_assert(offsetof(BoardContext, boardIndex) == outside::kBoardContextBoardIndexOffset);
static_assert(offsetof(BoardContext, driverIndex) == outside::kBoardContextDriverIndexOffset);
static_assert(offsetof(BoardContext, configureSlave) == outside::kBoardContextConfigureSlaveSlot);
static_assert(offsetof(BoardContext, ordinal49) == outside::kBoardContextOrdinal49Slot);
static_assert(sizeof(BoardContext) == outside::kBoardContextSize);

// Return addresses of the widening exports that are running on this thread, innermost last.
// A slot function may call the shim again; nesting deeper than this is not expected.
constexpr int kMaxWideningNesting = 64;
thread_local void* keptReturnAddresses[kMaxWideningNesting];
thread_local int widenedCallsRunning = 0;

}  // namespace

#define VEXA_HW_DEFINE_CONSTANT(ordinal, name, kind, value) \
  VEXA_HW_EXPORT VEXA_HW_RESULT_##kind name(void) {         \
    return value;                                           \
  }
#define VEXA_HW_DEFINE_NOTHING(...)

VEXA_HW_EXPORTS(VEXA_HW_DEFINE_NOTHING, VEXA_HW_DEFINE_CONSTANT, VEXA_HW_DEFINE_NOTHING)

// Called by the widening trampolines before they call the slot function: keeps the caller's
// return address; false when the store is full.
extern "C" bool VexaHwKeepReturnAddress(void* returnAddress) noexcept {
  if (widenedCallsRunning == kMaxWideningNesting) return false;
  keptReturnAddresses[widenedCallsRunning++] = returnAddress;
  return true;
}

// Called by the widening trampolines after the slot function returned: the address kept last.
extern "C" void* VexaHwTakeReturnAddress() noexcept {
  return keptReturnAddresses[--widenedCallsRunning];
}

// The keys VexaGetBoardInfoInt answers from the record (exact comparison): true with *answer set
// for "board/index" and "board/driverindex", false for every other key.
extern "C" bool VexaHwAnswerBoardInfo(const BoardContext* record, const char* key,
                                      int32_t* answer) noexcept {
  if (key == nullptr) return false;
  if (std::strcmp(key, "board/index") == 0) {
    *answer = record->boardIndex;
    return true;
  }
  if (std::strcmp(key, "board/driverindex") == 0) {
    *answer = record->driverIndex;
    return true;
  }
  return false;
}
