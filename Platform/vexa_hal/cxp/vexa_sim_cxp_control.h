/* Test control of the simulated CoaXPress cameras, exported by libvexa_hal.so beside the
 * HAL's own control interface (vexa_sim_control.h). Cameras are named by the board index and
 * the physical port of any of their links. Functions answer 0 on success, VEXA_SIM_E_NO_BOARD
 * (-1) when the board or port has no camera, VEXA_SIM_E_ARGUMENT (-2) for a bad argument. */
#ifndef VEXA_SIM_CXP_CONTROL_H
#define VEXA_SIM_CXP_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Camera faults (see SimCamera.h). Each applies to the events its line names, `count` of them;
 * a count replaces what was left, and count 0 clears the fault. The camera holds one fault of
 * its answers at a time (injecting one replaces another), the corrupt-command fault beside it. */
#define VEXA_SIM_CXP_SILENCE 1   /* next `count` commands unanswered, `param` answered first */
#define VEXA_SIM_CXP_WAIT 2      /* next command: `count` wait acks of `param` ms first */
#define VEXA_SIM_CXP_PENDING 3   /* next command: `count` pending acks first */
#define VEXA_SIM_CXP_MALFORMED 4 /* next `count` acks have a length that fits no form */
#define VEXA_SIM_CXP_ERROR_ACK 5 /* next `count` commands refused with ack code `param` */
#define VEXA_SIM_CXP_CORRUPT_COMMAND 6 /* next `count` commands damaged on the cable */
#define VEXA_SIM_CXP_LATE                                                                   \
  7                              /* next `count` commands answered `param` ms late, with no \
                                    wait ack before (answers after them wait their turn) */
#define VEXA_SIM_CXP_SLOW_WAIT 8 /* as WAIT, acks and answer 2 x `param` ms apart */

int32_t VexaSimCxpInjectCameraFault(uint32_t board, uint32_t port, uint32_t fault, uint32_t count,
                                    uint32_t param);
/* Reads a 4-byte camera register (big-endian value) without going over the link. */
int32_t VexaSimCxpPeekCameraRegister(uint32_t board, uint32_t port, uint32_t address,
                                     uint32_t* value);
/* Writes camera memory (its device information texts, say) without going over the link, also
 * where the camera refuses writes; -2 when no one memory block of the camera holds the range. */
int32_t VexaSimCxpPokeCamera(uint32_t board, uint32_t port, uint32_t address, const uint8_t* bytes,
                             uint32_t length);
/* Bit rate in Mbit/s at which the camera link on the port transmits (0: dark). */
int32_t VexaSimCxpCameraLinkRate(uint32_t board, uint32_t port, uint32_t* mbps);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CXP_CONTROL_H */
