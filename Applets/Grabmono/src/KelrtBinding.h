#pragma once

#include <cstdint>

#include "outside/KelrtOrdinals.h"

namespace vexa::wrapper {

// The hardware-applet runtime (kelrt) as the applet imports it, by ordinal: each function is
// bound through the ordinal-to-name table that the kelrt stand-in shares.
struct KelrtFunctions {
  // 37: opens a hardware image from a file (path, board type, flags); null on failure.
  void* (*loadKelFile)(const char* path, std::int32_t boardType, std::uint32_t flags);
  // 38: releases a hardware image.
  std::int32_t (*unloadKelFile)(void* design);
  // 42: number of design registers.
  std::int32_t (*registerCount)(void* design);
  // 43: name of register number 1 .. count.
  const char* (*registerName)(void* design, std::int32_t number);
  // 45: index of a register by name, 0 for none.
  std::int32_t (*registerByName)(void* design, const char* name);
  // 46: width in bits of the register of that index.
  std::int32_t (*registerBitRange)(void* design, std::int32_t index);
  // 49: 0 for a read-only register, kWriteOnlyRegister for one that can be written only, else
  // read and written.
  std::int32_t (*registerDirection)(void* design, std::int32_t index);
  // 143: opens a hardware image from memory (data, length, flags); null on failure.
  void* (*loadDesignFromBuffer)(const void* data, std::uint64_t length, std::int32_t flags);
  // 150: event record by index, null past the last.
  const KelEventRecord* (*getEvent)(void* design, std::int32_t index);
};

// What ordinal 49 answers for a register that can be written but not read (a read answers a
// value the register does not hold).
inline constexpr std::int32_t kWriteOnlyRegister = 2;

// How a register of an image can be reached.
struct RegisterAccess {
  bool readable;
  bool writable;
};
// The access of the register of that index; read only when kelrt or the image is missing.
RegisterAccess RegisterAccessOf(void* image, std::int32_t index);

// The process's kelrt, bound from <installation>/bin/libkelrt.so (the installation found from
// the applet's own path) at the first call that finds it with every function; null while it
// cannot be bound, and the next call tries again. Never unloaded. Callable from any thread.
const KelrtFunctions* Kelrt();

}  // namespace vexa::wrapper
