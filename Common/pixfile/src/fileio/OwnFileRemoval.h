// Removing a file that a writer made and could not complete, and nothing else.
#pragma once

namespace pixfile {

// Removes the last component of `path` from its folder where that name still stands for the
// regular file open at `descriptor` (its device and inode, the name itself not followed): the
// file the caller made there. Anything else at the path stays as it is: a device, a FIFO, a file
// that another program put there since. The name is looked up and removed through the folder's
// descriptor; only a program that replaces the name between that look-up and the removal, a
// moment later, can still lose it.
void RemoveOwnFile(const char* path, int descriptor);

}  // namespace pixfile
