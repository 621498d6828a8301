/* applet_tour: opens a board with the acquisition applet Grabmono, shows what the applet says
 * about itself and uses the camera on it.
 *
 *   applet_tour [board-index [description-file [configuration-file]]]
 *
 * Opens the board through the frame-grabber library with the applet, which loads the design the
 * applet carries into the board and creates the applet's object. Prints the applet's name,
 * version and description (its Info export), walks its parameter-information tree as the
 * frame-grabber library does (categories, labels, names, ids, ranges, units), lists its events
 * and writes its parameter description XML to the file (Grabmono-parameters.xml by default).
 * Then hands the same board record to the camera-control library, scans the camera ports,
 * connects the first camera and reads its Width: the CoaXPress controller finds its registers
 * through the design that the applet's image holds. Between the two it prints every readable
 * parameter of the applet with its value and unit, switches the applet's camera simulator on
 * at 25 frames per second, sets a region and acquires a few pictures, printing their numbers.
 * Then it switches the trigger system to software trigger, sends pulses and prints what the
 * design counted, saves the applet's configuration (Grabmono.mcf by default) and prints it,
 * changes a few values and loads the file back, printing the values before and after.
 * Exits 0 when every step succeeded. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ParameterInfoNode.h"
#include "example_support.h"
#include "grabcore.h"
#include "grabmono_parameters.h"
#include "vexa_genicam.h"

#define ALL_PORTS 0xFu
#define AUTOMATIC_SPEED 0u
#define DISCOVERY_TIMEOUT_MS 1000u
#define FIRST_OPERATOR_ID 1000000
#define PICTURES 3
#define PICTURE_TIMEOUT_S 2

#define SOFTWARE_PULSES 5u
#define TRIGGER_RATE_HZ 1000.0

static const char program[] = "applet_tour";
static const char usage[] =
    "usage: applet_tour [board-index [description-file [configuration-file]]]\n"
    "\n"
    "Opens board <board-index> (a number, 0 by default) with the acquisition applet Grabmono,\n"
    "shows the applet's parameters and events, acquires pictures from its camera simulator and\n"
    "sends software triggers; writes the applet's parameter description XML to\n"
    "<description-file> (Grabmono-parameters.xml in the working folder by default), saves the\n"
    "applet's configuration to <configuration-file> (Grabmono.mcf in the working folder by\n"
    "default) and loads it back; then connects the board's camera and reads its Width.\n"
    "Grabmono runs on a TB-1200-CXP12-x1 board: the simulated boards come from the board file\n"
    "that VEXA_SIM_BOARDS names (bin/boards/grabmono.boards of the installation).\n";

/* A node's unit as text a terminal shows: the tree stores micro as the single byte 0xB5. */
static const char* unit_text(const ParameterInfoNode* node) {
  if (node->unit == NULL) return "";
  return strcmp(node->unit, "\xB5s") == 0 ? "us" : node->unit;
}

/* The symbolic name of an enumeration's entry of that value, or NULL. */
static const char* entry_name(const ParameterInfoNode* node, int64_t value) {
  const ParameterInfoEnumeration* entries = &node->value.enumeration;
  for (int32_t i = 0; i < entries->count; ++i) {
    if (entries->values[i] != value) continue;
    if (entries->names != NULL && entries->names[i] != NULL) return entries->names[i];
    return entries->labels != NULL ? entries->labels[i] : NULL;
  }
  return NULL;
}

/* Prints one parameter of the tree with its value as the node's kind reads it: integers signed
 * or unsigned as the kind says, doubles and double arrays as decimals (the applet answers a
 * double array's first value to a plain read), enumerations with their entry's name. */
