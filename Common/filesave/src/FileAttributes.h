// What a file carries besides its owner, group, mode and content: extended attributes (access
// control lists among them) and attribute flags.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace filesave {

// Extended attributes by name, with their values.
using ExtendedAttributes = std::map<std::string, std::vector<char>>;

// The extended attributes of an open file, as far as the caller may list them; nothing when
// they cannot be read.
std::optional<ExtendedAttributes> ReadAttributes(int file);

// The attribute flags of an open file (FS_IOC_GETFLAGS); 0 where the file system has none,
// nothing when they cannot be read.
std::optional<unsigned int> AttributeFlags(int file);

// Gives the open file `file` every extended attribute of the open file `from` that a write of
// `from` leaves (all but `security.capability`, which the kernel removes on any write), with
// its value, and removes those `file` has beyond them (such as an access ACL inherited from its
// folder's default ACL). What cannot be set or removed is left; SameAttributes tells.
void CopyAttributes(int from, int file);

// True when the open file `file` carries the extended attributes that a write of the open file
// `from` leaves, with the same values, as far as the caller may read them, and every attribute
// flag of `from` and no other, whether a user or the file system set it (those the file system
// sets from what the file holds, inline data and huge file, aside).
bool SameAttributes(int from, int file);

}  // namespace filesave
