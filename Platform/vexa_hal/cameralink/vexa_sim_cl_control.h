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

/* Plugs the port's camera in (present != 0) or pulls it out. */
int32_t VexaSimClSetCameraPresent(uint32_t board, uint32_t port, int32_t present);
/* Rate the camera on the port listens at. */
int32_t VexaSimClCameraRate(uint32_t board, uint32_t port, uint32_t* flag);
/* Rate the board's side of the port is set up at. */
int32_t VexaSimClHostRate(uint32_t board, uint32_t port, uint32_t* flag);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CL_CONTROL_H */
