/* What the C examples share: their command-line arguments, their failure lines and printing a
 * text file. Each example includes it; nothing here is part of the libraries' interface. */
#ifndef EXAMPLE_SUPPORT_H
#define EXAMPLE_SUPPORT_H

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grabcore.h"
#include "vexa_genicam.h"

/* Each line shows as it is printed, also through a pipe (make demo | less). */
static inline void example_print_lines_at_once(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
}

/* The board index an argument gives: a number, decimal or 0x...; 0 when it is none. */
static inline int example_parse_board_index(const char* text, uint32_t* index) {
  char* end = NULL;
  errno = 0;
  const unsigned long value = strtoul(text, &end, 0);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value > UINT32_MAX) {
    return 0;
  }
  *index = (uint32_t)value;
  return 1;
}

/* Takes the arguments of an example whose first argument is a board index (0 when none is
 * given), of which it takes at most maxArguments: --help prints the usage. Returns -1 when the
 * example goes on, else the status it ends with: 0 after --help, 2 for arguments it cannot use
 * (named on standard error). */
static inline int example_board_arguments(int argc, char** argv, const char* name,
                                          const char* usage, int maxArguments,
                                          uint32_t* boardIndex) {
  *boardIndex = 0;
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc > maxArguments + 1) {
    fprintf(stderr, "%s: too many arguments (%s --help tells the arguments)\n", name, name);
    return 2;
  }
  if (argc > 1 && !example_parse_board_index(argv[1], boardIndex)) {
    fprintf(stderr, "%s: '%s' is not a board index (%s --help tells the arguments)\n", name,
            argv[1], name);
    return 2;
  }
  return -1;
}

/* Opens board index through the frame-grabber library, with the applet of that name (null: none);
 * names the board and the frame-grabber library's error on standard error when it cannot. */
static inline Fg_Struct* example_open_board(const char* name, const char* applet, uint32_t index) {
  Fg_Struct* grabber = Fg_Init(applet, index);
  if (grabber == NULL) {
    fprintf(stderr, "%s: board %" PRIu32 " cannot be opened%s%s (error %" PRId32 ")\n", name, index,
            applet != NULL ? " with " : "", applet != NULL ? applet : "",
            Fg_getLastErrorNumber(NULL));
  }
  return grabber;
}

/* Names a failed step of the camera-control library with the code's text; returns 1. */
static inline int example_report(const char* name, const char* what, int32_t status) {
  fprintf(stderr, "%s: %s failed: %s (%" PRId32 ")\n", name, what, Vgc_getErrorDescription(status),
          status);
  return 1;
}

/* Prints a text file, each line indented by two blanks; 1 when it cannot be opened. */
static inline int example_print_file(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 1;
  char line[512];
  while (fgets(line, sizeof line, file) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    printf("  %s\n", line);
  }
  fclose(file);
  return 0;
}

#endif /* EXAMPLE_SUPPORT_H */
