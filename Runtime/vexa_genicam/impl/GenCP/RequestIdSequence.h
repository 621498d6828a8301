// The request ids given to the new GenCP commands of one camera port. An answer that comes late
// (to a command given up, or sent over a connection or by a board handle that has gone since)
// carries an id given out before, and is taken by whichever command waits with that id; so the
// ids of a port go on for the life of the process, across its connections and board handles
// (OfPort), and a process starts each port at an id that an earlier process on the port is
// unlikely to have used: one drawn at random, and a forked child in the half of the id space
// away from where its parent stood, which its parent goes on from. The children that a process
// forks one after another start apart from each other too: each at its own place in that half,
// by the number of forks its parent began before it (16 places, 2048 ids apart).
#pragma once

#include <atomic>
#include <cstdint>

namespace vexa::genicam {

class RequestIdSequence {
 public:
  // A sequence whose next id follows last.
  explicit RequestIdSequence(uint16_t last);
  RequestIdSequence(const RequestIdSequence&) = delete;
  RequestIdSequence& operator=(const RequestIdSequence&) = delete;

  // The sequence of camera port `port` of board `boardIndex` (its Camera Link serial port, its
  // Camera Link HS channel), the same one for the life of the process; its first id is drawn at
  // random. Boards and ports beyond the table's size share the sequence of another, which keeps
  // their ids apart as well.
  static RequestIdSequence& OfPort(uint32_t boardIndex, uint32_t port);

  // The next id (after 65535 comes 0). Takes no lock: any thread may call it, also in a child
  // forked while another thread called it.
  uint16_t Next();

 private:
  // A sequence not yet drawn from: its first id is drawn at random. Constant, so that the table
  // of the ports is whole before any code runs.
  constexpr RequestIdSequence() = default;

  static RequestIdSequence portTable_[];
  // Forks begun in this process (counted before each fork), and, in a forked child, how many its
  // parent had begun before the child's: the child's place among its siblings. Set by the fork
  // handlers, which only store.
  static std::atomic<uint64_t> forksBegun_;
  static std::atomic<uint64_t> siblingIndex_;
  static void CountFork();
  static void NoteSiblingIndexInChild();
  static const int forkHandling_;

  // The process that gave out the last id (its process id from bit 16 on; 0 before the first)
  // and the last id (bits 0 to 15).
  std::atomic<uint64_t> state_{0};
};

}  // namespace vexa::genicam
