/* The camera-control library's C interface (libgenicam.so). */
#ifndef VEXA_GENICAM_H
#define VEXA_GENICAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes one use count of the library and binds the HAL, the hardware-applet runtime and the
 * frame-grabber library. Balanced by GenICamDeinit; may be called any number of times. */
void GenICamInit(void);

/* Returns one use count; the last one releases the library's resources (the outside
 * libraries stay loaded). */
void GenICamDeinit(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GENICAM_H */
