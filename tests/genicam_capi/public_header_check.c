/* The public header on its own in a strict C99 translation unit (built with -std=c99
 * -pedantic-errors -Wall -Wextra -Werror): it must need no other include and no extension.
 * The run checks that the declarations describe what an application uses. */
#include "vexa_genicam.h"

#include <stdio.h>

#include "vexa_test/SettingsCheck.h"

int main(void) {
  vexa_test_require_settings();
  /* Each export as a pointer of the type an application would declare for it. */
  int32_t (*initBoard)(struct Fg_Struct*, uint32_t, VgcBoardHandle**, uint32_t, int32_t) =
      Vgc_initBoardEx;
  int32_t (*readInteger)(VgcCameraHandle*, const char*, int64_t*) = Vgc_getIntegerValue;
  int32_t (*readRegister)(VgcCameraHandle*, uint32_t*, uint64_t) = Vgc_registerReadFromCamera;
  const VgcCameraInfo* (*cameraInfo)(VgcCameraHandle*) = Vgc_getCameraInfo;
  VgcCameraInfo info = {"vendor", "model", NULL, NULL, NULL, NULL, NULL, "user"};
  const int ok = initBoard != NULL && readInteger != NULL && readRegister != NULL &&
                 cameraInfo != NULL && sizeof info == 8 * sizeof(const char*) &&
                 info.DeviceUserId[0] == 'u';
  printf("%d passed, %d failed\n", ok, !ok);
  return ok ? 0 : 1;
}
