/* board_configuration: saves the link layout of a board's cameras into a board configuration
 * file and brings the cameras up from it.
 *
 *   board_configuration [board-index [file]]
 *
 * Opens the board, scans its camera ports and connects the links of the cameras found. Saves
 * the board's configuration (Vgc_SaveBoardConfiguration: per camera its links with their ports,
 * its speed and packet size, as link-profile XML; board-configuration.xml in the working folder
 * by default) and prints it. Then loads the file back (Vgc_LoadBoardConfiguration), as a program
 * does at its next start in place of a scan: the board's cameras are replaced by those of the
 * file, with their links not yet connected; connects their links, connects each camera to its
 * GenICam description and reads its Width. Exits 0 when every step succeeded. */
#include <inttypes.h>
#include <stdio.h>

#include "example_support.h"
#include "grabcore.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u

static const char program[] = "board_configuration";
static const char usage[] =
    "usage: board_configuration [board-index [file]]\n"
    "\n"
    "Opens board <board-index> (a number, 0 by default), scans its camera ports, connects the\n"
    "cameras' links and saves the board's configuration into <file> (board-configuration.xml in\n"
    "the working folder by default); then loads the file back in place of a scan, connects the\n"
    "cameras again and reads their Width. The simulated boards come from the board file that\n"
    "VEXA_SIM_BOARDS names; without it there is one board, 0, with a camera on port 0.\n";

/* Scans, connects the links of every camera found (not those of the dummy cameras of free
 * ports) and saves the configuration. */
static int save_configuration(VgcBoardHandle* board, const char* path) {
  int32_t status = Vgc_scanPorts(board, ALL_PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
  if (status != 0) return example_report(program, "Scanning the camera ports", status);
  const int32_t count = Vgc_getCameraCount(board);
  for (uint32_t i = 0; i < (uint32_t)count; ++i) {
    VgcCameraHandle* camera = NULL;
    if (!Vgc_isCameraAvailableAtIndex(board, i)) continue;
    status = Vgc_getCameraByIndex(board, i, &camera);
    if (status == 0) status = Vgc_LinkConnect(board, camera);
    if (status != 0) return example_report(program, "Connecting the camera's links", status);
  }
  status = Vgc_SaveBoardConfiguration(board, path);
  if (status != 0 || example_print_file(path) != 0)
    return example_report(program, "Saving the board configuration", status);
  printf("Board configuration saved to %s (above)\n", path);
  return 0;
}

/* Loads the configuration, connects the cameras of the file and reads each one's Width. */
static int load_configuration(VgcBoardHandle* board, const char* path) {
  int32_t status = Vgc_LoadBoardConfiguration(board, path);
  if (status != 0) return example_report(program, "Loading the board configuration", status);
  const int32_t count = Vgc_getCameraCount(board);
  printf("Board configuration loaded: %" PRId32 " camera%s\n", count, count == 1 ? "" : "s");
  /* Every camera handle from before the load is invalid now: the cameras are the file's. */
  status = Vgc_LinkConnect(board, NULL);
  if (status != 0) return example_report(program, "Connecting the cameras' links", status);
  for (uint32_t i = 0; i < (uint32_t)count; ++i) {
    VgcCameraHandle* camera = NULL;
    int64_t width = 0;
    status = Vgc_getCameraByIndex(board, i, &camera);
    if (status == 0) status = Vgc_connectCamera(camera);
    if (status == 0) status = Vgc_getIntegerValue(camera, "Width", &width);
    if (status != 0)
      return example_report(program, "Connecting the camera and reading its Width", status);
    printf("Camera %" PRIu32 " connected, Width = %" PRId64 "\n", i, width);
  }
  return 0;
}

int main(int argc, char** argv) {
  example_print_lines_at_once();
  uint32_t boardIndex = 0;
  const int refused = example_board_arguments(argc, argv, program, usage, 2, &boardIndex);
  if (refused >= 0) return refused;
  const char* path = argc > 2 ? argv[2] : "board-configuration.xml";

  Fg_Struct* grabber = example_open_board(program, NULL, boardIndex);
  if (grabber == NULL) return 1;
  VgcBoardHandle* board = NULL;
  int failed = 0;
  const int32_t status = Vgc_initBoard(grabber, 0, &board);
  if (status != 0) {
    failed = example_report(program, "Initialising the board", status);
  } else {
    failed = save_configuration(board, path);
    if (!failed) failed = load_configuration(board, path);
    Vgc_freeBoard(board);
  }
  Fg_FreeGrabber(grabber);
  return failed;
}
