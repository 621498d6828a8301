// The firmware serves register accesses of several threads and the test control at once, as
// it does for a controller whose link-state threads poll while a camera access runs.
#include <atomic>
#include <thread>

#include "ClhsSimBoard.h"

using namespace clhs_sim_test;

namespace {

TEST(ClhsConcurrency, ExchangesPollingAndCablePullsInterleave) {
  ClhsSimBoard board;
  board.ReleaseXCore(0);
  board.ReleaseXCore(1);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    while (!stop) {
      board.Read("GtxStatus_1");
      board.Read("PcsPacketCounter_1");
      int32_t up = 0;
      VexaSimClhsLinkUp(0, 1, &up);
      VexaSimClhsSetCable(0, 1, up == 0);
    }
  });
  // Channel 0 keeps its link; every exchange on it must come back whole and in order.
  for (uint16_t id = 1; id <= 200; ++id) {
    const Ack ack = board.Exchange(0, ReadMem(id, 0x0004, 16));
    ASSERT_EQ(id, ack.requestId);
    ASSERT_EQ(0u, ack.status);
  }
  stop = true;
  poller.join();
}

}  // namespace
