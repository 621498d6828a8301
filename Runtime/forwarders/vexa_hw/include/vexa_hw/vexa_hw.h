/* The hardware shim (libvexa_hw.so): register, clock, DMA, buffer, data-queue and
 * board-information calls of a hardware applet, forwarded through the function table of the
 * frame-grabber library's board context.
 *
 * Every export takes the board context record first and calls the matching function of its
 * table, with the record's context word in place of the record and every further argument, of
 * whatever type and number, in its position, and returns that function's result. A null record
 * or an empty slot gives the export's default (-2130 for statuses, 0 for value and pointer
 * getters, -1 for VexaGetDmaTag). The shim takes no lock and loads nothing.
 *
 * The arguments after the record are those of the service function, which the frame-grabber
 * library defines; the exports are declared with "..." for them. A variadic call promotes float
 * to double: to pass a float, call the export through a pointer of the service's own type with
 * the record in place of the context word. */
#ifndef VEXA_HW_H
#define VEXA_HW_H

#include <stddef.h>
#include <stdint.h>

#include "vexa_hw/ExportList.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A function of the board context's table; its real type is the frame-grabber library's. */
typedef void (*VexaHwSlot)(void);

/* The board context record as the frame-grabber library lays it out; the shim only reads it.
 * The table slots between 0x020 and 0x178 are read by byte offset (ExportList.h). */
typedef struct BoardContext {
  void* context; /* 0x000: first argument of the slot functions */
  unsigned char reserved0[0x18];
  VexaHwSlot slots[(0x180 - 0x020) / 8]; /* 0x020 to 0x178 */
  unsigned char reserved1[0x10];
  int32_t boardIndex;  /* 0x190 */
  int32_t driverIndex; /* 0x194 */
  unsigned char reserved2[0x10];
  VexaHwSlot configureSlave; /* 0x1a8 */
  unsigned char reserved3[0x28];
  VexaHwSlot ordinal49; /* 0x1d8 */
} BoardContext;

/* The slot at a byte offset of ExportList.h, for whoever fills a record. */
static inline VexaHwSlot* VexaHwSlotAt(BoardContext* record, size_t offset) {
  return (VexaHwSlot*)((unsigned char*)record + offset);
}

#define VEXA_HW_RESULT_STATUS int32_t
#define VEXA_HW_RESULT_WORD uintptr_t
#define VEXA_HW_RESULT_STATUS64 int64_t
#define VEXA_HW_RESULT_WIDENED int64_t

/* The generic exports: the record and the service function's further arguments. */
#define VEXA_HW_DECLARE_FORWARD(ordinal, name, kind, offset, fallback) \
  VEXA_HW_RESULT_##kind name(const BoardContext* record, ...);
#define VEXA_HW_DECLARE_CONSTANT(ordinal, name, kind, value) VEXA_HW_RESULT_##kind name(void);
#define VEXA_HW_DECLARE_NOTHING(ordinal, name)
VEXA_HW_EXPORTS(VEXA_HW_DECLARE_FORWARD, VEXA_HW_DECLARE_CONSTANT, VEXA_HW_DECLARE_NOTHING)
#undef VEXA_HW_DECLARE_FORWARD
#undef VEXA_HW_DECLARE_CONSTANT
#undef VEXA_HW_DECLARE_NOTHING

/* Writes design register `index` (value zero-extended when the register is at most 32 bits
 * wide); 0 or the service's status. Ordinal 12. */
int32_t VexaRegisterWrite(const BoardContext* record, uint32_t index, uint64_t value);
/* Reads design register `index` into *value; 0 or the service's status. Ordinal 13. */
int32_t VexaRegisterRead(const BoardContext* record, uint32_t index, uint64_t* value);
/* Forwarded with the third argument (an integer or pointer) forced to 0. */
int32_t VexaGetBufferStatus(const BoardContext* record, ...);
/* Forwarded with the fourth argument (an integer or pointer) forced to 0; -1 when unavailable. */
int32_t VexaGetDmaTag(const BoardContext* record, ...);
/* "board/index" and "board/driverindex" (exact) are answered from the record, every other key
 * by the service; -2130 without the service, whatever the key. */
int32_t VexaGetBoardInfoInt(const BoardContext* record, const char* key, ...);
/* The only export whose slot function gets the record itself, not its context word. */
int32_t VexaHwOrdinal49(const BoardContext* record, ...);

/* The export name that stands for an ordinal, or null for an ordinal the shim does not have. */
static inline const char* VexaHwExportName(unsigned ordinal) {
#define VEXA_HW_NAME_CASE(number, name, ...) \
  case number:                               \
    return #name;
#define VEXA_HW_NAME_OWN(number, name) \
  case number:                         \
    return #name;
  switch (ordinal) {
    VEXA_HW_EXPORTS(VEXA_HW_NAME_CASE, VEXA_HW_NAME_CASE, VEXA_HW_NAME_OWN)
    default:
      return 0;
  }
#undef VEXA_HW_NAME_CASE
#undef VEXA_HW_NAME_OWN
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_HW_H */
