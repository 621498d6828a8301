/* Test control of the frame-grabber library stand-in (libgrabcore.so): exported beside the Fg_*
 * functions. State is per process; every function is thread-safe. */
#ifndef GRABCORE_SIM_CONTROL_H
#define GRABCORE_SIM_CONTROL_H

#include <stdint.h>

#include "outside/OperatorText.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Fg_Struct Fg_Struct;

/* The board context (BoardContext.h layout) of an open board record; null for anything else. */
void* GrabcoreSimBoardContext(Fg_Struct* record);

/* One call of the ordered log: id look-ups, operator reads and writes, the inner-handle inits
 * and the calls that inner handles only record. */
typedef struct GrabcoreSimCall {
  char function[48];                      /* the export called */
  const void* handle;                     /* its grabber handle (null for the inits) */
  char path[VEXA_OPERATOR_TEXT_CAPACITY]; /* operator path, kel name, file or applet name */
  int32_t id;                             /* operator id (look-ups: the id answered) */
  uint32_t dma;
  int32_t type;                            /* parameter type code */
  char value[VEXA_OPERATOR_TEXT_CAPACITY]; /* value read or written, as text (integers in
                                              decimal, doubles %.17g); recorded calls: their
                                              further arguments */
  int32_t result;                          /* inits: 0 for a handle, else the last error */
  const void* context;                     /* inits: board context, image handle, flags */
  const void* image;
  int32_t flags;
} GrabcoreSimCall;

/* Copies up to `capacity` calls, oldest first (`calls` may be null when `capacity` is 0);
 * answers the number of calls the log holds. The log holds the newest 65,536 calls: an older
 * call gives way to each new one. */
int32_t GrabcoreSimReadLog(GrabcoreSimCall* calls, int32_t capacity);
void GrabcoreSimClearLog(void);

/* The next Fg_InitHandleSlaveAware or Fg_InitHandle answers null and leaves `lastError` (0
 * included) for Fg_getLastErrorNumber(NULL). */
void GrabcoreSimFailNextInit(int32_t lastError);

/* The next `count` reads and writes of the operator at `path` answer `code` (count 0 ends it). */
void GrabcoreSimFailOperator(const char* path, int32_t code, int32_t count);

/* The operator write on an inner handle that follows `after` further writes answers `code`, once
 * (reads are not counted and never fail); a negative `after` ends it. */
void GrabcoreSimFailWrite(int32_t after, int32_t code);

/* What Fg_getParameterIdByName answers for a path the design does not declare: 0 or a negative
 * code (FG_SIM_UNKNOWN_PARAMETER at start). */
void GrabcoreSimSetUnknownPathAnswer(int32_t answer);

/* Overrides of the design's operators, applied to every inner handle made from now on until
 * cleared: `value` replaces the operator's initial value (an operator that lacks the path, or
 * whose kind cannot hold the value, becomes a read-write text operator); null removes it.
 * 0, or -1 for a null path or a text beyond the capacity. */
int32_t GrabcoreSimOverrideOperator(const char* path, const char* value);
void GrabcoreSimClearOverrides(void);

/* The parameter-information tree that Fg_getParameterInfo(handle, port) answers (an applet's
 * on a board record that runs one, grabcore's own on an inner handle) as text, read by
 * grabcore's own walk: the roots newest first, each followed by its nodes depth first, one line
 * per node with every field its kind uses, indented by depth. Copies the text with its NUL when
 * `capacity` exceeds its length; answers the length, or -1 when there is no tree. */
int32_t GrabcoreSimDescribeParameterTree(Fg_Struct* handle, uint32_t port, char* text,
                                         int32_t capacity);

/* The simulated design behind an inner handle. Each function below answers 0, or
 * FG_SIM_INVALID_HANDLE for a handle that is no open inner handle. */

/* The inner handle that the applet of an open board record made last (whose design the board
 * runs); null when there is none. */
Fg_Struct* GrabcoreSimInnerHandle(Fg_Struct* board);

/* The fill level (percent) of the design's image buffer and its overflow flag, as its
 * "Buffer_0_DRAM_FillLevel" and "Overflow_OverflowOccurred" operators read them. */
int32_t GrabcoreSimSetBufferFill(Fg_Struct* inner, uint64_t fillLevel, uint32_t overflow);

/* `count` pulses at front input `input` (0 to 3), `periodTicks` 3.2 ns cycles apart, now. */
int32_t GrabcoreSimInjectInputPulses(Fg_Struct* inner, uint32_t input, uint32_t count,
                                     uint32_t periodTicks);

/* A camera frame that did not answer its trigger: the missing-frame status bit (bit 2 of
 * "Monitoring_ReadQueueStatus_Status") until its clear. */
int32_t GrabcoreSimMissCameraFrame(Fg_Struct* inner);

/* What the design's trigger system has counted since the inner handle was made. */
typedef struct GrabcoreSimTriggerCounters {
  uint64_t inputPulses[4];       /* pulses at front inputs 0 to 3, after the debounce */
  uint64_t softwarePulses;       /* software trigger pulses received */
  uint64_t generatorPulses;      /* pulses the generator sent to the pulse-form generators */
  uint64_t pulseFormPulses[4];   /* pulses each pulse-form generator passed */
  uint64_t cameraPulses;         /* trigger pulses sent to the camera */
  uint64_t frontOutputPulses[2]; /* pulses at front outputs 0 and 1 */
  uint64_t queued;               /* triggers waiting in the queue now */
} GrabcoreSimTriggerCounters;
int32_t GrabcoreSimReadTriggerCounters(Fg_Struct* inner, GrabcoreSimTriggerCounters* counters);

/* The camera simulator's line and frame period in seconds as its operators set them (0 when it
 * stalls), and whether it feeds the acquisition (1) or the camera port does (0); null
 * pointers are skipped. */
int32_t GrabcoreSimSimulatorTiming(Fg_Struct* inner, double* linePeriod, double* framePeriod,
                                   int32_t* selected);

/* Ends every failure, override and answer above and empties the log. */
void GrabcoreSimReset(void);

#ifdef __cplusplus
}
#endif

#endif /* GRABCORE_SIM_CONTROL_H */