static void print_parameter(Fg_Struct* grabber, const ParameterInfoNode* node) {
  char unit[64] = ""; /* " <unit>", or nothing without one */
  if (unit_text(node)[0] != '\0') snprintf(unit, sizeof unit, " %s", unit_text(node));
  int32_t status = 0;
  switch (node->kind) {
    case kParameterInfoDouble:
    case kParameterInfoDoubleArray: {
      double value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 5);
      if (status == 0) printf("  %s = %g%s\n", node->name, value, unit);
      break;
    }
    case kParameterInfoUInt64:
    case kParameterInfoInt64: {
      uint64_t value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 4);
      if (status != 0) break;
      if (node->kind == kParameterInfoInt64) {
        printf("  %s = %" PRId64 "%s\n", node->name, (int64_t)value, unit);
      } else {
        printf("  %s = %" PRIu64 "%s\n", node->name, value, unit);
      }
      break;
    }
    case kParameterInfoString: {
      char text[1024] = "";
      status = Fg_getParameterWithType(grabber, node->id, text, 0, 6);
      if (status == 0) printf("  %s = \"%s\"%s\n", node->name, text, unit);
      break;
    }
    case kParameterInfoInt32: {
      uint64_t value = 0; /* room for 64 bits, as below */
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 2);
      if (status == 0) printf("  %s = %" PRId32 "%s\n", node->name, (int32_t)value, unit);
      break;
    }
    case kParameterInfoEnumeration: {
      uint64_t value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 2);
      if (status != 0) break;
      const char* name = entry_name(node, (int32_t)value);
      printf("  %s = %" PRId32 " (%s)%s\n", node->name, (int32_t)value, name != NULL ? name : "?",
             unit);
      break;
    }
    default: {
      /* An unsigned 32-bit integer: the type code 2 (docs/applet-parameters.md). */
      uint32_t value = 0;
      status = Fg_getParameterWithType(grabber, node->id, &value, 0, 2);
      if (status == 0) printf("  %s = %" PRIu32 "%s\n", node->name, value, unit);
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
  printf(
      "  (the trigger input statistics' frequencies read inf Hz until an input pulse has been\n"
      "  measured: the applet gives 1 / period, and the period is 0 then)\n");
  for (; root != NULL; root = root->prevRoot) print_category(grabber, root);
  return 0;
}

/* One parameter value to set: its id, the type code of the value and the value. */
typedef struct {
  int32_t id;
  int32_t type;
  const void* value;
} Setting;

/* Sets the values in order; the first refusal stops and is reported with what was being set. */
static int apply_settings(Fg_Struct* grabber, const Setting* settings, size_t count,
                          const char* what) {
  for (size_t i = 0; i < count; ++i) {
    const int32_t status =
        Fg_setParameterWithType(grabber, settings[i].id, settings[i].value, 0, settings[i].type);
    if (status != 0) {
      fprintf(stderr, "applet_tour: setting up %s failed at parameter %" PRId32 " (%" PRId32 ")\n",
              what, settings[i].id, status);
      return 1;
    }
  }
  return 0;
}

