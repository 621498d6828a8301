/* camera_info: lists the cameras on a frame-grabber board and prints what they tell about
 * themselves.
 *
 *   camera_info [board-index]
 *
 * Opens the board through the frame-grabber library, hands it to the camera-control library,
 * scans the camera ports, connects each camera found to its GenICam description and prints its
 * identification, its image geometry and pixel format (those of them its description declares)
 * and its CoaXPress Standard bootstrap register. Exits 0 when every step succeeded; a run that
 * goes so leaves no log record, on every kind of board.
 *
 * The program to start from: it needs nothing but the installed headers and libraries, so a
 * copy of this file builds on its own:
 *   eval cc -o camera_info camera_info.c $(pkg-config --cflags --libs vexa-genicam) */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grabcore.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u
#define STANDARD_REGISTER 0x0000u

static const char program[] = "camera_info";
static const char usage[] =
    "usage: camera_info [board-index]\n"
    "\n"
    "Opens board <board-index> (a number, 0 by default), scans its camera ports and prints what\n"
    "each camera found tells about itself: identification, image geometry, pixel format and\n"
    "the CoaXPress Standard bootstrap register. The simulated boards come from the board file\n"
    "that VEXA_SIM_BOARDS names; without it there is one board, 0, with a camera on port 0.\n";

/* Names a failed step with the code's text; returns 1. */
static int report(const char* what, int32_t status) {
  fprintf(stderr, "%s: %s failed: %s (%" PRId32 ")\n", program, what,
          Vgc_getErrorDescription(status), status);
  return 1;
}

/* The board index of the arguments (0 when none is given). Returns -1 when the program goes on,
 * else the status it ends with: 0 after --help, 2 for arguments it cannot use. */
static int board_argument(int argc, char** argv, uint32_t* index) {
  *index = 0;
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc > 2) {
    fprintf(stderr, "%s: too many arguments (%s --help tells the arguments)\n", program, program);
    return 2;
  }
  if (argc == 2) {
    char* end = NULL;
    errno = 0;
    const unsigned long value = strtoul(argv[1], &end, 0);
    if (argv[1][0] < '0' || argv[1][0] > '9' || *end != '\0' || errno != 0 || value > UINT32_MAX) {
      fprintf(stderr, "%s: '%s' is not a board index (%s --help tells the arguments)\n", program,
              argv[1], program);
      return 2;
    }
    *index = (uint32_t)value;
  }
  return -1;
}

static const char* text_or_dash(const char* text) {
  return text != NULL && text[0] != '\0' ? text : "-";
}

/* The camera's GenICam description as text (the board's copy, of the camera connected last), or
 * NULL; free it. */
static char* read_description(VgcCameraHandle* camera) {
  size_t size = 0;
  if (Vgc_getGenICamXML(camera, NULL, &size) != 0) return NULL;
  char* text = malloc(size + 1);
  if (text == NULL) return NULL;
  if (Vgc_getGenICamXML(camera, text, &size) != 0) {
    free(text);
    return NULL;
  }
  text[size] = '\0';
  return text;
}

/* Whether the description declares a feature of that name. A program asks a camera only for
 * the features its description has: asking for another is a mistake, which the library names
 * in an error record. Cameras differ: the simulated Camera Link camera, for one, has no Height. */
static int declares(const char* description, const char* name) {
  char pattern[96];
  snprintf(pattern, sizeof pattern, " Name=\"%s\"", name);
  return description != NULL && strstr(description, pattern) != NULL;
}

/* Prints the feature's line: its value through print, or that the camera does not have it. */
static void print_feature(VgcCameraHandle* camera, const char* description, const char* name,
                          void (*print)(VgcCameraHandle*, const char*)) {
  if (declares(description, name)) {
    print(camera, name);
  } else {
    printf("    %-22s (not in the camera's description)\n", name);
  }
}

static void print_string_feature(VgcCameraHandle* camera, const char* name) {
  const char* value = NULL;
  const int32_t status = Vgc_getStringValue(camera, name, &value);
  if (status == 0) {
    printf("    %-22s %s\n", name, text_or_dash(value));
  } else {
    printf("    %-22s (%s)\n", name, Vgc_getErrorDescription(status));
  }
}

static void print_integer_feature(VgcCameraHandle* camera, const char* name) {
  int64_t value = 0;
  const int32_t status = Vgc_getIntegerValue(camera, name, &value);
  if (status == 0) {
    printf("    %-22s %" PRId64 "\n", name, value);
  } else {
    printf("    %-22s (%s)\n", name, Vgc_getErrorDescription(status));
  }
}

