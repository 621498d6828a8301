// The logging-library front's own codes with their texts, which VexaLog_GetErrorDescription gives,
// and what the document of codes (docs/error-codes.md) says of them.
#pragma once

#include "vexa/tools/codes/StatusCodeTable.h"

namespace vexa::core::plex {

// The front's codes, closed by a row whose text is null.
extern const tools::codes::StatusCodeRow kLogFrontCodes[];

}  // namespace vexa::core::plex
