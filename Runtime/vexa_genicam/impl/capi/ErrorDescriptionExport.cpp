/*
 * Turns a status code into its text through the shared error table.
 */
#include "ErrorTable.h"

extern "C" VGC_EXPORT const char* Vgc_getErrorDescription(int32_t code) {
  return vexa::genicam::DescribeStatus(code);
}