/* An enumeration by the symbolic name of its current entry, with the entry's value. */
static void print_enumeration_feature(VgcCameraHandle* camera, const char* name) {
  const char* entry = NULL;
  int64_t value = 0;
  int32_t status = Vgc_getEnumerationValueAsString(camera, name, &entry);
  if (status == 0) status = Vgc_getEnumerationValue(camera, name, &value);
  if (status == 0) {
    printf("    %-22s %s (0x%08" PRIx64 ")\n", name, text_or_dash(entry), (uint64_t)value);
  } else {
    printf("    %-22s (%s)\n", name, Vgc_getErrorDescription(status));
  }
}

static int show_camera(VgcCameraHandle* camera, uint32_t index) {
  const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
  printf("Camera %" PRIu32 "\n", index);
  if (info != NULL) {
    printf("  Vendor: %s, model: %s, serial number: %s\n", text_or_dash(info->DeviceVendorName),
           text_or_dash(info->DeviceModelName), text_or_dash(info->DeviceSerialNumber));
  }

  int32_t status = Vgc_connectCamera(camera);
  if (status != 0) return report("Connecting the camera", status);

  char* description = read_description(camera);
  static const char* const device[] = {
      "DeviceVendorName", "DeviceModelName",       "DeviceManufacturerInfo",
      "DeviceVersion",    "DeviceFirmwareVersion", "DeviceSerialNumber",
      "DeviceUserID"};
  printf("  Device\n");
  for (size_t i = 0; i < sizeof device / sizeof device[0]; ++i) {
    print_feature(camera, description, device[i], print_string_feature);
  }
  printf("  Image\n");
  print_feature(camera, description, "Width", print_integer_feature);
  print_feature(camera, description, "Height", print_integer_feature);
  print_feature(camera, description, "PixelFormat", print_enumeration_feature);
  free(description);

  uint32_t standard = 0;
  status = Vgc_registerReadFromCamera(camera, &standard, STANDARD_REGISTER);
  if (status != 0) return report("Reading the Standard register", status);
  printf("  Bootstrap\n    %-22s 0x%08" PRIX32 "%s\n", "Standard (0x0000)", standard,
         standard == 0xC0A79AE5u ? " (CoaXPress)" : "");
  return 0;
}

int main(int argc, char** argv) {
  /* Each line shows as it is printed, also through a pipe. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  uint32_t boardIndex = 0;
  const int refused = board_argument(argc, argv, &boardIndex);
  if (refused >= 0) return refused;

  Fg_Struct* grabber = Fg_Init(NULL, boardIndex);
  if (grabber == NULL) {
    fprintf(stderr, "%s: board %" PRIu32 " cannot be opened (error %" PRId32 ")\n", program,
            boardIndex, Fg_getLastErrorNumber(NULL));
    return 1;
  }

  VgcBoardHandle* board = NULL;
  int failed = 0;
  int32_t status = Vgc_initBoard(grabber, 0, &board);
  if (status != 0) {
    failed = report("Initialising the board", status);
  } else {
    printf("Board %" PRIu32 ": scanning camera ports...\n", boardIndex);
    status = Vgc_scanPorts(board, ALL_PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
    if (status != 0) {
      failed = report("Scanning the camera ports", status);
    } else {
      /* The count holds a dummy camera for each free camera port of the board's design. */
      const int32_t count = Vgc_getCameraCount(board);
      int32_t cameras = 0;
      for (uint32_t i = 0; i < (uint32_t)count; ++i) {
        cameras += Vgc_isCameraAvailableAtIndex(board, i);
      }
      printf("Cameras found: %" PRId32 ", free camera ports: %" PRId32 "\n", cameras,
             count - cameras);
      for (uint32_t i = 0; i < (uint32_t)count; ++i) {
        VgcCameraHandle* camera = NULL;
        if (Vgc_getCameraByIndex(board, i, &camera) != 0 || camera == NULL) continue;
        if (!Vgc_isCameraAvailableAtIndex(board, i)) {
          printf("Camera %" PRIu32 ": free camera port, nothing connected\n", i);
          continue;
        }
        failed |= show_camera(camera, i);
      }
    }
    Vgc_freeBoard(board);
  }
  Fg_FreeGrabber(grabber);
  return failed;
}
