// Status codes of the camera-control library and their English texts.
//
// Every operation that can fail answers with a signed 32-bit status: 0 for success, a negative
// code otherwise. The codes of the board and camera model, of the link controllers and of the
// C interface all come from one constant table, looked up by Vgc_getErrorDescription; the
// document of codes (docs/error-codes.md) is written from the same table.
#pragma once

#include <cstdint>

#include "Export.h"
#include "vexa/tools/codes/StatusCodeTable.h"

namespace vexa::genicam {

// One row of the error table: a code, its constant, NUL-terminated text, and what the document
// of codes says of it (its meaning and the calls that answer it).
using ErrorDescription = tools::codes::StatusCodeRow;

// The table in its stored order, closed by a row whose text is null (that row is not a code).
// The order matters only for duplicated codes: the first row with a code wins.
extern const ErrorDescription ErrorDescriptionTable[];

// The groups of calls that the table's "calls" name, closed by a group whose name is null.
extern const tools::codes::CallGroup kCallGroups[];

// The text returned for a code that has no row in the table.
inline constexpr const char* kUnknownErrorText = "Unknown Error.";

// Returns the text of the first table row whose code equals `code`, or "Unknown Error.".
// Never null; the text lives for the whole process and must not be freed or changed. Takes no
// lock and keeps no state, so it may be called from any thread, before initialisation too.
// Vgc_getErrorDescription answers it; the forwarder, which compiles the table too, answers it
// while it cannot reach this library.
const char* DescribeStatus(int32_t code) noexcept;

}  // namespace vexa::genicam

// DescribeStatus, exported (capi/ErrorDescriptionExport.cpp).
extern "C" VGC_EXPORT const char* Vgc_getErrorDescription(int32_t code);
