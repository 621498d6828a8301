// Reads of a camera through vexa_genicam.h beside what others leave on its port's lock file: one
// program reads register 0 of the camera on port 0 for a while, as fast as it can, alone, beside a
// program stopped (SIGSTOP) while it waits for the port's exchange lock, and beside another
// account's read locks on the lock file (on its first byte; over the whole file; nine one-byte
// locks kept; nine one-byte locks moved every millisecond onto the bytes where waiters mark
// themselves at that moment, which look like waiters' marks), and on the CoaXPress board the same
// locks on the board's register lock file; each a program of its own, the rows of a round side by
// side, the rounds in turn. Then four programs use the camera of one port at once (one reads 192
// bytes of its memory, three a register), beside four that take the port's lock itself and mark
// each hold in a folder (a hold that finds the folder there overlaps another), without and beside
// another account's read lock over the whole port lock file (which hides the waiters' marks from
// the kernel's test of the file). On the simulated CoaXPress board and Camera Link HS board, with
// the users' lock files and with root's, as an installation makes them.
//
//   port_lock_marks_bench [seconds per row] [rounds]
//
// Root only (lock folders of its own in a mount namespace, another account by setresuid);
// elsewhere it says so and measures nothing. Each row: reads per second, its share of the round's
// reads alone, failed reads, the longest read, and the records a reader wrote of a lock that hides
// waiters' marks and of marks it waited behind while the lock was free.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../PortNeighbours.h"

namespace {

using namespace port_neighbours;

struct Row {
  std::string name;
  Marker marker;
};

double PerSecond(const Reads& reads, double seconds) {
  return static_cast<double>(reads.reads) / seconds;
}

// One reader alone and beside each mark, the rows of each round side by side.
void ReadsBesideMarks(const BoardKind& kind, bool roots, double seconds, int rounds) {
  std::vector<Row> rows = {{"alone", nullptr}, {"beside a stopped waiter", StoppedWaiter}};
  // The register lock is the CoaXPress board's, around each packet's send.
  std::vector<std::pair<On, std::string>> files = {{On::kPort, "port"}};
  if (kind.index == kBoardKinds[0].index) files.emplace_back(On::kRegister, "register");
  for (const auto& [on, file] : files) {
    const std::string beside = "beside another account's ";
    const std::string what = " on the " + file + " lock file";
    rows.push_back(
        {beside + "read lock on the first byte" + what, AccountsReadLocks(on, {{0, 1}}, false)});
    rows.push_back(
        {beside + "read lock over the whole file" + what, AccountsReadLocks(on, {{0, 0}}, false)});
    rows.push_back(
        {beside + "nine one-byte read locks" + what, AccountsReadLocks(on, NineBytes(1), false)});
    rows.push_back({beside + "nine one-byte read locks moved with the clock" + what,
                    AccountsReadLocks(on, NineBytes(0), true)});
  }
  for (int round = 1; round <= rounds; ++round) {
    double alone = 0;
    for (const Row& row : rows) {
      std::unique_ptr<Process> marker = row.marker ? row.marker(kind.index, roots) : nullptr;
      const std::vector<Reads> reads = RunReaders(kind.index, {Read::kRegister}, seconds);
      if (reads.size() != 1 || !reads[0].opened) {
        std::printf("  %-16s %-8s round %d %-90s: the reader did not open the board\n", kind.name,
                    roots ? "root's" : "users'", round, row.name.c_str());
        continue;
      }
      const double perSecond = PerSecond(reads[0], seconds);
      if (row.marker == nullptr) alone = perSecond;
      std::printf(
          "  %-16s %-8s round %d %-90s: %8.0f reads/s (%5.2f of alone), %llu failed, "
          "longest %6.2f ms, records: %llu of a hiding lock, %llu of marks that did not take\n",
          kind.name, roots ? "root's" : "users'", round, row.name.c_str(), perSecond,
          alone > 0 ? perSecond / alone : 0.0, static_cast<unsigned long long>(reads[0].failed),
          static_cast<double>(reads[0].longestUs) / 1000.0,
          static_cast<unsigned long long>(reads[0].hidingRecords),
          static_cast<unsigned long long>(reads[0].lookalikeRecords));
      std::fflush(stdout);
    }
  }
}

// Four programs that use the camera of the port at once (one reads its memory, three a register),
// beside four overlap counters on the port's lock, without and beside another account's read lock
// over the whole port lock file (and, on the CoaXPress board, the register lock file): each
// program's reads, failures and longest read, and the overlapping holds.
void FourPrograms(const BoardKind& kind, bool roots, double seconds) {
  std::vector<Row> rows = {{"four programs", nullptr},
                           {"four programs beside a read lock over the whole port lock file",
                            AccountsReadLocks(On::kPort, {{0, 0}}, false)}};
  if (kind.index == kBoardKinds[0].index) {
    rows.push_back({"four programs beside a read lock over the whole register lock file",
                    AccountsReadLocks(On::kRegister, {{0, 0}}, false)});
  }
  for (const Row& row : rows) {
    std::unique_ptr<Process> marker = row.marker ? row.marker(kind.index, roots) : nullptr;
    std::unique_ptr<OverlapCounters> counters;
    const std::vector<Reads> reads = RunReaders(
        kind.index, {Read::kMemory, Read::kRegister, Read::kRegister, Read::kRegister}, seconds,
        [&] { counters = std::make_unique<OverlapCounters>(kind.index, seconds); });
    std::printf("  %-16s %-8s %s:", kind.name, roots ? "root's" : "users'", row.name.c_str());
    const char* what[] = {"memory", "register", "register", "register"};
    for (std::size_t each = 0; each < reads.size() && each < 4; ++each) {
      std::printf(" %s %.0f reads/s (%llu failed, longest %.2f ms);", what[each],
                  PerSecond(reads[each], seconds),
                  static_cast<unsigned long long>(reads[each].failed),
                  static_cast<double>(reads[each].longestUs) / 1000.0);
    }
    uint64_t holds = 0;
    uint64_t overlaps = 0;
    counters->Counts(&holds, &overlaps);
    std::printf(" four lock takers beside them: %llu holds, %llu overlapping\n",
                static_cast<unsigned long long>(holds), static_cast<unsigned long long>(overlaps));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  if (geteuid() != 0 || stage == nullptr || seconds <= 0 || rounds <= 0) {
    std::printf(
        "port_lock_marks_bench: needs root (lock folders of its own, another account) and "
        "VEXA_STAGE_DIR (make bench sets it): nothing measured\n");
    return 0;
  }
  const std::string entered = EnterBoardsOfOwn(stage);
  if (!entered.empty()) {
    std::fprintf(stderr, "port_lock_marks_bench: %s\n", entered.c_str());
    return 2;
  }
  std::printf("reads of the camera on port 0, %.1f s per row\n", seconds);
  for (const bool roots : {false, true}) {
    const std::string made = roots ? MakeRootsLockFiles() : "";
    if (!made.empty()) {
      std::fprintf(stderr, "port_lock_marks_bench: %s\n", made.c_str());
      return 2;
    }
    for (const BoardKind& kind : kBoardKinds) ReadsBesideMarks(kind, roots, seconds, rounds);
    for (const BoardKind& kind : kBoardKinds) FourPrograms(kind, roots, seconds);
  }
  return 0;
}
