/* The frame-grabber library's board entry points for applications (simulated boards of the
 * HAL stand-in). A board record opened here is what the camera-control library's
 * Vgc_initBoard takes. */
#ifndef GRABCORE_H
#define GRABCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The board record; opaque. */
typedef struct Fg_Struct Fg_Struct;

/* Opens board boardIndex with its hardware design. The applet name is kept for applets, which
 * the simulation does not run yet; flags are not used. Null when the board cannot be opened
 * (Fg_getLastErrorNumber(NULL) tells why: -101 board not opened, -102 design not loaded). */
Fg_Struct* Fg_Init(const char* applet, uint32_t boardIndex);
Fg_Struct* Fg_InitEx(const char* applet, uint32_t boardIndex, int32_t flags);

/* Releases a record opened by Fg_Init or Fg_InitEx. 0; -2 for a record that is not open. */
int32_t Fg_FreeGrabber(Fg_Struct* grabber);

/* The last error of a record, or of the last open (null record). */
int32_t Fg_getLastErrorNumber(Fg_Struct* grabber);

#ifdef __cplusplus
}
#endif

#endif /* GRABCORE_H */
