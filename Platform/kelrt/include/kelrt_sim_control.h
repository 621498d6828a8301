/* Test control of the hardware-applet runtime stand-in (libkelrt.so): exported beside the Kel*
 * functions. State is per process; every function is thread-safe. */
#ifndef KELRT_SIM_CONTROL_H
#define KELRT_SIM_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where an open took its design from. */
enum { KEL_SIM_OPEN_FILE = 0, KEL_SIM_OPEN_MEMORY = 1 };

/* One open of a design, successful or not, as it was asked for. */
typedef struct KelSimOpenRecord {
  int32_t source;    /* KEL_SIM_OPEN_FILE or KEL_SIM_OPEN_MEMORY */
  char path[4096];   /* file opens: the path as given, cut to fit; memory opens: empty */
  uint64_t length;   /* memory opens: the byte count given; file opens: 0 */
  int32_t boardType; /* file opens: the board type given; memory opens: 0 */
  uint32_t flags;    /* the flags given (0 for the opens that take none) */
  int32_t opened;    /* 1 when a design handle was answered, else 0 */
} KelSimOpenRecord;

/* The number of design handles open now. */
int32_t KelSimOpenDesignCount(void);

/* Copies up to `capacity` records of the open log, oldest first, into `records` (which may be
 * null when `capacity` is 0) and answers the number of records the log holds. */
int32_t KelSimReadOpenLog(KelSimOpenRecord* records, int32_t capacity);
/* Empties the open log. */
void KelSimClearOpenLog(void);

/* The next `count` opens of any kind fail (answer null); they are logged. 0 ends a failure
 * still pending. */
void KelSimFailNextOpens(int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* KELRT_SIM_CONTROL_H */
