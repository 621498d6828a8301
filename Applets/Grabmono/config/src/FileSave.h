// Saving a whole text into a file so that the file keeps what a plain write of it keeps.
#pragma once

#include <string_view>

namespace grabmono {

// Puts `text` into the file at `path`, made when missing. The kernel's ordinary open decides
// whether the path may be written (links, permissions, link protections): what it refuses is
// refused, and nothing is written. The text then replaces the file by rename only where a rename
// leaves what a write in place leaves: a regular file with one name, whose owner, group and
// permission bits the new file can have, whose own folder (links resolved) takes a new file, and
// which the path still names just before the rename. Elsewhere (more names, another owner, a
// folder that takes no file, a mounted file) the open file is emptied and written in place.
// True once the whole text is in the file and flushed to the disk, the folder too after a
// rename. False when the text could not be put there: a failed replacement leaves the file as
// it was, a failed write in place leaves it cut short; a file made by the save is removed again,
// and no file of the save's own is left.
bool SaveFileText(const char* path, std::string_view text);

}  // namespace grabmono
