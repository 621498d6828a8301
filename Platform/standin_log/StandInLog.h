// An error record of an outside library's stand-in, written through the logging back-end beside
// it, as the real library would write it through its own logging.
#pragma once

#include <string>

namespace vexa::standin {

// Hands one error record (level 5) of the logger `loggerName` to the logging back-end
// (liblogrelay-dispatcher.so in the folder of the stand-in that links this), as a front end of
// its own that attaches for it and detaches again. Written only at or above the logger's
// threshold, as every front end writes; nothing when the back-end is not there.
void LogErrorRecord(const char* loggerName, const std::string& text);

// The folder of the stand-in library that links this (".", where it cannot be told).
std::string StandInDirectory();

}  // namespace vexa::standin
