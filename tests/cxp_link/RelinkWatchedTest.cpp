// A camera that the board's monitoring thread watches is linked again: the link-health
// baseline is renewed and read under one lock, so the monitor never sees a baseline from the
// middle of the relock and raises no event. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

int32_t CountEvent(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event, void* count) {
  if (event->eventId == 100) ++*static_cast<std::atomic<int>*>(count);
  return 0;
}

TEST(CxpRelinkWatched, RelinkOfAWatchedCameraRaisesNoEvent) {
  SimBoards boards("small_boards.boards");
  Board board(0);
  ASSERT_EQ(0, board.Scan());
  vexa::genicam::VGCCameraInterface* camera = board.Object().FindCameraByMasterId(0x001);
  ASSERT_NE(nullptr, camera);
  std::atomic<int> lost{0};
  board.Object().RegisterEventCallback(&CountEvent, &lost);
  // Another rate is configured before the camera is watched: changing it leaves the link out
  // of step until the relink, which a watching monitor rightly reports.
  ASSERT_EQ(0, board.Controller().SetLinkConfig(0x001, 1250, 1, nullptr));
  ASSERT_EQ(0, camera->LinkConnect());
  camera->SetSyncMonitorEnabled(true);  // watched from now on (no initial wait in these tests)
  for (int i = 0; i < 5; ++i) {
    // Linked again: the links go down and come up while the monitor watches.
    EXPECT_EQ(0, camera->LinkConnect());
  }
  EXPECT_EQ(0, lost.load());
  EXPECT_TRUE(camera->IsSyncMonitorEnabled());
  board.Object().RegisterEventCallback(nullptr, nullptr);
}

}  // namespace
}  // namespace cxplink_test
