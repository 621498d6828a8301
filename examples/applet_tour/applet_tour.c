/* applet_tour: opens a board with the acquisition applet Grabmono and uses the camera on it.
 *
 *   applet_tour [board-index]
 *
 * Opens the board through the frame-grabber library with the applet, which loads the applet's
 * hardware image, and prints every readable parameter of the applet with its value and unit.
 * It then switches the applet's camera simulator on at 25 frames per second, sets a region and
 * acquires a few pictures, printing their numbers. Last it hands the same board record to the
 * camera-control library, scans the camera ports, connects the first camera and reads its
 * Width: the CoaXPress controller finds its registers through the design that the applet's
 * image holds. Exits 0 when every step succeeded. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

#include "grabcore.h"
#include "outside/ParameterInfoNode.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u
#define FIRST_OPERATOR_ID 1000000
#define PICTURES 3
#define PICTURE_TIMEOUT_S 2

/* Ids of the applet's own parameters. */
enum {
  FG_WIDTH = 100,
  FG_HEIGHT = 200,
  FG_CAMERASIMULATOR_ENABLE = 30099,
  FG_CAMERASIMULATOR_SELECT_MODE = 200328,
  FG_CAMERASIMULATOR_FRAMERATE = 200352
};
#define FG_CAMERASIMULATOR 1u
#define FG_FRAMERATE 2u

/* Prints one parameter of the tree with its value as the node's kind reads it. */
static void print_parameter(Fg_Struct* grabber, const ParameterInfoNode* node) {
  const char* unit = node->unit != NULL ? node->unit : "";
  int32_t status = 0;
  switch (node->kind) {
    case kParameterInfoDouble: {
      double value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 5);
      if (status == 0) printf("  %s = %g %s\n", node->name, value, unit);
      break;
    }
    case kParameterInfoUInt64:
    case kParameterInfoInt64: {
      uint64_t value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 4);
      if (status == 0) printf("  %s = %" PRIu64 " %s\n", node->name, value, unit);
      break;
    }
    case kParameterInfoString: {
      char text[1024] = "";
      status = Fg_getParameterWithType(grabber, node->id, text, 0, 6);
      if (status == 0) printf("  %s = \"%s\" %s\n", node->name, text, unit);
      break;
    }
    default: {
      uint32_t value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 2);
      if (status == 0) printf("  %s = %" PRIu32 " %s\n", node->name, value, unit);
      break;
    }
  }
  if (status != 0) printf("  %s: not readable here (%" PRId32 ")\n", node->name, status);
}

/* Prints the readable parameters of a category and its sub-categories. */
static void print_category(Fg_Struct* grabber, const ParameterInfoNode* category) {
  for (int32_t i = 0; i < category->value.category.childCount; ++i) {
    const ParameterInfoNode* node = category->value.category.children[i];
    if (node->kind == kParameterInfoCategory) {
      print_category(grabber, node);
    } else if ((node->access & 1u) != 0 && node->id < FIRST_OPERATOR_ID) {
      print_parameter(grabber, node);
    }
  }
}

static int show_parameters(Fg_Struct* grabber) {
  const ParameterInfoNode* root = (const ParameterInfoNode*)Fg_getParameterInfo(grabber, 0);
  if (root == NULL) {
    fprintf(stderr, "applet_tour: the applet has no parameter tree\n");
    return 1;
  }
  printf("Parameters of the applet:\n");
  for (; root != NULL; root = root->prevRoot) print_category(grabber, root);
  return 0;
}

/* Runs the camera simulator at 25 frames per second on a region and acquires a few pictures. */
static int acquire_from_simulator(Fg_Struct* grabber) {
  const uint32_t source = FG_CAMERASIMULATOR;
  const uint32_t mode = FG_FRAMERATE;
  const double rate = 25.0;
  const uint32_t width = 640;
  const uint32_t height = 480;
  int32_t status = Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_ENABLE, &source, 0, 2);
  if (status == 0) {
    status = Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_SELECT_MODE, &mode, 0, 2);
  }
  if (status == 0) {
    status = Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_FRAMERATE, &rate, 0, 5);
  }
  if (status == 0) status = Fg_setParameterWithType(grabber, FG_WIDTH, &width, 0, 2);
  if (status == 0) status = Fg_setParameterWithType(grabber, FG_HEIGHT, &height, 0, 2);
  if (status != 0) {
    fprintf(stderr, "applet_tour: setting up the simulator failed (%" PRId32 ")\n", status);
    return 1;
  }
  double applied = 0;
  Fg_getParameterWithType(grabber, FG_CAMERASIMULATOR_FRAMERATE, &applied, 0, 5);
  printf("Camera simulator on at %g frames per second, region %" PRIu32 " x %" PRIu32 "\n", applied,
         width, height);
  status = Fg_AcquireEx(grabber, 0, PICTURES, 0, NULL);
  if (status != 0) {
    fprintf(stderr, "applet_tour: the acquisition does not start (%" PRId32 ")\n", status);
    return 1;
  }
  for (int64_t picture = 1; picture <= PICTURES; ++picture) {
    const int64_t last =
        Fg_getLastPicNumberBlockingEx(grabber, picture, 0, PICTURE_TIMEOUT_S, NULL);
    printf("Picture %" PRId64 ": last picture number %" PRId64 "\n", picture, last);
  }
  Fg_stopAcquireEx(grabber, 0, NULL, 0);
  return 0;
}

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

  int failed = show_parameters(grabber);
  if (!failed) failed = acquire_from_simulator(grabber);
  if (failed) {
    Fg_FreeGrabber(grabber);
    return failed;
  }

  VgcBoardHandle* board = NULL;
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
