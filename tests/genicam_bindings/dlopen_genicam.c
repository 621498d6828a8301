/* A C program that links nothing of the project: it loads the staged camera-control library
 * by path, initialises it twice and releases it twice, and checks that the initialisation
 * bound the outside libraries and brought up the logging front end (which loads the logging
 * back-end) without any of them being linked. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexa_test/SettingsCheck.h"

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* <stage>/bin/<file> when it is loaded in this process, else NULL. */
static void* Loaded(const char* stage, const char* file) {
  char path[4096];
  snprintf(path, sizeof path, "%s/bin/%s", stage, file);
  return dlopen(path, RTLD_NOW | RTLD_NOLOAD);
}

static int IsLoaded(const char* stage, const char* file) {
  return Loaded(stage, file) != NULL;
}

/* A function of the logging back-end stand-in's control interface (0 when it is missing). */
static void* Control(const char* stage, const char* name) {
  void* backend = Loaded(stage, "liblogrelay-dispatcher.so");
  return backend != NULL ? dlsym(backend, name) : NULL;
}

/* Number of logging front ends attached to the back-end, -1 when it is not loaded. */
static int AttachedFrontEnds(const char* stage) {
  int32_t (*count)(void) = (int32_t(*)(void))Control(stage, "logrelay_control_attached_count");
  return count != NULL ? count() : -1;
}

int main(void) {
  vexa_test_require_settings();
  const char* stage = getenv("VEXA_STAGE_DIR");
  if (stage == NULL) {
    fprintf(stderr, "VEXA_STAGE_DIR is not set\n");
    return 2;
  }
  char path[4096];
  snprintf(path, sizeof path, "%s/lib/libgenicam.so", stage);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  void (*init)(void) = (void (*)(void))dlsym(library, "GenICamInit");
  void (*deinit)(void) = (void (*)(void))dlsym(library, "GenICamDeinit");
  Check(init != NULL && deinit != NULL, "GenICamInit and GenICamDeinit are exported");
  if (init == NULL || deinit == NULL) return 1;

  Check(!IsLoaded(stage, "libvexa_hal.so"), "nothing is bound before GenICamInit");
  init();
  init();
  Check(IsLoaded(stage, "libvexa_hal.so"), "GenICamInit binds the HAL");
  Check(IsLoaded(stage, "libkelrt.so"), "GenICamInit binds kelrt");
  Check(IsLoaded(stage, "libgrabcore.so"), "GenICamInit binds grabcore");
  Check(AttachedFrontEnds(stage) == 1, "GenICamInit brings up the logging front end");
  /* The back-end tells every front end that holds a logger of that name; it knows the name
   * only when the library logger was created through it. */
  int32_t (*setLevel)(const char*, uint32_t) =
      (int32_t(*)(const char*, uint32_t))Control(stage, "logrelay_control_set_level");
  Check(setLevel != NULL && setLevel("vexa.genicam.lib", 3) == 1,
        "the library logger \"vexa.genicam.lib\" comes from the back-end");
  deinit();
  Check(AttachedFrontEnds(stage) == 1, "the first release keeps the library initialised");
  deinit();
  Check(AttachedFrontEnds(stage) == 0, "the last release destroys the logging singleton");
  /* The outside libraries stay loaded; a new first user initialises the library again. */
  Check(IsLoaded(stage, "libvexa_hal.so"), "the HAL stays loaded after the last release");
  init();
  Check(AttachedFrontEnds(stage) == 1, "a new first user brings the logging front end back");
  deinit();
  /* Internal names of the library are hidden: only its exports are visible. */
  Check(dlsym(library, "VHalRegisterRead") == NULL, "the binding stubs are not exported");
  return failures == 0 ? 0 : 1;
}
