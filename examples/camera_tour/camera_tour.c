/* camera_tour: visits the camera on port 0 of every board that a board file describes.
 *
 *   camera_tour <board-file>
 *
 * The board file describes the simulated boards (it becomes VEXA_SIM_BOARDS); the simulated
 * HAL's control interface (vexa_hal/vexa_sim_control.h, bin/libvexa_hal.so) tells how many
 * there are. For each board: opens it through the frame-grabber library, hands it to the
 * camera-control library, scans the camera ports, connects the camera on port 0 to its own
 * GenICam description, prints its identification, writes Width and reads it back, writes a
 * register and reads it back, and lets the camera go. Exits 0 when every step succeeded.
 *
 * It names each slow step before it waits for it. Initialising a Camera Link HS board with
 * external PHYs (board 4 of all_kinds.boards) sets up both PHYs over their MDIO bus, some 1400
 * accesses each followed by a 10 ms pause: about 15 s. The scan of a Camera Link HS board waits
 * the whole discovery time-out (5 s here) for its links before it looks at them. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grabcore.h"
#include "vexa_genicam.h"
#include "vexa_hal/vexa_sim_control.h"

#define PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 5000u
#define TOUR_WIDTH 512
/* The board types of the slow steps (docs/simulated-boards.md). */
#define TYPE_CLHS 0xB240     /* TB-1200-CLHS-x2: its scan waits for its links */
#define TYPE_CLHS_PHY 0xB241 /* TB-1200-CLHS-x2-PHY: the same, and PHYs set up over MDIO */

static const char usage[] =
    "usage: camera_tour <board-file>\n"
    "\n"
    "Takes the simulated boards from <board-file> (it becomes VEXA_SIM_BOARDS; the installation\n"
    "has bin/boards/all_kinds.boards, one board of each kind) and visits the camera on port 0 of\n"
    "each board, from board 0 until one cannot be opened: connects it, prints its\n"
    "identification, writes Width and a register and reads them back.\n";

static int report(uint32_t board, const char* what, int32_t status) {
  fprintf(stderr, "camera_tour: board %" PRIu32 ": %s failed: %s (%" PRId32 ")\n", board, what,
          Vgc_getErrorDescription(status), status);
  return 1;
}

static const char* text_or_dash(const char* text) {
  return text != NULL && text[0] != '\0' ? text : "-";
}

static int tour_camera(uint32_t index, VgcBoardHandle* board, int linksWaitedFor) {
  if (linksWaitedFor) {
    printf("  scanning the camera ports (waits %u s for the Camera Link HS links)...\n",
           DISCOVERY_TIMEOUT_MS / 1000);
  } else {
    printf("  scanning the camera ports...\n");
  }
  int32_t status = Vgc_scanPorts(board, PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
  if (status != 0) return report(index, "Scanning the camera ports", status);
  VgcCameraHandle* camera = NULL;
  status = Vgc_getCamera(board, 0, &camera);
  if (status != 0) return report(index, "Taking the camera on port 0", status);
  status = Vgc_connectCamera(camera);
  if (status != 0) return report(index, "Connecting the camera", status);

  const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
  if (info != NULL) {
    printf("  camera: %s %s, serial number %s\n", text_or_dash(info->DeviceVendorName),
           text_or_dash(info->DeviceModelName), text_or_dash(info->DeviceSerialNumber));
  }
  const char* vendor = NULL;
  if (Vgc_getStringValue(camera, "DeviceVendorName", &vendor) == 0) {
    printf("  DeviceVendorName: %s\n", text_or_dash(vendor));
  }
  int64_t width = 0;
  status = Vgc_setIntegerValue(camera, "Width", TOUR_WIDTH);
  if (status == 0) status = Vgc_getIntegerValue(camera, "Width", &width);
  if (status != 0) return report(index, "Writing and reading Width", status);
  printf("  Width written %d, read back %" PRId64 "\n", TOUR_WIDTH, width);
  int64_t pattern = 0;
  status = Vgc_setIntegerValue(camera, "TestPattern", 0x1234);
  if (status == 0) status = Vgc_getIntegerValue(camera, "TestPattern", &pattern);
  if (status != 0) return report(index, "Writing and reading the 2-byte TestPattern", status);
  printf("  TestPattern written 0x1234, read back 0x%04" PRIX64 "\n", (uint64_t)pattern);
  return Vgc_disconnectCamera(camera) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  /* Each line shows as it is printed, also through a pipe (make demo | less). */
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc != 2) {
    fprintf(stderr, "camera_tour: %s (camera_tour --help tells the arguments)\n",
            argc < 2 ? "no board file given" : "too many arguments");
    return 2;
  }
  setenv("VEXA_SIM_BOARDS", argv[1], 1);
  /* A board file with a mistake leaves no board; the HAL names the mistake. */
  const int32_t count = VexaSimBoardCount();
  printf("Boards of %s: %" PRId32 "\n", argv[1], count);

  int failed = 0;
  uint32_t index = 0;
  for (; (int32_t)index < count; ++index) {
    const int32_t type = Fg_getBoardType(index);
    printf("Board %" PRIu32 ", type 0x%04" PRIX32 "\n", index, (uint32_t)type);
    Fg_Struct* grabber = Fg_Init(NULL, index);
    if (grabber == NULL) {
      failed |= report(index, "Opening the board", Fg_getLastErrorNumber(NULL));
      continue;
    }
    if (type == TYPE_CLHS_PHY) {
      printf("  initialising the board: sets up its external PHYs over MDIO, about 15 s...\n");
    } else {
      printf("  initialising the board...\n");
    }
    VgcBoardHandle* board = NULL;
    const int32_t status = Vgc_initBoard(grabber, 0, &board);
    if (status != 0) {
      failed |= report(index, "Initialising the board", status);
    } else {
      failed |= tour_camera(index, board, type == TYPE_CLHS || type == TYPE_CLHS_PHY);
      Vgc_freeBoard(board);
    }
    Fg_FreeGrabber(grabber);
  }
  printf("Boards visited: %" PRIu32 "\n", index);
  return index == 0 ? 1 : failed;
}
