// An applet for the frame-grabber library stand-in's tests: every export of the applet list
// notes its name and grabber handle and answers a value of its own, so that a test sees which
// export a call on a board record reached and with what.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "outside/AppletExports.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

struct AppletObject {
  void* boardContext;
  int32_t flags;
};

namespace {

const char* lastExport = "";
AppletGrabberHandle lastHandle = nullptr;
AppletObject* lastObject = nullptr;

// What every export of a result type answers.
template <typename Result>
Result Answer() {
  if constexpr (std::is_pointer_v<Result>) {
    return reinterpret_cast<Result>(uintptr_t{0x4240});
  } else {
    return static_cast<Result>(4242);
  }
}

// Arguments the probe takes and does not look at.
template <typename... Arguments>
void Ignore(const Arguments&...) {}

}  // namespace

// Creates an object, or fails with the status in PROBE_APPLET_FAIL when that is set.
PROBE_EXPORT AppletObject* Std_entry(void* boardContext, int32_t* status, int32_t flags) {
  lastExport = "Std_entry";
  if (const char* fail = std::getenv("PROBE_APPLET_FAIL")) {
    *status = std::atoi(fail);
    return nullptr;
  }
  *status = 0;
  lastObject = new AppletObject{boardContext, flags};
  return lastObject;
}

#define PROBE_DEFINE(result, name, parameters, arguments) \
  PROBE_EXPORT result name parameters {                   \
    lastExport = #name;                                   \
    lastHandle = handle;                                  \
    Ignore arguments;                                     \
    if (std::strcmp(#name, "Fg_FreeGrabber") == 0) {      \
      delete *handle;                                     \
      *handle = nullptr;                                  \
    }                                                     \
    return Answer<result>();                              \
  }
VEXA_APPLET_HANDLE_EXPORTS(PROBE_DEFINE)
#undef PROBE_DEFINE

// What the tests ask the probe.
PROBE_EXPORT const char* ProbeLastExport() {
  return lastExport;
}
PROBE_EXPORT AppletGrabberHandle ProbeLastHandle() {
  return lastHandle;
}
PROBE_EXPORT AppletObject* ProbeLastObject() {
  return lastObject;
}
PROBE_EXPORT void* ProbeObjectContext(AppletObject* object) {
  return object->boardContext;
}
PROBE_EXPORT int32_t ProbeObjectFlags(AppletObject* object) {
  return object->flags;
}
