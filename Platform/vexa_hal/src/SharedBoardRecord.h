// The record of one board index that the programs sharing a folder (VEXA_SIM_SHARED_BOARDS) keep
// together: the resets and set-ups that their register writes made on the board, in the order
// they were made. One file per board index; each record is appended whole by one write of a
// fixed size that divides the page size (so it never straddles a page and a reader never sees
// part of one), and read with pread from where the reader left off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa_sim_control.h"

namespace vexa::sim {

class SharedBoardRecord {
 public:
  // One record and the board object of its program that wrote it (its writer token).
  struct Entry {
    VexaSimBoardReset reset;
    uint32_t writer;
  };

  // The folder of VEXA_SIM_SHARED_BOARDS; empty when the variable is not set (or is empty).
  static std::string Folder();
  // The file of board `index` in `folder`.
  static std::string PathOf(const std::string& folder, uint32_t index);
  // Every valid record of the file at `path`, oldest first; none when there is no such file.
  // False with `error` set when the file is there but cannot be read.
  static bool ReadAll(const std::string& path, std::vector<VexaSimBoardReset>& resets,
                      std::string& error);

  // Opens the file of board `index` in `folder`, making it when it is not there; null with
  // `error` set (naming the file and why) when it cannot be used.
  static std::unique_ptr<SharedBoardRecord> Open(const std::string& folder, uint32_t index,
                                                 std::string& error);
  ~SharedBoardRecord();
  SharedBoardRecord(const SharedBoardRecord&) = delete;
  SharedBoardRecord& operator=(const SharedBoardRecord&) = delete;

  // Appends one record of this program (its pid, the monotonic time now).
  void Append(uint32_t port, uint32_t kind, uint32_t writer) const;
  // The valid records from byte `offset` on, as far as they are whole; `offset` moves past them.
  std::vector<Entry> ReadFrom(uint64_t& offset) const;
  // Where the next record will be appended.
  uint64_t End() const;

 private:
  explicit SharedBoardRecord(int file) : file_(file) {}

  const int file_;
};

// The monotonic clock (CLOCK_MONOTONIC) in nanoseconds, the clock of a record's time.
uint64_t MonotonicNs();

}  // namespace vexa::sim
