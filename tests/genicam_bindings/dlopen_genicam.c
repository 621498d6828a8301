/* A C program that links nothing of the project: it loads the staged camera-control library
 * by path, initialises it twice and releases it twice, and checks that the initialisation
 * bound the outside libraries and brought up the logging front end (which loads the logging
 * back-end) without any of them being linked. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Whether <stage>/bin/<file> is loaded in this process. */
static int IsLoaded(const char* stage, const char* file) {
  char path[4096];
  snprintf(path, sizeof path, "%s/bin/%s", stage, file);
  void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  return module != NULL;
}

int main(void) {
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
  Check(IsLoaded(stage, "liblogrelay-dispatcher.so"), "GenICamInit creates the library logger");
  deinit();
  deinit();
  /* The outside libraries stay loaded; a new first user initialises the library again. */
  Check(IsLoaded(stage, "libvexa_hal.so"), "the HAL stays loaded after the last release");
  init();
  deinit();
  /* Internal names of the library are hidden: only its exports are visible. */
  Check(dlsym(library, "VHalRegisterRead") == NULL, "the binding stubs are not exported");
  return failures == 0 ? 0 : 1;
}
