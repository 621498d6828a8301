// Removing a file that a writer made and could not complete, and nothing else.
#pragma once

namespace filesave {

// Removes the last name of `path` from its folder where that name (not followed) still gives the
// regular file open at `descriptor` (its device and inode): the file the caller made there.
// Anything else at the path stays as it is: a device, a FIFO, a file that another program put
// there since. The name is looked at and removed through the folder's descriptor, as a save's own
// steps are; only a program that replaces the name between that look and the removal, a moment
// later, can still lose it. Memory that runs out leaves the name.
void RemoveOwnFile(const char* path, int descriptor);

}  // namespace filesave
