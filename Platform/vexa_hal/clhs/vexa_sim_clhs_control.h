/* Test control of the simulated Camera Link HS firmware and cameras, exported by
 * libvexa_hal.so beside the HAL's own control interface (vexa_sim_control.h). Cameras are named
 * by the board index and the channel (0 or 1) of one of their links. Functions answer 0 on
 * success, VEXA_SIM_E_NO_BOARD (-1) when the board is not a Camera Link HS board or the channel
 * has no camera, VEXA_SIM_E_ARGUMENT (-2) for a bad argument. */
#ifndef VEXA_SIM_CLHS_CONTROL_H
#define VEXA_SIM_CLHS_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Faults of a channel; each applies to the next `count` events named (a command that the camera
 * receives, resends included, is one command); a count replaces what was left, and count 0
 * clears the fault. */
#define VEXA_SIM_CLHS_SILENCE 1      /* commands: no acknowledge at all (`param` answered first) */
#define VEXA_SIM_CLHS_PENDING 2      /* next command: `count` pending acks of `param` ms first */
#define VEXA_SIM_CLHS_ERROR_STATUS 3 /* commands: refused with GenCP status `param` */
#define VEXA_SIM_CLHS_WRONG_ID 4     /* acknowledges: request id off by one */
#define VEXA_SIM_CLHS_SHORT_ACK 5    /* acknowledges: cut to three words */
#define VEXA_SIM_CLHS_TX_BUSY 6      /* transmit status reads: busy */
#define VEXA_SIM_CLHS_TX_FULL 7      /* transmit status reads: buffer full and idle */
#define VEXA_SIM_CLHS_RX_ERROR 8     /* receive status reads: receive error (message dropped) */
#define VEXA_SIM_CLHS_MDIO_ERROR 9   /* MDIO commands on the channel's bus: error bit 18 */
#define VEXA_SIM_CLHS_STALL 10       /* commands: one pending ack of `param` ms, then no answer */
#define VEXA_SIM_CLHS_LATE                                        \
  11 /* commands: their answers come `param` ms late (the answers \
        after them wait their turn; a reset of the board's        \
        receiver before they come does not drop them) */

int32_t VexaSimClhsInjectFault(uint32_t board, uint32_t channel, uint32_t fault, uint32_t count,
                               uint32_t param);

/* Plugs (1) or pulls (0) the camera cable of a channel; a pulled cable takes the link down. */
int32_t VexaSimClhsSetCable(uint32_t board, uint32_t channel, int32_t plugged);
/* Whether the channel's link is up as the firmware sees it now (1 or 0). */
int32_t VexaSimClhsLinkUp(uint32_t board, uint32_t channel, int32_t* up);
/* Last LED mode written to the channel's LEDModeWrite register. */
int32_t VexaSimClhsLedMode(uint32_t board, uint32_t channel, uint32_t* mode);

/* What the camera on a channel has received. */
typedef struct VexaSimClhsCameraCounters {
  uint32_t commands;      /* GenCP commands received on this link */
  uint32_t resends;       /* of these, commands with the resend flag */
  uint32_t lastRequestId; /* request id of the last command */
  uint32_t hotplugs;      /* device-configuration changes applied */
} VexaSimClhsCameraCounters;
int32_t VexaSimClhsCameraStats(uint32_t board, uint32_t channel, VexaSimClhsCameraCounters* stats);

/* Camera memory without going over the link (poke ignores write protection). */
int32_t VexaSimClhsPeekCamera(uint32_t board, uint32_t channel, uint64_t address, uint8_t* bytes,
                              uint32_t length);
int32_t VexaSimClhsPokeCamera(uint32_t board, uint32_t channel, uint64_t address,
                              const uint8_t* bytes, uint32_t length);

/* State of the PHY of a channel on the MDIO board. */
typedef struct VexaSimClhsPhyState {
  uint32_t imageWords;   /* words of the register image 1.0xCC00..1.0xCD17 of the current pass
                            written in ascending order with the values of clhs_x2_phy.image */
  uint32_t setUp;        /* 1 when all 280 words have been so written */
  uint32_t fec;          /* 1 when forward error correction is on (1.0xC381 bit 0) */
  uint32_t resets;       /* PHY resets (1.0xCA12 := 1, 1.0xCA00 := 0x80, 1.0xCA12 := 0) */
  uint32_t softResets;   /* soft resets (1.0xC20D bit 1) */
  uint32_t imageFault;   /* 1 when the current pass wrote a word out of order or of another value */
  uint32_t mdioOverlaps; /* commands written on the PHY's MDIO bus while the thread that wrote
                            the previous command had not yet read its result */
} VexaSimClhsPhyState;
int32_t VexaSimClhsPhy(uint32_t board, uint32_t channel, VexaSimClhsPhyState* state);

/* Holds the PHY of a channel on the MDIO board not ready for the next `ms` milliseconds: 1.0xC00C
 * reads 0x0FFF and the link is down. 0 ends a hold. */
int32_t VexaSimClhsHoldPhyNotReady(uint32_t board, uint32_t channel, uint32_t ms);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CLHS_CONTROL_H */
