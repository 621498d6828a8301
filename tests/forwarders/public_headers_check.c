/* The public headers of the hardware shim and the logging-library front in strict C99, and the
 * shim's ordinal names as a C program binds them. */
#include <string.h>

#include "vexa_hw/vexa_hw.h"
#include "vexa_log.h"
#include "vexa_test/SettingsCheck.h"

int main(void) {
  vexa_test_require_settings();
  BoardContext record;
  memset(&record, 0, sizeof record);
  if (VexaRegisterWrite(&record, 0, 1) != -2130) return 1;
  if (VexaRegisterWrite(NULL, 0, 1) != -2130) return 2;
  if (strcmp(VexaHwExportName(13), "VexaRegisterRead") != 0) return 3;
  if (VexaHwExportName(34) != NULL) return 4;
  return 0;
}
