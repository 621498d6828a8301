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

#define VEXA_SIM_E_NO_BOARD (-1) /* no board of that index */
#define VEXA_SIM_E_ARGUMENT (-2) /* null pointer or invalid value */
#define VEXA_SIM_E_BOARDS_FILE (-3) /* board description or design profile unusable */
#define VEXA_SIM_E_NOT_SHARED \
  (-4) /* the board is this program's own: its shared file could not be used */
#define VEXA_SIM_E_CAPACITY (-5) /* more records (or registers) than there is room for */
/* Another program held the board beyond the bound (5 s): one stopped in the middle of an access,
 * or another account's. Answered by the control functions and by the HAL's functions alike. */
#define VEXA_SIM_E_BOARD_HELD (-7)

/* Kinds of faults: this program's own, met by its accesses and calls alone. */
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

/* Copies up to `capacity` of this program's most recent register accesses of the board, oldest
 * first, and returns how many were copied. The log keeps the latest 65536 accesses. */
int32_t VexaSimReadAccessLog(uint32_t board, VexaSimAccess* entries, uint32_t capacity);
int32_t VexaSimClearAccessLog(uint32_t board);

/* Back door to the register file: no log, no faults, no firmware module. A poke of a register
 * the board has no room for (2048 registers) answers VEXA_SIM_E_CAPACITY. */
int32_t VexaSimPeekRegister(uint32_t board, uint32_t address, uint64_t* value);
int32_t VexaSimPokeRegister(uint32_t board, uint32_t address, uint64_t value);

/* A board is one board for every program on the board's lock files, as hardware is (registers,
 * firmware, serial ports, cameras and their cables; docs/simulated-boards.md): what one program
 * does to it every other program sees, and VexaSimConfigure starts the boards it describes at
 * power-up for all of them. The register access log and the faults of VexaSimInjectFault are each
 * program's own. Every reset that a program's register writes make on a board, and every set-up
 * that another program may take the board as it is with, goes to the board's record of what
 * happened, which keeps the latest 1024. */

/* The port of a record that concerns the whole board. */
#define VEXA_SIM_WHOLE_BOARD 0xFFFFFFFFu

/* Kinds of records. A port is a CoaXPress port, a Camera Link HS channel or a Camera Link serial
 * port; a control core's or an X-Core's port is the index of its registers. */
#define VEXA_SIM_RESET_CORE 1          /* a port's control core or X-Core put into reset */
#define VEXA_SIM_RESET_TRANSCEIVER 2   /* a port's receive transceiver held in reset */
#define VEXA_SIM_RESET_POWER 3         /* power over CoaXPress of a port switched off */
#define VEXA_SIM_RESET_PHY 4           /* a channel's PHY reset or soft-reset */
#define VEXA_SIM_RESET_PHY_SETUP 5     /* a channel's PHY set up with its whole register image */
#define VEXA_SIM_RESET_NETWORK 6       /* the network controller held in reset (whole board) */
#define VEXA_SIM_RESET_DESIGN 7        /* a design configured into the board (whole board) */
#define VEXA_SIM_RESET_BIT_RATE 8      /* a port's receive or send bit rate set anew */
#define VEXA_SIM_RESET_CORE_RELEASED 9 /* a port's control core or X-Core let run */
#define VEXA_SIM_RESET_TRANSCEIVER_RELEASED 10 /* a port's receive transceiver let out of reset */
#define VEXA_SIM_RESET_POWER_ON 11             /* power of a port switched on (camera starts) */
#define VEXA_SIM_RESET_NETWORK_RELEASED 12     /* the network controller let out of reset */
#define VEXA_SIM_RESET_GLOBAL_DONE 13 /* the board's global reset marked done (whole board) */
#define VEXA_SIM_RESET_SERIAL 14      /* a Camera Link serial port set up (earlier queues close) */
#define VEXA_SIM_RESET_PHY_READY 15   /* a channel's PHY read ready after its reset or set-up */

typedef struct VexaSimBoardReset {
  int32_t pid;     /* the program that made it */
  uint32_t port;   /* port or channel, or VEXA_SIM_WHOLE_BOARD */
  uint32_t kind;   /* VEXA_SIM_RESET_* */
  uint64_t timeNs; /* when, on the monotonic clock (CLOCK_MONOTONIC) */
} VexaSimBoardReset;

/* The board's record of what happened, the latest 1024 records, oldest first, by every program on
 * the board: 0 with *count set (0 when no program has recorded anything yet);
 * VEXA_SIM_E_NOT_SHARED for a board of this program's own; VEXA_SIM_E_CAPACITY when there are more
 * than `capacity` (*count says how many; nothing is copied); VEXA_SIM_E_NO_BOARD for an index
 * without a board; VEXA_SIM_E_ARGUMENT for a null `count`, or null `records` with a capacity. */
int32_t VexaSimReadBoardResets(uint32_t boardIndex, VexaSimBoardReset* records, uint32_t capacity,
                               uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CONTROL_H */
