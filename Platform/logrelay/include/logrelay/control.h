#pragma once

// Control interface of the logging back-end stand-in liblogrelay-dispatcher.so, for tests and
// examples. The library is loaded by the logging front end; a program reaches these functions
// by opening the same library (dlopen of the same path returns the loaded module) and looking
// them up by name.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receives every record that a front end hands to the back-end, on the thread that logs it,
// whether or not the logger's level lets it through to the output.
typedef void (*LogrelayRecordHook)(void* context, const char* loggerName, uint32_t level,
                                   const char* text);

// Installs the record hook (null removes it). Once it returns, the previous hook is not called
// any more.
typedef void (*LogrelayControlSetRecordHook)(LogrelayRecordHook hook, void* context);

// Sets the level threshold of a logger name, for names resolved later and for the logger
// already known; every attached front end is told of the change from a thread of the back-end,
// and the call returns after that. Returns the number of front ends told.
typedef int32_t (*LogrelayControlSetLevel)(const char* loggerName, uint32_t level);

// Tells every attached front end that the back-end detached, from a thread of the back-end.
// Returns the number of front ends told.
typedef int32_t (*LogrelayControlDetachAll)(void);

// Number of front ends attached now.
typedef int32_t (*LogrelayControlAttachedCount)(void);

#ifdef __cplusplus
}
#endif

#define LOGRELAY_CONTROL_SET_RECORD_HOOK "logrelay_control_set_record_hook"
#define LOGRELAY_CONTROL_SET_LEVEL "logrelay_control_set_level"
#define LOGRELAY_CONTROL_DETACH_ALL "logrelay_control_detach_all"
#define LOGRELAY_CONTROL_ATTACHED_COUNT "logrelay_control_attached_count"
