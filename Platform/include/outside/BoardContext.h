// The board context record that the frame-grabber library (grabcore) fills for each open board
// and hands to an applet's Std_entry; the hardware shim (libvexa_hw.so) reads it. Only the
// fields below have a fixed place; the rest of the record is grabcore's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa::outside {

// Byte offsets of the fields.
constexpr std::size_t kBoardContextWordOffset = 0x000;  // first argument of every slot function
constexpr std::size_t kBoardContextSlotsBegin = 0x020;  // first function-pointer slot
constexpr std::size_t kBoardContextSlotsEnd = 0x180;    // one past the last slot (0x178)
constexpr std::size_t kBoardContextRegisterWriteSlot = 0x060;
constexpr std::size_t kBoardContextRegisterReadSlot = 0x068;
constexpr std::size_t kBoardContextBoardInfoIntSlot = 0x170;
constexpr std::size_t kBoardContextBoardIndexOffset = 0x190;   // signed 32-bit
constexpr std::size_t kBoardContextDriverIndexOffset = 0x194;  // signed 32-bit
constexpr std::size_t kBoardContextConfigureSlaveSlot = 0x1a8;
constexpr std::size_t kBoardContextOrdinal49Slot = 0x1d8;
constexpr std::size_t kBoardContextSize = 0x1e0;

// The slot functions the simulated boards serve, called with the context word first.
// Writes design register `index` (value zero-extended for registers up to 32 bits): 0 or a status.
using BoardContextRegisterWrite = int32_t (*)(void* context, uint32_t index, uint64_t value);
// Reads design register `index` into *value: 0 or a status.
using BoardContextRegisterRead = int32_t (*)(void* context, uint32_t index, uint64_t* value);
// Integer board information for a key.
using BoardContextBoardInfoInt = int32_t (*)(void* context, const char* key);

// The record with its fixed fields at their offsets; every other slot is null when unserved.
struct BoardContextLayout {
  void* context;
  unsigned char reserved0[kBoardContextSlotsBegin - sizeof(void*)];
  void* slots[(kBoardContextSlotsEnd - kBoardContextSlotsBegin) / sizeof(void*)];
  unsigned char reserved1[kBoardContextBoardIndexOffset - kBoardContextSlotsEnd];
  int32_t boardIndex;
  int32_t driverIndex;
  unsigned char reserved2[kBoardContextConfigureSlaveSlot - kBoardContextDriverIndexOffset - 4];
  void* configureSlave;
  unsigned char reserved3[kBoardContextOrdinal49Slot - kBoardContextConfigureSlaveSlot - 8];
  void* ordinal49;
};

static_assert(offsetof(BoardContextLayout, slots) == kBoardContextSlotsBegin);
static_assert(offsetof(BoardContextLayout, boardIndex) == kBoardContextBoardIndexOffset);
static_assert(offsetof(BoardContextLayout, driverIndex) == kBoardContextDriverIndexOffset);
static_assert(offsetof(BoardContextLayout, configureSlave) == kBoardContextConfigureSlaveSlot);
static_assert(offsetof(BoardContextLayout, ordinal49) == kBoardContextOrdinal49Slot);
static_assert(sizeof(BoardContextLayout) == kBoardContextSize);

// The slot of a byte offset between kBoardContextSlotsBegin and kBoardContextSlotsEnd.
inline void*& BoardContextSlot(BoardContextLayout& record, std::size_t offset) {
  return record.slots[(offset - kBoardContextSlotsBegin) / sizeof(void*)];
}

}  // namespace vexa::outside
