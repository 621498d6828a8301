/*
 * Replaces the program's operator new and delete so that one chosen allocation on the calling
 * thread throws std::bad_alloc. FailAllocation arms a thread-local countdown, and every throwing,
 * aligned or nothrow new passes through Allocate or AllocateAligned, which count it down. The
 * allocation that finds the countdown at zero fails and marks it reached, and StopFailing disarms
 * the countdown and reports that mark. Every delete form calls free, matching the malloc and
 * aligned_alloc behind each new.
 */
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace alloc_test {
namespace {

// -1 means disarmed. The post-decrement only runs while the value is at least 0, so index 2 lets
// two allocations through, fails the third, and leaves -1, so later allocations succeed again.
thread_local long countdown = -1;
thread_local bool reached = false;

void* Allocate(std::size_t size) {
  if (countdown >= 0 && countdown-- == 0) {
    reached = true;
    throw std::bad_alloc();
  }
  // A zero size asks for one byte, because malloc(0) may return null, and that would be taken for
  // a real failure and thrown.
  void* memory = std::malloc(size != 0 ? size : 1);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (countdown >= 0 && countdown-- == 0) {
    reached = true;
    throw std::bad_alloc();
  }
  // The size is rounded up to a multiple of the alignment for aligned_alloc. For example, 40 bytes
  // at alignment 32 become (40 + 31) / 32 * 32 = 64.
  void* memory = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

// Clearing reached first makes the next StopFailing report only on this arming.
void FailAllocation(long index) {
  reached = false;
  countdown = index;
}

bool StopFailing() {
  countdown = -1;
  return reached;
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
// The nothrow forms count like the others, but they turn the chosen failure into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_test::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_test::Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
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
