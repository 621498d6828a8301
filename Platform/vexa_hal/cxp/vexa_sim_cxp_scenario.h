/* Test control of the CoaXPress scenario layer (CxpScenarioModule.cpp), exported by
 * libvexa_hal.so. Boards and ports are named as in vexa_sim_cxp_control.h; the functions answer
 * 0 (or a count) on success, -1 when the board has no scenario layer or the port no camera,
 * -2 for a bad argument. */
#ifndef VEXA_SIM_CXP_SCENARIO_H
#define VEXA_SIM_CXP_SCENARIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies up to `capacity` of the register writes that reached the camera whose link is on
 * physical port `port` (oldest first): the address and the first four data bytes as a
 * big-endian number. Returns the number copied. */
int32_t VexaSimCxpScenarioWriteLog(uint32_t board, uint32_t port, uint32_t* addresses,
                                   uint32_t* values, uint32_t capacity);
int32_t VexaSimCxpScenarioClearWriteLog(uint32_t board, uint32_t port);

/* Unplugs (0) or plugs back (1) the camera whose link is on physical port `port`: unplugged,
 * all its links are dark; plugged back, it starts as after power-up. The next write of the
 * power-enable register powers the camera as that register says. */
int32_t VexaSimCxpScenarioPlugCamera(uint32_t board, uint32_t port, uint32_t plugged);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIM_CXP_SCENARIO_H */
