// Saving a whole text into a file so that the file keeps what a plain write of it keeps.
#pragma once

#include <string_view>

#include "InPlaceWrite.h"
#include "SaveOutcome.h"

namespace grabmono {

// Puts `text` into the file at `path`, made when missing. The target is opened as a plain write
// opens it (O_WRONLY | O_CREAT, links followed), so the kernel makes every check it makes on a
// plain write; a path that names no regular file is refused unopened. Every step after the open
// acts through the folder checked to hold the opened file under its name. Whether the text
// replaces the file by rename or is written in place is decided from what the file is before
// anything changes: a rename where it leaves what a write in place leaves (one name; owner,
// group, mode, extended attributes, ACLs and attribute flags that the new file, tried before
// its text, takes; a folder that takes and gives up names), less what the kernel removes on any
// write (set-uid and set-gid bits the caller may not keep, a file capability); elsewhere the
// file is written in place, locked, as WriteOver writes it (`blank`: InPlaceWrite.h). Either way
// a write lock that
// someone else holds on the file (a save writing it in place) is waited for first, up to
// kWriterWaitSeconds; locks of the calling process itself are not waited for, but saves and loads
// of the file on the process's other threads are (InProcessFileLock). Where no file is, the
// finished new file takes the name, which nothing else then holds. A save that finds the file it
// opened replaced by another save starts again, so it never writes into a file that another save's
// rename took the path from; a file that another program moves after the open is saved where it now
// lies, as a plain write saves it.
SaveOutcome SaveFileText(const char* path, std::string_view text, const Blank& blank);

}  // namespace grabmono
