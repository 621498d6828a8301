// Saving a whole text into a file so that the file keeps what a plain write of it keeps.
#pragma once

#include <string_view>

namespace grabmono {

// Puts `text` into the file at `path`, made when missing. The kernel's ordinary open decides
// whether the path may be written (links, permissions, link protections): what it refuses is
// refused, and nothing is written; a path that names no regular file is refused unopened. Every
// step after the open acts through the folder checked to hold the opened file under its name.
// The text replaces the file by rename only where a rename leaves what a write in place leaves
// (one name, owner, group, mode, extended attributes, ACLs and attribute flags, a folder that
// can lose names again); elsewhere the open file is emptied and written in place. Where no file
// is, the finished new file takes the name, which nothing else then holds. A save that finds
// another save's file at the path starts again, so it never writes into a file the path no
// longer names.
// True once the whole text is in the file and flushed to the disk, the folder too where its
// file system can flush folders. False when the text could not be put there: a failed
// replacement leaves the file as it was, a failed write in place leaves it cut short, a failed
// save of a new file leaves none, and no file of the save's own is left; false also where the
// text replaced the file but the folder's flush failed.
bool SaveFileText(const char* path, std::string_view text);

}  // namespace grabmono
