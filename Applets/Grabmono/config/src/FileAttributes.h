// What a file carries besides its owner, group, mode and content: extended attributes (access
// control lists among them) and attribute flags.
#pragma once

#include <optional>

namespace grabmono {

// The attribute flags of an open file (FS_IOC_GETFLAGS); 0 where the file system has none,
// nothing when they cannot be read.
std::optional<unsigned int> AttributeFlags(int file);

// Gives the open file `file` every extended attribute of the open file `from`, with its value,
// and removes those `file` has that `from` lacks (such as an access ACL inherited from its
// folder's default ACL). What cannot be set or removed is left; SameAttributes tells.
void CopyAttributes(int from, int file);

// True when both open files carry the same extended attributes with the same values, as far as
// the caller may read them, and the same attribute flags that a user sets (append-only,
// immutable, no-dump, no-atime, ...).
bool SameAttributes(int a, int b);

}  // namespace grabmono
