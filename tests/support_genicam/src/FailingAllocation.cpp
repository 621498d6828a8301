/*
 * Replaces the global operator new and delete so a test can make one chosen allocation on its own
 * thread throw std::bad_alloc. FailAllocation or FailNothrowAllocation arms the failure, every
 * replaced new passes through Count before taking memory, and StopFailing disarms and reports
 * whether the chosen allocation was reached. NextFailingAllocation picks the next index when a
 * test sweeps over a run's allocations.
 */
#include "genicam_test/FailingAllocation.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace alloc_test {
namespace {

// All state is thread_local, so allocations made by other threads are neither counted nor failed.
thread_local bool counting = false;
thread_local long counted = 0;
thread_local long failing = -1;
thread_local bool reached = false;
thread_local bool onlyNothrow = false;

// Counts the allocation and throws when it is the chosen one.
void Count(bool nothrow = false) {
  if (!counting || (onlyNothrow && !nothrow)) return;
  // The post-increment makes index 0 the first counted allocation: FailAllocation(2) lets two
  // allocations through and throws on the third. The default failing of -1 never matches, because
  // counted starts at 0 and only grows.
  if (counted++ == failing) {
    reached = true;
    throw std::bad_alloc();
  }
}

void* Allocate(std::size_t size, bool nothrow = false) {
  Count(nothrow);
  // A zero-byte request still asks for one byte, so a null result can only mean that malloc
  // failed.
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  Count();
  // The size is rounded up to a multiple of the alignment for aligned_alloc: 10 bytes at alignment
  // 16 become 16.
  void* memory = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void FailAllocation(long index) {
  counted = 0;
  failing = index;
  reached = false;
  onlyNothrow = false;
  counting = true;
}

void FailNothrowAllocation(long index) {
  FailAllocation(index);
  onlyNothrow = true;
}

bool StopFailing() {
  counting = false;
  return reached;
}

long CountedAllocations() {
  return counted;
}

long NextFailingAllocation(long index, long allocations) {
  constexpr long kWholeRunLimit = 400;
  constexpr long kRunEnds = 120;
  constexpr long kRunMiddleSamples = 160;
  const long middleEnd = allocations - kRunEnds;
  // Runs of up to 400 allocations, and the first and last 120 indices of longer runs, advance one
  // by one. Only the middle is sampled.
  if (allocations <= kWholeRunLimit || index + 1 < kRunEnds || index >= middleEnd) return index + 1;
  // For 1000 allocations, middleEnd is 880 and the stride is 760 / 160 + 1 = 5, so index 119 is
  // followed by 124. From 878 the next index is clamped to 880, after which the indices again step
  // by one.
  const long stride = (middleEnd - kRunEnds) / kRunMiddleSamples + 1;
  return std::min(index + stride, middleEnd);
}

}  // namespace alloc_test

void* operator new(std::size_t size) {
  return alloc_test::Allocate(size);
}
void* operator new[](std::size_t size) {
  return alloc_test::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return alloc_test::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return alloc_test::AllocateAligned(size, alignment);
}
// The nothrow forms turn a chosen failure into a null result. Only these pass true, so
// FailNothrowAllocation counts nothing else.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_test::Allocate(size, true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_test::Allocate(size, true);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// Each delete form uses free, because every replaced new takes its memory from malloc or
// aligned_alloc.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
