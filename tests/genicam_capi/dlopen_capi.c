/* An application that links nothing of the project: it loads the frame-grabber stand-in and
 * the camera-control library from the staged tree with dlopen, opens the simulated board,
 * scans, connects the camera, reads Width and the CoaXPress Standard register and frees
 * everything. Exit status 0 on success. */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_test/SettingsCheck.h"

/* Declares p_<name> with the type of the header's prototype and fills it through dlsym. The
   program therefore needs no link-time symbol from either library. A missing symbol leaves the
   pointer null, and the combined check below catches that. */
#define LOOKUP(library, name) __typeof__(&name) p_##name = (__typeof__(&name))dlsym(library, #name)

static void* load(const char* folder, const char* file) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s/%s", getenv("VEXA_STAGE_DIR"), folder, file);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "%s\n", dlerror());
  return library;
}

/* Prints the failed condition with its line and makes the enclosing function return 1. It only
   fits in main, whose return value is the exit status. */
#define CHECK(condition)                                             \
  do {                                                               \
    if (!(condition)) {                                              \
      fprintf(stderr, "line %d: %s failed\n", __LINE__, #condition); \
      return 1;                                                      \
    }                                                                \
  } while (0)

int main(void) {
  vexa_test_require_settings();
  void* grabcore = load("bin", "libgrabcore.so");
  void* genicam = load("lib", "libgenicam.so");
  CHECK(grabcore != NULL && genicam != NULL);
  LOOKUP(grabcore, Fg_Init);
  LOOKUP(grabcore, Fg_FreeGrabber);
  LOOKUP(genicam, Vgc_initBoard);
  LOOKUP(genicam, Vgc_scanPorts);
  LOOKUP(genicam, Vgc_getCamera);
  LOOKUP(genicam, Vgc_connectCamera);
  LOOKUP(genicam, Vgc_getIntegerValue);
  LOOKUP(genicam, Vgc_registerReadFromCamera);
  LOOKUP(genicam, Vgc_freeBoard);
  LOOKUP(genicam, Vgc_getErrorDescription);
  CHECK(p_Fg_Init && p_Fg_FreeGrabber && p_Vgc_initBoard && p_Vgc_scanPorts && p_Vgc_getCamera &&
        p_Vgc_connectCamera && p_Vgc_getIntegerValue && p_Vgc_registerReadFromCamera &&
        p_Vgc_freeBoard && p_Vgc_getErrorDescription);

  /* The calls run in the order a linked application uses: open the grabber, initialise board 0
     from it, scan with the mask 0xF, take the camera of port 0 and connect it. */
  Fg_Struct* grabber = p_Fg_Init(NULL, 0);
  CHECK(grabber != NULL);
  VgcBoardHandle* board = NULL;
  CHECK(p_Vgc_initBoard(grabber, 0, &board) == 0);
  CHECK(p_Vgc_scanPorts(board, 0xF, 1000, 0) == 0);
  VgcCameraHandle* camera = NULL;
  CHECK(p_Vgc_getCamera(board, 0, &camera) == 0);
  const int32_t status = p_Vgc_connectCamera(camera);
  /* Prints the library's description of a failing connect status before the check below ends the
     run. */
  if (status != 0) fprintf(stderr, "connect: %s\n", p_Vgc_getErrorDescription(status));
  CHECK(status == 0);
  int64_t width = 0;
  CHECK(p_Vgc_getIntegerValue(camera, "Width", &width) == 0 && width > 0);
  uint32_t standard = 0;
  /* Reads the 32-bit register at address 0 and compares it with the fixed value the simulated
     camera must answer. */
  CHECK(p_Vgc_registerReadFromCamera(camera, &standard, 0x0000) == 0);
  CHECK(standard == 0xC0A79AE5u);
  printf("Width %" PRId64 ", Standard 0x%08" PRIX32 "\n", width, standard);
  /* The board is freed before the grabber it was initialised from, and only the grabber's release
     status is checked. */
  p_Vgc_freeBoard(board);
  CHECK(p_Fg_FreeGrabber(grabber) == 0);
  return 0;
}
