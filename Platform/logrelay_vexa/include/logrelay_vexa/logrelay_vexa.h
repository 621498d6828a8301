/* The outside logging library logrelay-vexa as the logging-library front (libvexa_log.so) uses
 * it: an initialisation pair, a mode and a log-message callback. This is our own stand-in's
 * interface, written from what the front expects of it. */
#ifndef LOGRELAY_VEXA_H
#define LOGRELAY_VEXA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives each log message: its level, the logger's name, the text and the registration's
 * context. */
typedef void (*VexaLogMsgCallback)(uint32_t level, const char* loggerName, const char* text,
                                   void* context);

/* Takes and returns one initialisation of the library. */
int32_t VexaLogInit(void);
void VexaLogDeinit(void);

/* Sets the mode (a bit set of the library's own); 0, or -1 before VexaLogInit. */
int32_t VexaLog_SetMode(uint32_t mode);
/* Stores the mode in *mode; 0, -1 for a null pointer. */
int32_t VexaLog_GetMode(uint32_t* mode);
/* Registers the callback (null removes it); 0, or -1 before VexaLogInit. */
int32_t VexaLog_RegisterLogMsgCallback(VexaLogMsgCallback callback, void* context);

/* Control interface for tests. */
typedef struct LogRelayVexaCounters {
  int32_t initCalls;
  int32_t deinitCalls;
} LogRelayVexaCounters;
LogRelayVexaCounters logrelay_vexa_control_counters(void);
/* Hands a message to the registered callback; 1 when there was one, else 0. */
int32_t logrelay_vexa_control_emit(uint32_t level, const char* loggerName, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* LOGRELAY_VEXA_H */
