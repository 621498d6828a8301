// Makes one chosen allocation of the calling thread fail, to test how code behaves when memory
// runs out at any point. Linking FailingAllocation.cpp replaces the program's operator new and
// delete (they use malloc and free, which AddressSanitizer still watches).
#pragma once

namespace alloc_test {

// The allocation `index` (0: the next one) made by operator new on the calling thread throws
// std::bad_alloc; the allocations of other threads are not counted.
void FailAllocation(long index);

// Stops counting; true when the chosen allocation was reached (and failed).
bool StopFailing();

}  // namespace alloc_test
