/* Creates the applet as grabcore does, from a program that links nothing of the project: the
 * staged grabcore, kelrt and libGrabmono.so are loaded with dlopen and reached through their
 * exports and control interfaces.
 *
 * Board 0 of the board file (VEXA_SIM_BOARDS: one board of type 2915 running the Grabmono
 * design) is opened with Fg_Init(NULL, 0); its board context goes to Std_entry(context,
 * &status, 1). kelrt's log must show the image opened from memory with 14,267,141 bytes and
 * flags 1; grabcore's log the inner-handle init, the 110 id look-ups in path order, the
 * discovery's reads and the trigger clear writes 1, 1, 0; Fg_FreeGrabber through the applet
 * frees the inner handle first, and kelrt's count of open designs returns. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "OperatorPaths.h"
#include "grabcore_sim_control.h"
#include "kelrt_sim_control.h"
#include "vexa_test/SettingsCheck.h"

#define IMAGE_SIZE 14267141u
/* Caps the grabcore log entries read into calls. A log longer than this skips the detailed checks
   below. */
#define MAX_CALLS 4096

/* The program links nothing of the project, so it declares its own pointer types to match the
   exports it looks up. */
typedef struct Fg_Struct Fg_Struct;
typedef void* (*StdEntryFunction)(void*, int32_t*, int32_t);
typedef int32_t (*AppletFreeGrabberFunction)(void**);
typedef Fg_Struct* (*InitFunction)(const char*, uint32_t);
typedef int32_t (*FreeGrabberFunction)(Fg_Struct*);
typedef void* (*BoardContextFunction)(Fg_Struct*);
typedef int32_t (*ReadLogFunction)(GrabcoreSimCall*, int32_t);
typedef void (*ClearFunction)(void);
typedef int32_t (*CountFunction)(void);
typedef int32_t (*ReadOpenLogFunction)(KelSimOpenRecord*, int32_t);

/* The X-macro expands each entry of GRABMONO_OPERATOR_PATHS into kPaths in list order. PATH_COUNT
   is their number and places the look-ups at calls[1] through calls[PATH_COUNT]. */
#define APPLET_PATH(shortName, path, getter, setter) path,
static const char* const kPaths[] = {GRABMONO_OPERATOR_PATHS(APPLET_PATH)};
#define PATH_COUNT (sizeof kPaths / sizeof kPaths[0])

/* Every failed check adds one here and the run goes on, so all failures get printed. main answers
   1 if any occurred. */
static int failures = 0;

static void check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "applet_std_entry: %s\n", what);
    ++failures;
  }
}

/* RTLD_NOW makes unresolved symbols fail at load time. dlerror's text is printed when a library
   does not open. */
static void* open_library(const char* stage, const char* relative) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", stage, relative);
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) fprintf(stderr, "applet_std_entry: %s\n", dlerror());
  return module;
}

/* A null module gives null without calling dlsym, so a library that failed to open only reports
   its names as missing. */
static void* symbol(void* module, const char* name) {
  void* address = module != NULL ? dlsym(module, name) : NULL;
  if (address == NULL) fprintf(stderr, "applet_std_entry: no %s\n", name);
  return address;
}

/* Static, so the 4096 records are not on the stack. The same array is reused for the log after the
   free. */
static GrabcoreSimCall calls[MAX_CALLS];

