#include "ThreadRecords.h"

#include <pthread.h>
#include <unistd.h>

#include <new>

namespace filesave {
namespace {

// Places of one record; a thread that needs more than these (saves nested in a test's step hook)
// gets another block, linked behind.
constexpr int kDescriptorPlaces = 8;
constexpr int kTurnPlaces = 4;

struct Block {
  DescriptorPlace descriptors[kDescriptorPlaces];
  TurnPlace turns[kTurnPlaces];
  std::atomic<Block*> next{nullptr};
};

// A thread's places. Claimed by a thread at its first save or load, given up when the thread ends
// (or, in a fork's child, when the thread is one the child does not have), then claimed again by
// a later thread. Never freed, so that a fork's child may read every record whatever the parent's
// threads were doing.
struct Record {
  Block first;
  std::atomic<bool> inUse{false};
  std::atomic<Record*> next{nullptr};  // of the records made beyond the first ones
};

// The first records, and those made beyond them. Constant-initialized: no guard of a first use
// that a parent's thread could hold at a fork, and a thread's first save or load claims a record
// without memory of its own, so a fork during it finds nothing half made (not even in an
// allocator that holds none of its locks across fork, as the sanitizers' do).
constexpr int kFirstRecords = 32;
Record firstRecords[kFirstRecords];
std::atomic<Record*> moreRecords{nullptr};
thread_local Record* mine = nullptr;

// Calls `visit(record)` for every record, as long as it answers true.
template <typename Visit>
void ForEachRecord(const Visit& visit) {
  for (Record& record : firstRecords) {
    if (!visit(record)) return;
  }
  for (Record* record = moreRecords.load(); record != nullptr; record = record->next.load()) {
    if (!visit(*record)) return;
  }
}

pthread_key_t threadEnd;
bool threadEndKnown = false;  // set while the library is loaded, before any save or load

// Lets the descriptors and turns of a record go and gives the record up. Only atomic operations
// and close: safe in a fork's child before any other thread runs, and in a signal handler.
void Vacate(Record& record, bool closeDescriptors) {
  for (Block* block = &record.first; block != nullptr; block = block->next.load()) {
    for (DescriptorPlace& place : block->descriptors) {
      const int descriptor = place.descriptor.exchange(-1);
      place.lockedBy.store(0);
      if (closeDescriptors && descriptor >= 0) ::close(descriptor);
    }
    for (TurnPlace& place : block->turns) {
      place.choosing.store(0);
      place.held.store(0);
      place.ticket.store(0);
      place.ended.fetch_add(1);
    }
  }
  record.inUse.store(false);
}

// In a fork's child, on the forking thread before any other thread runs: the parent's other
// threads do not go on here, so their descriptors are closed and their turns let go. A lock of the
// whole file that a save or load of the parent holds (F_OFD_SETLK) belongs to the open file
// description, which every copy of the descriptor keeps alive: kept here, it would outlive the
// parent's save while the child lives. Closing the child's copy lets the parent's lock go only
// when the parent lets go of it. The forking thread keeps its own descriptors and turns: where
// it forked from within a save (a signal handler at one of its calls), that save goes on here.
void ForgetOtherThreadsInChild() {
  ForEachRecord([](Record& record) {
    if (&record != mine && record.inUse.load()) Vacate(record, true);
    return true;
  });
}

// At the end of a thread that claimed a record: everything it held is let go already. A save of
// the thread after this (from a later thread-end callback) claims a record anew.
void GiveUp(void* record) {
  mine = nullptr;
  Vacate(*static_cast<Record*>(record), false);
}

// Readies the fork handling and the record's give-up at a thread's end as the library is loaded,
// before any thread can save or load: a first use guarded by a once-flag could be left half done
// by a thread a fork's child does not have (pthread_once is such a guard under ThreadSanitizer,
// which has its own).
struct Preparation {
  Preparation() {
    threadEndKnown = pthread_key_create(&threadEnd, GiveUp) == 0;
    pthread_atfork(nullptr, nullptr, ForgetOtherThreadsInChild);
  }
};
const Preparation preparation;

Record& ThisThreadRecord() {
  if (mine != nullptr) return *mine;
  Record* claimed = nullptr;
  ForEachRecord([&claimed](Record& record) {
    bool free = false;
    if (record.inUse.compare_exchange_strong(free, true)) claimed = &record;
    return claimed == nullptr;
  });
  if (claimed == nullptr) {
    claimed = new Record;
    claimed->inUse.store(true);
    Record* head = moreRecords.load();
    do {
      claimed->next.store(head);
    } while (!moreRecords.compare_exchange_weak(head, claimed));
  }
  mine = claimed;
  if (threadEndKnown) pthread_setspecific(threadEnd, claimed);
  return *claimed;
}

// The first place of the calling thread's blocks for which `free(place)` holds; a block is added
// where none does.
template <typename Place, typename Places, typename Free>
Place& FindPlace(Places places, Free free) {
  Block* block = &ThisThreadRecord().first;
  for (;;) {
    for (Place& place : places(*block)) {
      if (free(place)) return place;
    }
    Block* next = block->next.load();
    if (next == nullptr) {
      next = new Block;
      block->next.store(next);
    }
    block = next;
  }
}

}  // namespace

DescriptorPlace& ReserveDescriptorPlace() {
  DescriptorPlace& place = FindPlace<DescriptorPlace>(
      [](Block& block) -> DescriptorPlace(&)[kDescriptorPlaces] { return block.descriptors; },
      [](const DescriptorPlace& each) { return each.descriptor.load() == -1; });
  place.descriptor.store(DescriptorPlace::kReserved);
  return place;
}

void NoteLockTaken(int descriptor) {
  for (Block* block = &ThisThreadRecord().first; block != nullptr; block = block->next.load()) {
    for (DescriptorPlace& place : block->descriptors) {
      if (place.descriptor.load() == descriptor) place.lockedBy.store(getpid());
    }
  }
}

TurnPlace& FreeTurnPlace() {
  return FindPlace<TurnPlace>(
      [](Block& block) -> TurnPlace(&)[kTurnPlaces] { return block.turns; },
      [](const TurnPlace& each) { return each.ticket.load() == 0 && each.choosing.load() == 0; });
}

void ForEachTurnPlace(void (*visit)(TurnPlace& place, void* context), void* context) {
  ForEachRecord([&](Record& record) {
    for (Block* block = &record.first; block != nullptr; block = block->next.load()) {
      for (TurnPlace& place : block->turns) visit(place, context);
    }
    return true;
  });
}

}  // namespace filesave
