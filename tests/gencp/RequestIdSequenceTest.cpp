// The request ids of a camera port's GenCP commands: a sequence goes on after the id it starts
// after and wraps from 65535 to 0; a port's sequence is one for the life of the process; children
// forked from the process one after another go on in the half of the id space away from their
// parent, each at its own place, and the parent goes on where it was; and fresh processes start a
// port at ids drawn at random.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "GenCP/RequestIdSequence.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/Subprocess.h"

namespace {

using vexa::genicam::RequestIdSequence;

TEST(RequestIdSequence, GoesOnAfterItsStartAndWrapsToZero) {
  RequestIdSequence ids(65534);
  EXPECT_EQ(65535, ids.Next());
  EXPECT_EQ(0, ids.Next());
  EXPECT_EQ(1, ids.Next());
}

TEST(RequestIdSequence, APortHasOneSequenceForTheLifeOfTheProcess) {
  RequestIdSequence& port = RequestIdSequence::OfPort(5, 1);
  EXPECT_EQ(&port, &RequestIdSequence::OfPort(5, 1));
  EXPECT_NE(&port, &RequestIdSequence::OfPort(5, 0));
  EXPECT_NE(&port, &RequestIdSequence::OfPort(6, 1));
  const uint16_t first = port.Next();
  EXPECT_EQ(static_cast<uint16_t>(first + 1), RequestIdSequence::OfPort(5, 1).Next());
}

// A board or port past the table's size (the last board's last port is 15, 3) still has a
// sequence, another port's, that goes on.
TEST(RequestIdSequence, BoardsAndPortsPastTheTableHaveOne) {
  const std::pair<uint32_t, uint32_t> pastTheTable[] = {{16, 0}, {15, 4}};
  for (const auto& [board, port] : pastTheTable) {
    RequestIdSequence& ids = RequestIdSequence::OfPort(board, port);
    const uint16_t first = ids.Next();
    EXPECT_EQ(static_cast<uint16_t>(first + 1), ids.Next()) << board << ", " << port;
  }
}

// Two children forked one after the other each go on in the half of the id space away from their
// parent, the second 2048 ids on from the first (its place among the 16 follows the first's); the
// parent goes on where it was.
TEST(RequestIdSequence, ForkedChildrenGoOnInTheOtherHalfEachAtItsOwnPlace) {
  RequestIdSequence& port = RequestIdSequence::OfPort(7, 0);
  const uint16_t last = port.Next();
  // The child's exit status: its place in the other half (0 to 15), or 100 when its ids are not
  // at one or do not go on.
  const auto child = [&](vexa_test::ForkedChild::Channel&) {
    const auto offset = static_cast<uint16_t>(port.Next() - last - 1);
    const bool goesOn = port.Next() == static_cast<uint16_t>(last + offset + 2);
    const bool atAPlace = offset >= 0x8000 && offset % 0x800 == 0;
    return goesOn && atAPlace ? (offset - 0x8000) / 0x800 : 100;
  };
  vexa_test::ForkedChild first(child);
  const int firstPlace = first.Wait();
  vexa_test::ForkedChild second(child);
  const int secondPlace = second.Wait();
  ASSERT_LT(firstPlace, 16);
  EXPECT_EQ((firstPlace + 1) % 16, secondPlace);
  EXPECT_EQ(static_cast<uint16_t>(last + 1), port.Next());
}

// Each of three fresh processes writes the first id of a port into a file of its own.
TEST(RequestIdSequence, FreshProcessesStartAPortAtRandom) {
  vexa_test::TemporaryFolder folder("request-ids");
  std::vector<std::string> files;
  for (int process = 0; process < 3; ++process) {
    files.push_back(folder / ("first-id-" + std::to_string(process)));
    EXPECT_TRUE(vexa_test::RunInFreshProcess(
        [] {
          std::ofstream(std::getenv("FIRST_ID_FILE")) << RequestIdSequence::OfPort(0, 0).Next();
        },
        {{{"FIRST_ID_FILE", files.back()}}, {}}));
  }
  std::vector<std::string> firsts;
  for (const std::string& file : files) firsts.push_back(vexa_test::ReadTextFile(file));
  ASSERT_FALSE(firsts[0].empty());
  // Ids that start where another process's did would be the same in all three; drawn at random,
  // three agree once in 2^32 runs.
  EXPECT_FALSE(firsts[0] == firsts[1] && firsts[1] == firsts[2]) << firsts[0];
}

}  // namespace
