/* Test control of the simulated Camera Link serial channel, exported by libvexa_hal.so beside
 * the HAL's own control interface (vexa_sim_control.h). Functions answer 0 on success, -1 when
 * the board or port has no camera, -2 for a bad argument. Rates are baud-rate flags (1: 9600
 * up to 128: 921600). */
#ifndef VEXA_SIM_CL_CONTROL_H
#define VEXA_SIM_CL_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plugs the port's camera in (present != 0) or pulls it out. Plugged back, the camera starts as
 * after power-up: at the rate the board file gives it (9600 by default). */
int32_t VexaSimClSetCameraPresent(uint32_t board, uint32_t port, int32_t present);
/* Rate the camera on the port listens at. */
int32_t VexaSimClCameraRate(uint32_t board, uint32_t port, uint32_t* flag);
/* Rate the board's side of the port is set up at. */
int32_t VexaSimClHostRate(uint32_t board, uint32_t port, uint32_t* flag);

/* Faults of the camera on the port. Each applies to the camera's next `count` answers (a
 * command that the camera receives, resends included, is one answer); a count replaces what was
 * left of the fault, and count 0 clears it. */
enum VexaSimClFault {
  VEXA_SIM_CL_BUSY = 0,         /* the command comes back as a "busy" answer, not carried out */
  VEXA_SIM_CL_LATE = 1,         /* the answer comes only before the answer to the next command */
  VEXA_SIM_CL_PENDING = 2,      /* a pending acknowledge asking for `param` ms comes first */
  VEXA_SIM_CL_DUPLICATE = 3,    /* the answer comes twice */
  VEXA_SIM_CL_LOST_BYTE = 4,    /* a byte in the middle of the answer is lost */
  VEXA_SIM_CL_DAMAGED_BYTE = 5, /* a byte in the middle of the answer is changed */
  VEXA_SIM_CL_SILENCE = 6,      /* no answer at all (after `param` commands answered) */
  VEXA_SIM_CL_ERROR_STATUS = 7, /* the command is refused with GenCP status `param` (0x8007:
                                   busy) in its acknowledge, not carried out */
  VEXA_SIM_CL_STALL = 8,        /* one pending acknowledge asking for `param` ms, then nothing */
  VEXA_SIM_CL_DELAYED = 9,      /* the answer comes `param` ms after the command (the answers to
                                   later commands do not wait for it) */
  VEXA_SIM_CL_SHORT_WRITE = 10  /* a write is carried out for its first `param` bytes only, and
                                   its acknowledge reports that many bytes written */
};
int32_t VexaSimClInjectFault(uint32_t board, uint32_t port, int32_t fault, uint32_t count,
                             uint32_t param);
/* Camera memory, read without going over the line; -2 for a range outside the camera's memory. */
int32_t VexaSimClPeekCamera(uint32_t board, uint32_t port, uint64_t address, uint8_t* bytes,
                            uint32_t length);
/* Writes camera memory without going over the line (its device information texts, say, to make
 * it another camera), also where the camera refuses writes, plugged in or not; the camera keeps
 * it across a replug. -2 for a range outside the camera's memory. */
int32_t VexaSimClPokeCamera(uint32_t board, uint32_t port, uint64_t address, const uint8_t* bytes,
                            uint32_t length);
/* What happened on a serial port. */
typedef struct VexaSimClPortCounters {
  uint32_t setUps;       /* set-ups of the port (VHalClSerInit), each with data queues of its own */
  uint32_t closedWrites; /* writes through the queues of a set-up after they were released or the
                            port was set up anew: what a transmitter sent after its close; they
                            never reach the line */
  uint32_t lastRequestId; /* request id of the last command the port's camera received */
} VexaSimClPortCounters;
int32_t VexaSimClPortStats(uint32_t board, uint32_t port, VexaSimClPortCounters* counters);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CL_CONTROL_H */