int main(void) {
  vexa_test_require_settings();
  const char* stage = getenv("VEXA_STAGE_DIR");
  /* Exit code 2 means the stage is not set, which keeps it apart from 1 for a load or check
     failure. */
  if (stage == NULL) return 2;
  void* grabcore = open_library(stage, "bin/libgrabcore.so");
  void* kelrt = open_library(stage, "bin/libkelrt.so");
  void* applet = open_library(stage, "Hardware Applets/libGrabmono.so");
  if (grabcore == NULL || kelrt == NULL || applet == NULL) return 1;

  InitFunction init = (InitFunction)symbol(grabcore, "Fg_Init");
  FreeGrabberFunction freeRecord = (FreeGrabberFunction)symbol(grabcore, "Fg_FreeGrabber");
  BoardContextFunction boardContext =
      (BoardContextFunction)symbol(grabcore, "GrabcoreSimBoardContext");
  ReadLogFunction readLog = (ReadLogFunction)symbol(grabcore, "GrabcoreSimReadLog");
  ClearFunction clearLog = (ClearFunction)symbol(grabcore, "GrabcoreSimClearLog");
  CountFunction openDesigns = (CountFunction)symbol(kelrt, "KelSimOpenDesignCount");
  ReadOpenLogFunction readOpens = (ReadOpenLogFunction)symbol(kelrt, "KelSimReadOpenLog");
  ClearFunction clearOpens = (ClearFunction)symbol(kelrt, "KelSimClearOpenLog");
  StdEntryFunction stdEntry = (StdEntryFunction)symbol(applet, "Std_entry");
  /* The applet's own Fg_FreeGrabber. It is found through the applet's module handle, apart from
     grabcore's function of the same name. */
  AppletFreeGrabberFunction appletFree =
      (AppletFreeGrabberFunction)symbol(applet, "Fg_FreeGrabber");
  if (!init || !freeRecord || !boardContext || !readLog || !clearLog || !openDesigns ||
      !readOpens || !clearOpens || !stdEntry || !appletFree) {
    return 1;
  }

  Fg_Struct* record = init(NULL, 0);
  check(record != NULL, "board 0 does not open");
  if (record == NULL) return 1;
  void* context = boardContext(record);
  check(context != NULL, "the record has no board context");
  /* The count is taken and both logs are cleared before Std_entry, so the logs hold only what the
     creation did and the count difference is its own open. */
  const int32_t designsBefore = openDesigns();
  clearLog();
  clearOpens();

  /* Status starts at -1, so a Std_entry that never writes it fails the check. */
  int32_t status = -1;
  void* object = stdEntry(context, &status, 1);
  check(object != NULL && status == 0, "Std_entry creates no object");

  /* There is room for four records, so an extra open can show up as a count above one. */
  KelSimOpenRecord opens[4];
  const int32_t openCount = readOpens(opens, 4);
  check(openCount == 1, "kelrt was not asked for exactly one open");
  if (openCount >= 1) {
    check(opens[0].source == KEL_SIM_OPEN_MEMORY, "the image is not opened from memory");
    check(opens[0].length == IMAGE_SIZE, "the image is not 14,267,141 bytes long");
    check(opens[0].flags == 1, "the image is not opened with flags 1");
    check(opens[0].opened == 1, "kelrt refused the image");
  }
  check(openDesigns() == designsBefore + 1, "no design handle is open for the applet");

  const int32_t callCount = readLog(calls, MAX_CALLS);
  /* The log must hold the init, one look-up per path and further calls. With 110 paths that means
     more than 114 entries. */
  check(callCount > (int32_t)PATH_COUNT + 4, "grabcore's log is too short");
  /* The second bound keeps every index inside calls when readLog reports more than MAX_CALLS. */
  if (callCount > (int32_t)PATH_COUNT + 4 && callCount <= MAX_CALLS) {
    const GrabcoreSimCall* first = &calls[0];
    check(strcmp(first->function, "Fg_InitHandleSlaveAware") == 0, "no Fg_InitHandleSlaveAware");
    check(strcmp(first->path, "Grabmono.kel") == 0, "the kel name is not Grabmono.kel");
    check(first->context == context, "the init got another board context");
    check(first->image != NULL, "the init got no image");
    check(first->flags == 1, "the init did not get the flags");
    /* The inner handle is taken from the first look-up. Every later look-up, read and write must
       carry that same handle. */
    const void* inner = NULL;
    for (size_t i = 0; i < PATH_COUNT; ++i) {
      const GrabcoreSimCall* call = &calls[1 + i];
      check(strcmp(call->function, "Fg_getParameterIdByName") == 0, "a look-up is missing");
      check(strcmp(call->path, kPaths[i]) == 0, "a look-up is out of path order");
      check(call->id > 0, "the design lacks a path");
      if (inner == NULL) inner = call->handle;
      check(call->handle != NULL && call->handle == inner, "a call without the inner handle");
    }
    int reads = 0;
    int writes = 0;
    const char* written[3] = {NULL, NULL, NULL};
    /* After the init and the look-ups, the remaining calls are counted as reads and writes. */
    for (int32_t i = 1 + (int32_t)PATH_COUNT; i < callCount; ++i) {
      check(calls[i].handle == inner, "a call without the inner handle");
      if (strcmp(calls[i].function, "Fg_getParameterWithType") == 0) ++reads;
      if (strcmp(calls[i].function, "Fg_setParameterWithType") == 0) {
        /* Only the first three values are kept, but every write is counted, so extra writes still
           fail writes == 3. */
        if (writes < 3) written[writes] = calls[i].value;
        ++writes;
      }
    }
    /* The threshold is 2 * 3 + 3 + 2 * 2 = 13 reads at least. */
    check(reads >= 2 * 3 + 3 + 2 * 2, "the discovery did not read the debug and output formats");
    check(writes == 3, "the trigger clear is not three writes");
    if (writes == 3) {
      check(strcmp(written[0], "1") == 0 && strcmp(written[1], "1") == 0 &&
                strcmp(written[2], "0") == 0,
            "the trigger clear does not write 1, 1, 0");
    }
  }

  /* The log is cleared so that calls[0] after the free is the first thing the applet's free did. */
  clearLog();
  check(appletFree(&object) == 0, "Fg_FreeGrabber through the applet fails");
  /* appletFree gets the address of the handle word and must leave null in it. */
  check(object == NULL, "the handle word still holds the object");
  const int32_t afterFree = readLog(calls, MAX_CALLS);
  check(afterFree >= 1 && strcmp(calls[0].function, "Fg_FreeGrabber") == 0,
        "the inner handle is not freed first");
  /* Kelrt's count must return to its value before creation, and only then is grabcore's own record
     freed. */
  check(openDesigns() == designsBefore, "kelrt's count of open designs does not return");
  check(freeRecord(record) == 0, "the record does not close");
  if (failures == 0) printf("applet_std_entry: passed\n");
  return failures == 0 ? 0 : 1;
}
