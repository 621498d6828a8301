#pragma once

// The binary interface between the logging front end and the logging back-end library
// logrelay-dispatcher, which exports a descriptor under the data symbol
// "logrelay_dispatcher_descriptor".

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Front-end callbacks the back-end may call from any thread.
typedef void (*LogrelayDetachedCallback)(void);
typedef void (*LogrelayLevelChangedCallback)(uint64_t loggerId, uint32_t level);

// Back-end entries the back-end fills in during attach.
// Resolves a logger name to the back-end's id for it and the level threshold of that name.
typedef void (*LogrelayResolveLogger)(const char* name, uint64_t* loggerId, uint32_t* level);
// Writes one finished record; the two trailing values are passed through (always 0 here).
typedef void (*LogrelayWriteRecord)(uint64_t loggerId, uint32_t level, const char* text,
                                    uint32_t value, uint64_t extra);

// Attach: the front-end object (an opaque identity), its two callbacks, and the addresses of
// its resolve and write entries, which the back-end fills in. The result is not used.
typedef int32_t (*LogrelayAttach)(void* frontEnd, LogrelayDetachedCallback detached,
                                  LogrelayLevelChangedCallback levelChanged,
                                  LogrelayResolveLogger* resolve, LogrelayWriteRecord* write);
// Detach: after it returns the back-end calls none of that front end's callbacks any more.
typedef void (*LogrelayDetach)(void* frontEnd);

typedef struct LogrelayDispatcherDescriptor {
  LogrelayAttach attach;
  LogrelayDetach detach;
} LogrelayDispatcherDescriptor;

#ifdef __cplusplus
}
#endif

// Name of the back-end library (bare name) and of its descriptor symbol.
#define LOGRELAY_DISPATCHER_LIBRARY "logrelay-dispatcher"
#define LOGRELAY_DISPATCHER_DESCRIPTOR_SYMBOL "logrelay_dispatcher_descriptor"
