// The two words of the frame-grabber library's board record (Fg_Struct) that the
// camera-control library reads: the board's HAL device handle and its hardware-design handle.
// The rest of the record belongs to the frame-grabber library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outside/GrabcoreEntries.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::outside {

constexpr std::size_t kBoardRecordDeviceOffset = 408;
constexpr std::size_t kBoardRecordDesignOffset = 416;

namespace detail {
inline std::uint64_t ReadRecordWord(const Fg_Struct* record, std::size_t offset) {
  std::uint64_t word = 0;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(record) + offset, sizeof word);
  return word;
}
}  // namespace detail

// The HAL device handle held in a board record (the record must not be null).
inline VHalDevice* BoardRecordDevice(const Fg_Struct* record) {
  return reinterpret_cast<VHalDevice*>(detail::ReadRecordWord(record, kBoardRecordDeviceOffset));
}

// The hardware-design handle held in a board record (the record must not be null).
inline KelDesign* BoardRecordDesign(const Fg_Struct* record) {
  return reinterpret_cast<KelDesign*>(detail::ReadRecordWord(record, kBoardRecordDesignOffset));
}

}  // namespace vexa::outside
