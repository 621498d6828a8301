/* applet_tour: opens a board with the acquisition applet Grabmono and uses the camera on it.
 *
 *   applet_tour [board-index]
 *
 * Opens the board through the frame-grabber library with the applet, which loads the applet's
 * hardware image, then hands the same board record to the camera-control library, scans the
 * camera ports, connects the first camera and reads its Width: the CoaXPress controller finds
 * its registers through the design that the applet's image holds. Exits 0 when every step
 * succeeded. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "grabcore.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u

static int report(const char* what, int32_t status) {
  fprintf(stderr, "applet_tour: %s failed: %s (%" PRId32 ")\n", what,
          Vgc_getErrorDescription(status), status);
  return 1;
}

/* Scans the board's ports, connects the first camera found and reads its Width. */
static int use_camera(VgcBoardHandle* board) {
  int32_t status = Vgc_scanPorts(board, ALL_PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
  if (status != 0) return report("Scanning the camera ports", status);
  const int32_t count = Vgc_getCameraCount(board);
  printf("Cameras found: %" PRId32 "\n", count);
  for (uint32_t i = 0; i < (uint32_t)count; ++i) {
    VgcCameraHandle* camera = NULL;
    if (Vgc_getCameraByIndex(board, i, &camera) != 0 || camera == NULL) continue;
    if (!Vgc_isCameraAvailableAtIndex(board, i)) continue;
    status = Vgc_connectCamera(camera);
    if (status != 0) return report("Connecting the camera", status);
    int64_t width = 0;
    status = Vgc_getIntegerValue(camera, "Width", &width);
    if (status != 0) return report("Reading Width", status);
    printf("Camera %" PRIu32 " connected, Width = %" PRId64 "\n", i, width);
    return 0;
  }
  fprintf(stderr, "applet_tour: no camera on the board\n");
  return 1;
}

int main(int argc, char** argv) {
  const uint32_t boardIndex = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : 0;

  Fg_Struct* grabber = Fg_Init("Grabmono", boardIndex);
  if (grabber == NULL) {
    fprintf(stderr,
            "applet_tour: board %" PRIu32 " cannot be opened with Grabmono (error %" PRId32 ")\n",
            boardIndex, Fg_getLastErrorNumber(NULL));
    return 1;
  }
  const int32_t lastError = Fg_getLastErrorNumber(grabber);
  if (lastError != 0) {
    fprintf(stderr, "applet_tour: the applet reports error %" PRId32 "\n", lastError);
    Fg_FreeGrabber(grabber);
    return 1;
  }
  printf("Board %" PRIu32 ": applet Grabmono loaded\n", boardIndex);

  VgcBoardHandle* board = NULL;
  int failed = 0;
  const int32_t status = Vgc_initBoard(grabber, 0, &board);
  if (status != 0) {
    failed = report("Initialising the camera-control library on the board", status);
  } else {
    failed = use_camera(board);
    Vgc_freeBoard(board);
  }
  Fg_FreeGrabber(grabber);
  return failed;
}
