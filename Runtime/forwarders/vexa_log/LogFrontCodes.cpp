/*
 * Rows of code, short text, cause and the exports that answer it, read by
 * VexaLog_GetErrorDescription through FindStatusText; a code without a row gets "Unknown Error.".
 */
#include "LogFrontCodes.h"

#include "LogRelayLibrary.h"

namespace vexa::core::plex {

// kNotBound, kAlreadyBound and kEntryMissing are -2, -3 and -4, from LogRelayLibrary.h.
const tools::codes::StatusCodeRow kLogFrontCodes[] = {
    {0, "No error", "success", "every call"},
    {kNotBound, "Logging library not bound",
     "the logging library is not bound: it cannot be loaded (VexaLog_InitLibrary), or "
     "VexaLog_InitLibrary has not bound it",
     "VexaLog_InitLibrary, VexaLog_FreeLibrary, VexaLog_SetMode, VexaLog_GetMode, "
     "VexaLog_RegisterLogMsgCallback"},
    {kAlreadyBound, "Logging library already bound",
     "VexaLog_InitLibrary while the library is bound (nothing changes)", "VexaLog_InitLibrary"},
    {kEntryMissing, "Function missing in the logging library",
     "the logging library lacks the function",
     "VexaLog_SetMode, VexaLog_GetMode, VexaLog_RegisterLogMsgCallback"},
    {0, nullptr},
};

}  // namespace vexa::core::plex
