/* board_events: a board event reaches the application's callback.
 *
 *   board_events [board-index]
 *
 * Opens the board, scans its camera ports and takes the camera on port 0. Registers an event
 * callback with user data of its own (a small record the callback fills), connects the camera's
 * links (Vgc_LinkConnect: the board watches only a camera whose links were connected) and
 * switches the camera's power off (Vgc_powerSwitchExt), as unplugging its cable would: its link
 * loses synchronisation, and the board's monitoring thread calls the callback with event 100.
 * The main thread waits for the callback's word and switches the power on again: the camera
 * starts as after power-up, and Vgc_LinkConnect on its handle brings it back (its links found
 * again and set to the rate they had, the board watching them again), as its first register
 * shows. Then it frees the board and only then the user data: the library may hand the user
 * data to a callback until Vgc_freeBoard has returned (it waits for a callback that is running),
 * never after. Exits 0 when the event came and the camera came back. */
#include <errno.h>
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "example_support.h"
#include "grabcore.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u
#define CAMERA_PORT 0u
#define POWER_OFF 0u
#define POWER_ON 1u
#define LINK_LOST 100u
#define STANDARD_REGISTER 0x0u
/* The watch starts 2 s after Vgc_LinkConnect connected the camera's links; the event follows
 * within moments. */
#define EVENT_WAIT_S 10

static const char program[] = "board_events";
static const char usage[] =
    "usage: board_events [board-index]\n"
    "\n"
    "Opens board <board-index> (a number, 0 by default), registers an event callback, connects\n"
    "the links of the camera on port 0 and switches the camera's power off: its link loses\n"
    "synchronisation and the callback receives event 100 on the board's monitoring thread. Then\n"
    "it switches the power on again and brings the camera back with Vgc_LinkConnect. The board\n"
    "needs power over the camera cable (a CoaXPress board). The simulated boards come from\n"
    "the board file that VEXA_SIM_BOARDS names; without it there is one CoaXPress board, 0,\n"
    "with a camera on port 0.\n";

/* The callback's user data: what it saw, handed to the main thread under the lock. */
typedef struct EventLog {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  pthread_t mainThread;
  int events;
  VgcBoardEvent last; /* a copy: the library's record lives only during the call */
  int onOtherThread;  /* the callback ran on a thread other than the main one */
} EventLog;

static int32_t on_board_event(VgcBoardHandle* board, VgcCameraHandle* camera,
                              const VgcBoardEvent* event, void* userData) {
  (void)board;
  (void)camera;
  EventLog* log = userData;
  pthread_mutex_lock(&log->lock);
  log->last = *event;
  log->onOtherThread = !pthread_equal(pthread_self(), log->mainThread);
  ++log->events;
  pthread_cond_signal(&log->changed);
  pthread_mutex_unlock(&log->lock);
  return 0;
}

static EventLog* new_event_log(void) {
  EventLog* log = calloc(1, sizeof *log);
  if (log == NULL) return NULL;
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_mutex_init(&log->lock, NULL);
  pthread_cond_init(&log->changed, &attributes);
  pthread_condattr_destroy(&attributes);
  log->mainThread = pthread_self();
  return log;
}

static void free_event_log(EventLog* log) {
  pthread_cond_destroy(&log->changed);
  pthread_mutex_destroy(&log->lock);
  free(log);
}

/* Waits up to EVENT_WAIT_S for the first event; 1 when it came, with a copy of it. */
static int wait_for_event(EventLog* log, VgcBoardEvent* event, int* onOtherThread) {
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += EVENT_WAIT_S;
  pthread_mutex_lock(&log->lock);
  int status = 0;
  while (log->events == 0 && status != ETIMEDOUT) {
    status = pthread_cond_timedwait(&log->changed, &log->lock, &until);
  }
  const int came = log->events > 0;
  *event = log->last;
  *onOtherThread = log->onOtherThread;
  pthread_mutex_unlock(&log->lock);
  return came;
}

/* The camera, back from a power cycle, brought back by its link connection: the same handle
 * answers its first register (the CoaXPress Standard register) again. */
