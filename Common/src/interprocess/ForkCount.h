// The forks begun in this process, for the holders of the lock folders' files (InterProcessLock,
// InterProcessUse): a fork's child handler closes the child's copies of the descriptors it knows
// of, but a descriptor that a thread opened before a fork and made known to the handler only after
// it may have been copied into a child that does not know to close it, and that copy would keep
// the open file's flock after the parent let go. A thread that finds the count changed between
// its opening and the moment the descriptor became known closes it and opens the file anew.
#pragma once

#include <cstdint>

namespace vexa::templates::platform {

// The forks begun so far: counted before each fork, by a handler readied as the library is
// loaded, which waits for nothing.
std::uint64_t ForksBegun();

}  // namespace vexa::templates::platform
