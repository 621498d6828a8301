/* The logging-library front (libvexa_log.so): binds the outside logging library logrelay-vexa
 * from the installation's bin folder and forwards its mode and callback functions.
 *
 * Codes of the front: -2 not bound, -3 already bound, -4 the logging library lacks the
 * function (VexaLog_GetErrorDescription gives their texts, docs/error-codes.md lists them).
 * Every other result is the logging library's own. */
#ifndef VEXA_LOG_H
#define VEXA_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The logging library's message callback: level, logger name, text, registration context. */
typedef void (*VexaLogMsgCallback)(uint32_t level, const char* loggerName, const char* text,
                                   void* context);

/* Loads and initialises the logging library and takes one use count. 0 when bound afterwards;
 * -3 when it was bound already (nothing changes); -2 when it cannot be loaded (no count kept,
 * the next call tries again). */
int32_t VexaLog_InitLibrary(void);
/* Gives the count of VexaLog_InitLibrary back; the last one releases the logging library (it
 * stays loaded). 0, or -2 when nothing is bound. */
int32_t VexaLog_FreeLibrary(void);

/* Forwarded unchanged to the logging library; -2 not bound, -4 missing there. */
int32_t VexaLog_SetMode(uint32_t mode);
int32_t VexaLog_GetMode(uint32_t* mode);
int32_t VexaLog_RegisterLogMsgCallback(VexaLogMsgCallback callback, void* context);

/* The English text of a code of the front ("Unknown Error." for any other code, the logging
 * library's own included); never null, never to be freed. Needs no binding. */
const char* VexaLog_GetErrorDescription(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_LOG_H */
