/* One call of the public headers on a file, or with a user's mistake, for the test of what the
 * logging back-end writes as installed (LoggingAsInstalledTest.cpp): argv[1] names the call,
 * argv[2] the file (a board index for open-board, a feature name for read-feature,
 * <feature>=<entry> for set-entry, <sequence>=<AVI> for convert-avi). The program prints the
 * call's answer on standard output; what the libraries write goes to standard error as the
 * back-end writes it. The board is board 0 of the board file VEXA_SIM_BOARDS names, opened with
 * the applet Grabmono; the image writes (write-tiff, write-bmp, save-image, convert-avi) open no
 * board. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grabcore.h"
#include "pixfile/pixfilert.h"
#include "vexa_genicam.h"

enum { kSide = 4, kOpenFailed = 99, kUsage = 2 };

/* The board record, the board and its connected camera of port 0. */
typedef struct World {
  Fg_Struct* grabber;
  VgcBoardHandle* board;
  VgcCameraHandle* camera;
} World;

static int open_world(World* world, int withCamera) {
  world->grabber = Fg_Init("Grabmono", 0);
  if (world->grabber == NULL || Vgc_initBoard(world->grabber, 0, &world->board) != 0) return 0;
  if (!withCamera) return 1;
  return Vgc_scanPorts(world->board, 0x1, 1000, 0) == 0 &&
         Vgc_getCamera(world->board, 0, &world->camera) == 0 &&
         Vgc_connectCamera(world->camera) == 0;
}

static void close_world(World* world) {
  if (world->board != NULL) Vgc_freeBoard(world->board);
  if (world->grabber != NULL) Fg_FreeGrabber(world->grabber);
}

static const unsigned char kPicture[kSide * kSide] = {0};

/* Records a sequence of two pictures at path and opens it for reading: 0, or kOpenFailed. */
static int open_new_sequence(const char* path, SequenceFile** seq) {
  int32_t width = 0, height = 0, bits = 0;
  if (IoCreateSeq(seq, path, kSide, kSide, 8, 1) != IO_OK) return kOpenFailed;
  IoWriteSeqPicture(*seq, 1, kPicture);
  IoWriteSeqPicture(*seq, 2, kPicture);
  IoCloseSeq(*seq);
  return IoOpenSeq(seq, path, &width, &height, &bits) == IO_OK ? 0 : kOpenFailed;
}

/* Records a sequence of two pictures at path and reads it to its end: the last answer. */
static int32_t read_sequence_to_its_end(const char* path) {
  unsigned char picture[kSide * kSide] = {0};
  SequenceFile* seq = NULL;
  int32_t picNr = 0, answer = 0;
  if (open_new_sequence(path, &seq) != 0) return kOpenFailed;
  while ((answer = IoReadNextSeqPicture(seq, &picNr, picture)) >= 0) {
  }
  IoCloseSeq(seq);
  return answer;
}

/* Records a sequence of two pictures at the path before the '=' of argument and converts it into
 * the AVI after it: the conversion's answer. */
static int32_t convert_to_avi(const char* argument) {
  char sequence[4096] = "";
  const char* avi = strchr(argument, '=');
  const size_t length = avi != NULL ? (size_t)(avi - argument) : sizeof sequence;
  SequenceFile* seq = NULL;
  int32_t answer = 0;
  if (length >= sizeof sequence) return kUsage;
  memcpy(sequence, argument, length);
  if (open_new_sequence(sequence, &seq) != 0) return kOpenFailed;
  answer = IoSeqCreateAvi(seq, avi + 1, 0, 2);
  IoCloseSeq(seq);
  return answer;
}

/* An image write of a picture of kSide x kSide pixels (8 bits) onto path: 1 where call names one,
 * with its answer in *answer; 0 otherwise. */
static int write_image(const char* call, const char* path, int32_t* answer) {
  if (strcmp(call, "write-tiff") == 0) {
    *answer = IoWriteTiff(path, kPicture, kSide, kSide, 8, 1);
  } else if (strcmp(call, "write-bmp") == 0) {
    *answer = IoWriteBmp(path, kPicture, kSide, kSide, 8);
  } else if (strcmp(call, "save-image") == 0) {
    *answer = IoSaveImageExt(path, kPicture, kSide, kSide, 8);
  } else if (strcmp(call, "convert-avi") == 0) {
    *answer = convert_to_avi(path);
  } else {
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  World world = {NULL, NULL, NULL};
  const char* call = argc == 3 ? argv[1] : "";
  const char* path = argc == 3 ? argv[2] : "";
  const int withCamera = strcmp(call, "save-parameters") == 0 ||
                         strcmp(call, "load-parameters") == 0 ||
                         strcmp(call, "read-feature") == 0 || strcmp(call, "set-entry") == 0;
  int32_t answer = 0;
  if (strcmp(call, "read-sequence") == 0) {
    printf("%" PRId32 "\n", read_sequence_to_its_end(path));
    return 0;
  }
  if (write_image(call, path, &answer)) {
    printf("%" PRId32 "\n", answer);
    return 0;
  }
  if (strcmp(call, "open-board") == 0) {
    Fg_Struct* grabber = Fg_Init(NULL, (uint32_t)strtoul(path, NULL, 10));
    printf("%" PRId32 "\n", grabber == NULL ? Fg_getLastErrorNumber(NULL) : 0);
    if (grabber != NULL) Fg_FreeGrabber(grabber);
    return 0;
  }
  if (!open_world(&world, withCamera)) {
    close_world(&world);
    printf("%d\n", kOpenFailed);
    return 0;
  }
  if (strcmp(call, "save-board") == 0) {
    answer = Vgc_SaveBoardConfiguration(world.board, path);
  } else if (strcmp(call, "load-board") == 0) {
    answer = Vgc_LoadBoardConfiguration(world.board, path);
  } else if (strcmp(call, "store-links") == 0) {
    answer = Vgc_StoreLowLevelLinkProfile(world.board, path);
  } else if (strcmp(call, "restore-links") == 0) {
    answer = Vgc_RestoreLowLevelLinkProfile(world.board, path);
  } else if (strcmp(call, "save-parameters") == 0) {
    answer = Vgc_SaveCameraParameters(world.camera, path);
  } else if (strcmp(call, "load-parameters") == 0) {
    answer = Vgc_LoadCameraParameters(world.camera, path, 0);
  } else if (strcmp(call, "save-applet") == 0) {
    answer = Fg_saveConfig(world.grabber, path);
  } else if (strcmp(call, "load-applet") == 0) {
    answer = Fg_loadConfig(world.grabber, path);
  } else if (strcmp(call, "read-feature") == 0) {
    int64_t value = 0;
    answer = Vgc_getIntegerValue(world.camera, path, &value);
  } else if (strcmp(call, "set-entry") == 0) {
    char feature[64] = "";
    const char* entry = strchr(path, '=');
    const size_t length = entry != NULL ? (size_t)(entry - path) : 0;
    if (length < sizeof feature) memcpy(feature, path, length);
    answer = Vgc_setEnumerationValue(world.camera, feature, entry != NULL ? entry + 1 : "");
  } else {
    close_world(&world);
    fprintf(stderr, "usage: file_failures <call> <file>\n");
    return kUsage;
  }
  close_world(&world);
  printf("%" PRId32 "\n", answer);
  return 0;
}
