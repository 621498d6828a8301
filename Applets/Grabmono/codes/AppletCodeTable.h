// The applet's codes for the document of codes (docs/error-codes.md), which alone is built from
// this table: the frame-grabber library gives their texts at run time (getErrorDescription), so
// the applet itself carries no table.
#pragma once

#include "vexa/tools/codes/StatusCodeTable.h"

namespace vexa::wrapper {

// Every code the applet answers of its own, closed by a row whose text is null. The applet hands
// grabcore's codes on besides (Fg_AcquireEx and the other calls it forwards, and operator
// accesses that grabcore refused).
extern const tools::codes::StatusCodeRow kAppletCodeTable[];

}  // namespace vexa::wrapper
