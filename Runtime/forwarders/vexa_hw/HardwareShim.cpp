// The hardware shim: every export reads one slot of the caller's board context record and calls
// through it. The record belongs to the frame-grabber library; the shim never writes it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outside/BoardContext.h"
#include "vexa_hw/vexa_hw.h"

#define VEXA_HW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kServiceUnavailable = -2130;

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

// The slot function at a byte offset of the record, as type Function; null for a null record
// or an empty slot.
template <typename Function>
Function SlotAt(const BoardContext* record, std::size_t offset) {
  if (record == nullptr) return nullptr;
  VexaHwSlot slot;
  std::memcpy(&slot, reinterpret_cast<const unsigned char*>(record) + offset, sizeof slot);
  return reinterpret_cast<Function>(slot);
}

// A slot function as the generic exports call it: the context word and five argument words.
template <typename Result>
using WordSlot = Result (*)(void*, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord);

template <typename Result, std::size_t kOffset>
Result Forward(const BoardContext* record, Result fallback, VexaHwWord a1, VexaHwWord a2,
               VexaHwWord a3, VexaHwWord a4, VexaHwWord a5) {
  auto slot = SlotAt<WordSlot<Result>>(record, kOffset);
  if (slot == nullptr) return fallback;
  return slot(record->context, a1, a2, a3, a4, a5);
}

// The slot returns a signed 32-bit value; the export hands it on widened with its sign.
template <std::size_t kOffset>
std::int64_t ForwardWidened(const BoardContext* record, std::int64_t fallback, VexaHwWord a1,
                            VexaHwWord a2, VexaHwWord a3, VexaHwWord a4, VexaHwWord a5) {
  auto slot = SlotAt<WordSlot<std::int32_t>>(record, kOffset);
  if (slot == nullptr) return fallback;
  return slot(record->context, a1, a2, a3, a4, a5);
}

}  // namespace

#define VEXA_HW_FORWARD_STATUS(offset, ...) Forward<std::int32_t, offset>(__VA_ARGS__)
#define VEXA_HW_FORWARD_WORD(offset, ...) Forward<VexaHwWord, offset>(__VA_ARGS__)
#define VEXA_HW_FORWARD_STATUS64(offset, ...) Forward<std::int64_t, offset>(__VA_ARGS__)
#define VEXA_HW_FORWARD_WIDENED(offset, ...) ForwardWidened<offset>(__VA_ARGS__)

#define VEXA_HW_DEFINE_FORWARD(ordinal, name, kind, offset, fallback)                    \
  VEXA_HW_EXPORT VEXA_HW_RESULT_##kind name(const BoardContext* record, VexaHwWord a1,   \
                                            VexaHwWord a2, VexaHwWord a3, VexaHwWord a4, \
                                            VexaHwWord a5) {                             \
    return VEXA_HW_FORWARD_##kind(offset, record, fallback, a1, a2, a3, a4, a5);         \
  }
#define VEXA_HW_DEFINE_CONSTANT(ordinal, name, kind, value) \
  VEXA_HW_EXPORT VEXA_HW_RESULT_##kind name(void) {         \
    return value;                                           \
  }
#define VEXA_HW_DEFINE_NOTHING(ordinal, name)

VEXA_HW_EXPORTS(VEXA_HW_DEFINE_FORWARD, VEXA_HW_DEFINE_CONSTANT, VEXA_HW_DEFINE_NOTHING)

VEXA_HW_EXPORT int32_t VexaRegisterWrite(const BoardContext* record, uint32_t index,
                                         uint64_t value) {
  using WriteSlot = std::int32_t (*)(void*, std::uint32_t, std::uint64_t);
  auto slot = SlotAt<WriteSlot>(record, outside::kBoardContextRegisterWriteSlot);
  if (slot == nullptr) return kServiceUnavailable;
  return slot(record->context, index, value);
}

VEXA_HW_EXPORT int32_t VexaRegisterRead(const BoardContext* record, uint32_t index,
                                        uint64_t* value) {
  using ReadSlot = std::int32_t (*)(void*, std::uint32_t, std::uint64_t*);
  auto slot = SlotAt<ReadSlot>(record, outside::kBoardContextRegisterReadSlot);
  if (slot == nullptr) return kServiceUnavailable;
  return slot(record->context, index, value);
}

VEXA_HW_EXPORT int32_t VexaGetBufferStatus(const BoardContext* record, VexaHwWord a1,
                                           VexaHwWord /*forcedToZero*/, VexaHwWord a3,
                                           VexaHwWord a4, VexaHwWord a5) {
  return Forward<std::int32_t, 0x0a8>(record, kServiceUnavailable, a1, 0, a3, a4, a5);
}

VEXA_HW_EXPORT int32_t VexaGetDmaTag(const BoardContext* record, VexaHwWord a1, VexaHwWord a2,
                                     VexaHwWord /*forcedToZero*/, VexaHwWord a4, VexaHwWord a5) {
  return Forward<std::int32_t, 0x0e8>(record, -1, a1, a2, 0, a4, a5);
}

VEXA_HW_EXPORT int32_t VexaGetBoardInfoInt(const BoardContext* record, const char* key,
                                           VexaHwWord a2, VexaHwWord a3, VexaHwWord a4,
                                           VexaHwWord a5) {
  using InfoSlot =
      std::int32_t (*)(void*, const char*, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord);
  auto slot = SlotAt<InfoSlot>(record, outside::kBoardContextBoardInfoIntSlot);
  if (slot == nullptr) return kServiceUnavailable;
  if (key != nullptr && std::strcmp(key, "board/index") == 0) return record->boardIndex;
  if (key != nullptr && std::strcmp(key, "board/driverindex") == 0) return record->driverIndex;
  return slot(record->context, key, a2, a3, a4, a5);
}

VEXA_HW_EXPORT int32_t VexaHwOrdinal49(const BoardContext* record, VexaHwWord a1, VexaHwWord a2,
                                       VexaHwWord a3, VexaHwWord a4, VexaHwWord a5) {
  using RecordSlot = std::int32_t (*)(const BoardContext*, VexaHwWord, VexaHwWord, VexaHwWord,
                                      VexaHwWord, VexaHwWord);
  auto slot = SlotAt<RecordSlot>(record, 0x1d8);
  if (slot == nullptr) return kServiceUnavailable;
  return slot(record, a1, a2, a3, a4, a5);
}
