/* Test control interface of the simulated HAL (libvexa_hal.so).
 *
 * Exported beside the HAL functions, so that tests choose the boards, inject faults and read
 * what the system did to the registers. Boards are named by index. Every function answers
 * 0 (or a count) on success and a negative VEXA_SIM_E_* code on failure. Thread-safe. */
#ifndef VEXA_SIM_CONTROL_H
#define VEXA_SIM_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_SIM_E_NO_BOARD (-1)    /* no board of that index */
#define VEXA_SIM_E_ARGUMENT (-2)    /* null pointer or invalid value */
#define VEXA_SIM_E_BOARDS_FILE (-3) /* board description or design profile unreadable */

/* Kinds of faults. */
#define VEXA_SIM_FAULT_ADDRESS 1    /* accesses to `address` answer `status` */
#define VEXA_SIM_FAULT_CALL 2       /* calls of the HAL function `call` answer `status` */
#define VEXA_SIM_FAULT_STUCK_BITS 3 /* the bits of `mask` at `address` never set */

/* Access kinds (fault filter and access log). */
#define VEXA_SIM_READ 1
#define VEXA_SIM_WRITE 2

typedef struct VexaSimFault {
  uint32_t board;   /* board index */
  uint32_t kind;    /* VEXA_SIM_FAULT_* */
  uint32_t address; /* ADDRESS, STUCK_BITS: the register */
  uint32_t access;  /* ADDRESS: VEXA_SIM_READ, VEXA_SIM_WRITE or both ORed; 0 means both */
  const char* call; /* CALL: the HAL function's name, e.g. "VHalClSerInit" */
  int32_t status;   /* ADDRESS, CALL: the status answered instead */
  uint64_t mask;    /* STUCK_BITS: the bits that never set */
  uint32_t skip;    /* ADDRESS, CALL: let this many matching accesses pass first */
  uint32_t times;   /* ADDRESS, CALL: fail this many times, then disarm; 0 = for ever */
} VexaSimFault;

typedef struct VexaSimAccess {
  uint64_t sequence; /* process-wide order of the access */
  uint32_t kind;     /* VEXA_SIM_READ or VEXA_SIM_WRITE */
  uint32_t address;
  uint64_t value; /* value written, or value read (0 when the read failed) */
  int32_t status; /* status answered to the caller */
  uint32_t reserved;
} VexaSimAccess;

/* Replaces every board by those of a board description file (NULL: the file named by
 * VEXA_SIM_BOARDS, else the default single CoaXPress board). Open device handles become
 * invalid. Returns the number of boards. */
int32_t VexaSimConfigure(const char* boardsFile);
/* Text of the last configuration error of this thread ("" when none). After a configuration
 * that succeeded: the mistakes of the file it still used, one a line (a file without a board,
 * keys no module of their board reads), each with its file and line. */
const char* VexaSimLastError(void);
/* Number of simulated boards. */
int32_t VexaSimBoardCount(void);

/* Arms a fault; returns its id (>= 0). */
int32_t VexaSimInjectFault(const VexaSimFault* fault);
/* Removes every fault of the board. */
int32_t VexaSimClearFaults(uint32_t board);

/* Copies up to `capacity` of the board's most recent register accesses, oldest first, and
 * returns how many were copied. The log keeps the latest 65536 accesses. */
int32_t VexaSimReadAccessLog(uint32_t board, VexaSimAccess* entries, uint32_t capacity);
int32_t VexaSimClearAccessLog(uint32_t board);

/* Back door to the register file: no log, no faults, no firmware module. */
int32_t VexaSimPeekRegister(uint32_t board, uint32_t address, uint64_t* value);
int32_t VexaSimPokeRegister(uint32_t board, uint32_t address, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CONTROL_H */