static int bring_back(VgcBoardHandle* board, VgcCameraHandle* camera) {
  int32_t status = Vgc_LinkConnect(board, camera);
  if (status != 0) return example_report(program, "Connecting the camera's links again", status);
  uint32_t standard = 0;
  status = Vgc_registerReadFromCamera(camera, &standard, STANDARD_REGISTER);
  if (status != 0) return example_report(program, "Reading the camera's first register", status);
  printf("Links of the camera connected again: its first register reads 0x%08" PRIX32 "\n",
         standard);
  return 0;
}

/* Connects the camera's links, switches its power off and waits for the event. */
static int lose_the_link(VgcBoardHandle* board, VgcCameraHandle* camera, EventLog* log) {
  int32_t status = Vgc_LinkConnect(board, camera);
  if (status != 0) return example_report(program, "Connecting the camera's links", status);
  printf("Links of the camera on port %u connected: the board's monitoring thread watches them\n",
         CAMERA_PORT);

  status = Vgc_powerSwitchExt(board, 1u << CAMERA_PORT, POWER_OFF);
  if (status != 0) return example_report(program, "Switching the camera's power off", status);
  printf("Camera power off: waiting up to %d s for the event...\n", EVENT_WAIT_S);
  VgcBoardEvent event;
  int onOtherThread = 0;
  const int came = wait_for_event(log, &event, &onOtherThread);
  Vgc_powerSwitchExt(board, 1u << CAMERA_PORT, POWER_ON);
  if (!came) {
    fprintf(stderr, "board_events: no event within %d s\n", EVENT_WAIT_S);
    return 1;
  }
  printf("Event %u%s for the camera in slot %" PRIu32 ", on %s\n", (unsigned)event.eventId,
         event.eventId == LINK_LOST ? " (its link lost synchronisation)" : "", event.cameraSlot,
         onOtherThread ? "the board's monitoring thread" : "the main thread");
  printf("Camera power on again\n");
  if (event.eventId != LINK_LOST || !onOtherThread) return 1;
  return bring_back(board, camera);
}

/* Scans the ports, registers the callback with the user data and loses the camera's link. */
static int watch_camera(VgcBoardHandle* board, uint32_t boardIndex, EventLog* log) {
  VgcCameraHandle* camera = NULL;
  int32_t status = Vgc_scanPorts(board, ALL_PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
  if (status == 0) status = Vgc_getCamera(board, CAMERA_PORT, &camera);
  if (status != 0) return example_report(program, "Finding the camera on port 0", status);
  if (!Vgc_isCameraAvailable(board, CAMERA_PORT)) {
    fprintf(stderr, "board_events: no camera on port %u\n", CAMERA_PORT);
    return 1;
  }
  /* From here on the library may hand log to the callback, until Vgc_freeBoard returns. */
  Vgc_RegisterEventCallback(board, on_board_event, log);
  printf("Board %" PRIu32 ": event callback registered\n", boardIndex);
  return lose_the_link(board, camera, log);
}

int main(int argc, char** argv) {
  example_print_lines_at_once();
  uint32_t boardIndex = 0;
  const int refused = example_board_arguments(argc, argv, program, usage, 1, &boardIndex);
  if (refused >= 0) return refused;

  Fg_Struct* grabber = example_open_board(program, NULL, boardIndex);
  if (grabber == NULL) return 1;
  EventLog* log = new_event_log();
  if (log == NULL) {
    fputs("board_events: no memory\n", stderr);
    Fg_FreeGrabber(grabber);
    return 1;
  }
  VgcBoardHandle* board = NULL;
  int failed = 0;
  const int32_t status = Vgc_initBoard(grabber, 0, &board);
  if (status != 0) {
    failed = example_report(program, "Initialising the board", status);
  } else {
    failed = watch_camera(board, boardIndex, log);
    /* Once Vgc_freeBoard has returned, no callback runs and the library holds log no more. */
    Vgc_freeBoard(board);
  }
  free_event_log(log);
  if (status == 0) printf("Board freed, then the callback's user data\n");
  Fg_FreeGrabber(grabber);
  return failed;
}