/* Runs the camera simulator at 25 frames per second on a region and acquires a few pictures. */
static int acquire_from_simulator(Fg_Struct* grabber) {
  const uint32_t source = FG_CAMERASIMULATOR;
  const uint32_t mode = FG_FRAMERATE;
  const double rate = 25.0;
  const uint32_t width = 640;
  const uint32_t height = 480;
  const Setting settings[] = {{FG_CAMERASIMULATOR_ENABLE, 2, &source},
                              {FG_CAMERASIMULATOR_SELECT_MODE, 2, &mode},
                              {FG_CAMERASIMULATOR_FRAMERATE, 5, &rate},
                              {FG_WIDTH, 2, &width},
                              {FG_HEIGHT, 2, &height}};
  if (apply_settings(grabber, settings, sizeof settings / sizeof settings[0], "the simulator")) {
    return 1;
  }
  double applied = 0;
  Fg_getParameterWithType(grabber, FG_CAMERASIMULATOR_FRAMERATE, &applied, 0, 5);
  printf("Camera simulator on at %g frames per second, region %" PRIu32 " x %" PRIu32 "\n", applied,
         width, height);
  const int32_t status = Fg_AcquireEx(grabber, 0, PICTURES, 0, NULL);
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

static uint32_t get32(Fg_Struct* grabber, int32_t id) {
  uint32_t value = 0;
  Fg_getParameterWithType(grabber, id, &value, 0, 2);
  return value;
}

static double get_double(Fg_Struct* grabber, int32_t id) {
  double value = 0;
  Fg_getParameterWithType(grabber, id, &value, 0, 5);
  return value;
}

static void sleep_milliseconds(long milliseconds) {
  const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

/* Software trigger with the queue on: the pulses of one write enter the generator's queue and
 * leave it at the trigger rate; the output statistics and the camera's trigger event count
 * count them. */
static int trigger_by_software(Fg_Struct* grabber) {
  const uint32_t mode = ATM_SOFTWARE;
  const uint32_t state = TS_ACTIVE;
  const uint32_t queue = FG_ON;
  const uint32_t pulses = SOFTWARE_PULSES;
  const double rate = TRIGGER_RATE_HZ;
  const Setting settings[] = {{FG_AREATRIGGERMODE, 2, &mode},
                              {FG_TRIGGER_FRAMESPERSECOND, 5, &rate},
                              {FG_TRIGGERQUEUE_MODE, 2, &queue},
                              {FG_TRIGGERSTATE, 2, &state}};
  if (apply_settings(grabber, settings, sizeof settings / sizeof settings[0],
                     "the software trigger")) {
    return 1;
  }
  const uint32_t sentBefore = get32(grabber, FG_TRIGGEROUT_STATS_PULSECOUNT);
  const uint32_t eventsBefore = get32(grabber, FG_TRIGGER_EVENT_COUNT);
  const int32_t status = Fg_setParameterWithType(grabber, FG_SENDSOFTWARETRIGGER, &pulses, 0, 2);
  if (status != 0) {
    fprintf(stderr, "applet_tour: sending software pulses failed (%" PRId32 ")\n", status);
    return 1;
  }
  printf("Software trigger at %g Hz: %" PRIu32 " pulses sent, %" PRIu32 " queued\n",
         get_double(grabber, FG_TRIGGER_FRAMESPERSECOND), pulses,
         get32(grabber, FG_TRIGGERQUEUE_FILLLEVEL));
  for (int wait = 0; wait < 100 && get32(grabber, FG_TRIGGERQUEUE_FILLLEVEL) != 0; ++wait) {
    sleep_milliseconds(10);
  }
  const uint32_t sent = get32(grabber, FG_TRIGGEROUT_STATS_PULSECOUNT) - sentBefore;
  const uint32_t events = get32(grabber, FG_TRIGGER_EVENT_COUNT) - eventsBefore;
  printf("Trigger output pulses counted: %" PRIu32 ", camera trigger events: %" PRIu32 "\n", sent,
         events);
  if (sent != pulses || events != pulses) {
    fprintf(stderr, "applet_tour: the design counted other pulses than were sent\n");
    return 1;
  }
  return 0;
}

static void print_values(const char* when, Fg_Struct* grabber) {
  printf("%s: width %" PRIu32 ", height %" PRIu32 ", trigger rate %g Hz\n", when,
         get32(grabber, FG_WIDTH), get32(grabber, FG_HEIGHT),
         get_double(grabber, FG_TRIGGER_FRAMESPERSECOND));
}

/* Saves the configuration, changes a few values and loads the file back. */
static int save_and_restore(Fg_Struct* grabber, const char* path) {
  int32_t status = Fg_saveConfig(grabber, path);
  if (status != 0 || example_print_file(path) != 0) {
    fprintf(stderr, "applet_tour: the configuration cannot be saved to %s (%" PRId32 ")\n", path,
            status);
    return 1;
  }
  printf("Configuration saved to %s (above)\n", path);
  print_values("Saved", grabber);
  const uint32_t width = 320;
  const uint32_t height = 240;
  const double rate = 50.0;
  Fg_setParameterWithType(grabber, FG_WIDTH, &width, 0, 2);
  Fg_setParameterWithType(grabber, FG_HEIGHT, &height, 0, 2);
  Fg_setParameterWithType(grabber, FG_TRIGGER_FRAMESPERSECOND, &rate, 0, 5);
  print_values("Changed", grabber);
  status = Fg_loadConfig(grabber, path);
  if (status != 0) {
    fprintf(stderr, "applet_tour: the configuration cannot be loaded from %s (%" PRId32 ")\n", path,
            status);
    return 1;
  }
  print_values("Loaded", grabber);
  return 0;
}

/* Scans the board's ports, connects the first camera found and reads its Width. */
static int use_camera(VgcBoardHandle* board) {
  int32_t status = Vgc_scanPorts(board, ALL_PORTS, DISCOVERY_TIMEOUT_MS, AUTOMATIC_SPEED);
  if (status != 0) return example_report(program, "Scanning the camera ports", status);
  /* The count holds a dummy camera for each free camera port of the applet. */
  const int32_t count = Vgc_getCameraCount(board);
  int32_t cameras = 0;
  for (uint32_t i = 0; i < (uint32_t)count; ++i) cameras += Vgc_isCameraAvailableAtIndex(board, i);
  printf("Cameras found: %" PRId32 ", free camera ports: %" PRId32 "\n", cameras, count - cameras);
  for (uint32_t i = 0; i < (uint32_t)count; ++i) {
    VgcCameraHandle* camera = NULL;
    if (Vgc_getCameraByIndex(board, i, &camera) != 0 || camera == NULL) continue;
    if (!Vgc_isCameraAvailableAtIndex(board, i)) continue;
    status = Vgc_connectCamera(camera);
    if (status != 0) return example_report(program, "Connecting the camera", status);
    int64_t width = 0;
    status = Vgc_getIntegerValue(camera, "Width", &width);
    if (status != 0) return example_report(program, "Reading Width", status);
    printf("Camera %" PRIu32 " connected, Width = %" PRId64 "\n", i, width);
    return 0;
  }
  fprintf(stderr, "applet_tour: no camera on the board\n");
  return 1;
}

/* The applet's Info export, found beside the frame-grabber library's installation:
 * <installation>/Hardware Applets/libGrabmono.so, the library that Fg_Init loaded. */
typedef int32_t (*InfoFunction)(int32_t, int32_t, uint32_t, void*, const char**);

static InfoFunction find_info(void) {
  Dl_info library;
  if (dladdr((void*)&Fg_Init, &library) == 0 || library.dli_fname == NULL) return NULL;
  char path[4096];
  snprintf(path, sizeof path, "%s", library.dli_fname);
  for (int level = 0; level < 2; ++level) {
    char* slash = strrchr(path, '/');
    if (slash == NULL) return NULL;
    *slash = '\0';
  }
  if (strlen(path) + sizeof "/Hardware Applets/libGrabmono.so" > sizeof path) return NULL;
  strcat(path, "/Hardware Applets/libGrabmono.so");
  void* applet = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  return applet != NULL ? (InfoFunction)dlsym(applet, "Info") : NULL;
}

static void print_info(void) {
  InfoFunction info = find_info();
  if (info == NULL) {
    printf("The applet has no Info export\n");
    return;
  }
  static const struct {
    int32_t query;
    const char* what;
  } texts[] = {{4176, "Applet"}, {4192, "Version"}, {4096, "Description"}};
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    const char* text = NULL;
    if (info(texts[i].query, 0, 0, NULL, &text) == 0 && text != NULL) {
      printf("%s: %s\n", texts[i].what, text);
    }
  }
  printf("Built for board type %" PRId32 "\n", info(2176, 0, 0, NULL, NULL));
}

/* One node's line: its label, name and id, range and unit. */
static void print_node(const ParameterInfoNode* node, int depth) {
  printf("%*s", 2 * depth, "");
  if (node->kind == kParameterInfoCategory) {
    printf("[%s]\n", node->label);
    return;
  }
  printf("%s: %s (id %" PRId32 ")", node->label != NULL ? node->label : "",
         node->name != NULL ? node->name : "", node->id);
  switch (node->kind) {
    case kParameterInfoUInt32:
      printf(" %" PRIu32 " to %" PRIu32 " step %" PRIu32, node->value.int32Range.min,
             node->value.int32Range.max, node->value.int32Range.increment);
      break;
    case kParameterInfoInt32:
      printf(" %" PRId32 " to %" PRId32, (int32_t)node->value.int32Range.min,
             (int32_t)node->value.int32Range.max);
      break;
    case kParameterInfoUInt64:
      printf(" %" PRIu64 " to %" PRIu64, node->value.int64Range.min, node->value.int64Range.max);
      break;
    case kParameterInfoDouble:
      printf(" %g to %g", node->value.doubleRange.min, node->value.doubleRange.max);
      break;
    case kParameterInfoDoubleArray:
      printf(" %" PRIu32 " values, %g to %g", node->value.doubleArray.count,
             node->value.doubleArray.min, node->value.doubleArray.max);
      break;
    case kParameterInfoEnumeration:
      printf(" %" PRId32 " entries", node->value.enumeration.count);
      break;
    case kParameterInfoString:
      printf(" text");
      break;
    default:
      break;
  }
  if (unit_text(node)[0] != '\0') printf(" [%s]", unit_text(node));
  printf(node->access & 2u ? " read-write\n" : " read-only\n");
}

static int walk_category(const ParameterInfoNode* category, int depth) {
  int parameters = 0;
  print_node(category, depth);
  for (int32_t i = 0; i < category->value.category.childCount; ++i) {
    const ParameterInfoNode* child = category->value.category.children[i];
    if (child->kind == kParameterInfoCategory) {
      parameters += walk_category(child, depth + 1);
    } else {
      print_node(child, depth + 1);
      ++parameters;
    }
  }
  return parameters;
}

/* The tree of port 0 from its newest root back along the older roots. */
static void walk_tree(Fg_Struct* grabber) {
  int parameters = 0;
  printf(
      "Parameter tree of port 0 (labels and units as the applet gives them, its own spellings\n"
      "included: \"FGPA\", \"Ackknowledgement\", \"Not In Table Table\"):\n");
  const ParameterInfoNode* root = (const ParameterInfoNode*)Fg_getParameterInfo(grabber, 0);
  for (; root != NULL; root = root->prevRoot) parameters += walk_category(root, 0);
  printf("Parameters in the tree: %d\n", parameters);
}

static void list_events(Fg_Struct* grabber) {
  printf("Events:");
  for (int bit = 0; bit < 64; ++bit) {
    const char* name = Fg_getEventName(grabber, UINT64_C(1) << bit);
    if (name != NULL) printf(" %s (bit %d)", name, bit);
  }
  printf("\n");
}

static int write_description(Fg_Struct* grabber, const char* path) {
  uint64_t size = 0;
  int32_t status = Fg_getParameterInfoXML(grabber, 0, NULL, &size);
  char* text = status == 0 ? malloc(size) : NULL;
  if (text != NULL) status = Fg_getParameterInfoXML(grabber, 0, text, &size);
  FILE* file = text != NULL && status == 0 ? fopen(path, "wb") : NULL;
  const int written = file != NULL && fwrite(text, 1, size - 1, file) == size - 1;
  if (file != NULL && fclose(file) != 0) status = -1;
  free(text);
  if (!written || status != 0) {
    fprintf(stderr, "applet_tour: the description cannot be written to %s (%" PRId32 ")\n", path,
            status);
    return 1;
  }
  printf("Parameter description XML (%" PRIu64 " bytes) written to %s\n", size - 1, path);
  return 0;
}

int main(int argc, char** argv) {
  example_print_lines_at_once();
  uint32_t boardIndex = 0;
  const int refused = example_board_arguments(argc, argv, program, usage, 3, &boardIndex);
  if (refused >= 0) return refused;
  const char* descriptionFile = argc > 2 ? argv[2] : "Grabmono-parameters.xml";
  const char* configurationFile = argc > 3 ? argv[3] : "Grabmono.mcf";

  Fg_Struct* grabber = example_open_board(program, "Grabmono", boardIndex);
  if (grabber == NULL) return 1;
  const int32_t lastError = Fg_getLastErrorNumber(grabber);
  if (lastError != 0) {
    fprintf(stderr, "applet_tour: the applet reports error %" PRId32 "\n", lastError);
    Fg_FreeGrabber(grabber);
    return 1;
  }
  printf("Board %" PRIu32 ": applet Grabmono loaded\n", boardIndex);
  print_info();
  walk_tree(grabber);
  list_events(grabber);

  int failed = write_description(grabber, descriptionFile);
  if (!failed) failed = show_parameters(grabber);
  if (!failed) failed = acquire_from_simulator(grabber);
  if (!failed) failed = trigger_by_software(grabber);
  if (!failed) failed = save_and_restore(grabber, configurationFile);
  if (failed) {
    Fg_FreeGrabber(grabber);
    return failed;
  }

  VgcBoardHandle* board = NULL;
  const int32_t status = Vgc_initBoard(grabber, 0, &board);
  if (status != 0) {
    failed =
        example_report(program, "Initialising the camera-control library on the board", status);
  } else {
    failed |= use_camera(board);
    Vgc_freeBoard(board);
  }
  Fg_FreeGrabber(grabber);
  return failed;
}
