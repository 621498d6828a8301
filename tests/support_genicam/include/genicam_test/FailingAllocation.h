// Makes one chosen allocation of the calling thread fail, to test how code behaves when memory
// runs out at any point. Linking the failing_allocation library replaces the program's operator
// new and delete (they use malloc and free, which AddressSanitizer still watches).
#pragma once

namespace alloc_test {

// Counts the allocations that operator new makes on the calling thread from now on; the one
// numbered index (0: the next one) throws std::bad_alloc, none for a negative index. The
// allocations of other threads are not counted.
void FailAllocation(long index);

// As FailAllocation, counting only the allocations asked for with std::nothrow: the buffers code
// sizes from what it was given and checks itself, whose place among the thread's other
// allocations may move by one when a wait takes longer.
void FailNothrowAllocation(long index);

// Stops counting; true when the chosen allocation was reached (and failed).
bool StopFailing();

// The allocations counted between the last FailAllocation and StopFailing.
long CountedAllocations();

// The allocation to fail after index, of a call that makes allocations of them: each in turn
// for a short call; for a long one its first and last allocations in turn (where an export's
// trace records are made, say) and evenly spread ones of those between (a board's creation, a
// profile's cameras brought up).
long NextFailingAllocation(long index, long allocations);

}  // namespace alloc_test
