// Status codes of the camera-control library and their English texts.
//
// Every operation that can fail answers with a signed 32-bit status: 0 for success, a negative
// code otherwise. The codes of the board and camera model, of the link controllers and of the
// C interface all come from one constant table, looked up by Vgc_getErrorDescription.
#pragma once

#include <cstdint>

#include "Export.h"

namespace vexa::genicam {

// One row of the error table: a code and its constant, NUL-terminated text.
struct ErrorDescription {
  int32_t code;
  const char* text;
};

// The table in its stored order, closed by a row whose text is null (that row is not a code).
// The order matters only for duplicated codes: the first row with a code wins.
extern const ErrorDescription ErrorDescriptionTable[];

// The text returned for a code that has no row in the table.
inline constexpr const char* kUnknownErrorText = "Unknown Error.";

}  // namespace vexa::genicam

// Returns the text of the first table row whose code equals `code`, or "Unknown Error.".
// Never null; the text lives for the whole process and must not be freed or changed. Takes no
// lock and keeps no state, so it may be called from any thread, before initialisation too.
extern "C" VGC_EXPORT const char* Vgc_getErrorDescription(int32_t code);
