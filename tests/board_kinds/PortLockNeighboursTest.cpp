// Programs on a camera port beside what another account keeps on the board's lock files, which
// every user may open for reading (root only: lock folders of its own, another account): four
// programs that use the port's camera at once (one reads its memory, three a register) beside a
// read lock over the whole port lock file, or over the whole register lock file of the CoaXPress
// board, which hides the waiting programs' marks from the kernel's test of the file; and a program
// beside nine one-byte read locks kept on the file. On the CoaXPress and the Camera Link HS board,
// with users' lock files and with root's, as an installation makes them. No read fails, no hold of
// the port's lock overlaps another; each program that took a lock under the read lock over the
// whole file tells of it once, and the nine bytes, which no take meets once the moment passed
// them, none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PortNeighbours.h"

namespace {

using namespace port_neighbours;

constexpr double kSeconds = 2.0;

TEST(PortLockNeighbours, ProgramsBesideAnotherAccountsReadLocksReadAndNeverFail) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (lock folders of its own, another account)";
  const char* stage = std::getenv("VEXADIR5_64");
  ASSERT_NE(nullptr, stage);
  ASSERT_EQ("", EnterBoardsOfOwn(stage));
  for (const bool roots : {false, true}) {
    if (roots) {
      ASSERT_EQ("", MakeRootsLockFiles());
    }
    for (const BoardKind& kind : kBoardKinds) {
      std::vector<On> files = {On::kPort};
      // The register lock is the CoaXPress board's, around each packet's send.
      if (kind.index == kBoardKinds[0].index) files.push_back(On::kRegister);
      for (const On on : files) {
        SCOPED_TRACE(std::string(kind.name) + (roots ? ", root's " : ", users' ") +
                     LockName(on, kind.index));
        {
          const auto account = AccountsReadLocks(on, {{0, 0}}, false)(kind.index, roots);
          std::unique_ptr<OverlapCounters> counters;
          const std::vector<Reads> reads = RunReaders(
              kind.index, {Read::kMemory, Read::kRegister, Read::kRegister, Read::kRegister},
              kSeconds,
              [&] { counters = std::make_unique<OverlapCounters>(kind.index, kSeconds); });
          ASSERT_EQ(4u, reads.size());
          for (const Reads& each : reads) {
            SCOPED_TRACE("program " + std::to_string(each.reader));
            EXPECT_TRUE(each.opened);
            EXPECT_LT(0u, each.reads);
            EXPECT_EQ(0u, each.failed) << "longest read " << each.longestUs << " us";
            EXPECT_EQ(1u, each.hidingRecords);
          }
          uint64_t holds = 0;
          uint64_t overlaps = 0;
          counters->Counts(&holds, &overlaps);
          EXPECT_LT(0u, holds);
          EXPECT_EQ(0u, overlaps);
        }
        const auto account = AccountsReadLocks(on, NineBytes(1), false)(kind.index, roots);
        const std::vector<Reads> reads = RunReaders(kind.index, {Read::kRegister}, kSeconds / 2);
        ASSERT_EQ(1u, reads.size());
        EXPECT_TRUE(reads[0].opened);
        EXPECT_LT(0u, reads[0].reads);
        EXPECT_EQ(0u, reads[0].failed);
        EXPECT_EQ(0u, reads[0].hidingRecords + reads[0].lookalikeRecords);
      }
    }
  }
}

}  // namespace
