// What a file carries besides its owner, group, mode and content: extended attributes (access
// control lists among them) and attribute flags.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace grabmono {

// Extended attributes by name, with their values.
using ExtendedAttributes = std::map<std::string, std::vector<char>>;

// The extended attributes of an open file, as far as the caller may list them; nothing when
// they cannot be read.
std::optional<ExtendedAttributes> ReadAttributes(int file);

// The attribute flags of an open file (FS_IOC_GETFLAGS); 0 where the file system has none,
// nothing when they cannot be read.
std::optional<unsigned int> AttributeFlags(int file);

// True when a new file that the caller makes in the folder open as `folder` ends with every
// extended attribute and attribute flag of the open file `target` once CopyAttributes gave it
// them: the target's attributes can be read, each is a user attribute or an access ACL (other
// namespaces only with CAP_SYS_ADMIN), and neither the target nor, for its new files, the folder
// carries an attribute flag a user sets. A save sets no flags: a file with one is written in
// place.
bool NewFileCanCarry(int target, int folder);

// Gives the open file `file` every extended attribute of the open file `from`, with its value,
// and removes those `file` has that `from` lacks (such as an access ACL inherited from its
// folder's default ACL). What cannot be set or removed is left; SameAttributes tells.
void CopyAttributes(int from, int file);

// True when both open files carry the same extended attributes with the same values, as far as
// the caller may read them, and the same attribute flags that a user sets (append-only,
// immutable, no-dump, no-atime, ...).
bool SameAttributes(int a, int b);

}  // namespace grabmono
