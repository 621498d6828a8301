// The camera's link connect over the CoaXPress controller: the connection trace, incomplete
// discovery information and the topology check on older and current firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CxpLinkFixture.h"
#include "model/VGCCameraInterface.h"

namespace cxplink_test {
namespace {

using vexa::genicam::VGCCameraInterface;

constexpr const char* kCameraLogger = "vexa.genicam.VGCCameraInterface";

// The trace lines of one tag, without their time stamps.
std::vector<std::string> TaggedLines(const std::string& trace, const std::string& tag) {
  std::vector<std::string> out;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(tag);
    if (at != std::string::npos) out.push_back(line.substr(at + tag.size()));
  }
  return out;
}

TEST(CxpLinkConnect, FirstConnectWritesTheTraceLinesInOrder) {
  SimBoards boards("multi_link.boards");
  Board board(1);  // two-link camera on ports 2 and 3
  ASSERT_EQ(0, board.Scan());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(0x103);
  ASSERT_NE(nullptr, camera);
  EXPECT_EQ(2u, camera->GetLinkCount());
  camera->SetLinkConnected(false);

  std::ostringstream trace;
  board.Controller().SetTraceStream(&trace);
  board.Controller().SetTraceEnabled(true);
  EXPECT_EQ(0, camera->LinkConnect());
  board.Controller().SetTraceEnabled(false);

  EXPECT_EQ((std::vector<std::string>{"Entered.", "Masters connected.", "Link speed detected.",
                                      "Discovery Mux updated.", "MasterHostLinkId set.",
                                      "Control packet size set.", "Stream packet size set.",
                                      "Link speed set and connected.", "Leaving."}),
            TaggedLines(trace.str(), "[LinkConnect       ] "));
  // The controller's own steps are traced in between (lock and link configuration).
  EXPECT_FALSE(TaggedLines(trace.str(), "[CXP::LockLinksAtSpeed] ... ").empty());
  EXPECT_FALSE(TaggedLines(trace.str(), "[CXP::SetLinkConfig] ... ").empty());
  EXPECT_TRUE(camera->IsLinkConnected());
  EXPECT_TRUE(camera->IsSyncMonitorEnabled());
  EXPECT_TRUE(camera->IsTopologyOk());
  uint32_t masterId = 0;
  ASSERT_EQ(0, boards.control.peekCamera(1, 2, 0x4008, &masterId));
  EXPECT_EQ(0x103u, masterId);
}

TEST(CxpLinkConnect, IncompleteDiscoveryInformationGives1213) {
  SimBoards boards("multi_link.boards");
  Records records;
  Board board(1);
  ASSERT_EQ(0, board.Scan());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(0x103);
  ASSERT_NE(nullptr, camera);
  camera->SetLinkConnected(false);

  // Link 1 found on a port but without its applet port, link 0 complete.
  ASSERT_NE(nullptr, camera->GetLinkSlot(1));
  camera->GetLinkSlot(1)->appletPort = 0xFFFFFFFF;
  EXPECT_EQ(-1213, camera->LinkConnect());
  EXPECT_FALSE(camera->IsLinkConnected());
  const auto messages = records.MessagesOf(kCameraLogger);
  EXPECT_NE(messages.end(),
            std::find(messages.begin(), messages.end(), "Links found: 2, expected: 1"));

  // No link speed.
  camera->SetLinkSpeed(0);
  EXPECT_EQ(-1213, camera->LinkConnect());
}

TEST(CxpLinkConnect, TopologyCheckOnOlderFirmwareFindsTheUnconnectedOperatorLink) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(3);  // single-link camera, two-link operators, firmware 3.2
  EXPECT_FALSE(board.Object().Controls().HasTopologyCheckFirmware());
  ASSERT_EQ(0, board.Scan());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(0x301);
  ASSERT_NE(nullptr, camera);
  camera->SetLinkConnected(false);
  records.Clear();
  EXPECT_EQ(-1206, camera->LinkConnect());
  EXPECT_FALSE(camera->IsTopologyOk());
  const auto messages = records.MessagesOf(kCameraLogger);
  EXPECT_NE(messages.end(), std::find(messages.begin(), messages.end(),
                                      "Camera operator requires 2 links; link 1 is unconnected"));
  // The camera runs one link against the operator's two.
  EXPECT_NE(messages.end(),
            std::find(messages.begin(), messages.end(),
                      "Camera is configured to use 1 links; camera operator provides 2 links"));
}

TEST(CxpLinkConnect, TopologyCheckFirmwareAcceptsACameraWithFewerLinksThanItsOperator) {
  SimBoards boards("small_boards.boards");
  Records records;
  Board board(4);  // the design of board 3 on current firmware
  EXPECT_TRUE(board.Object().Controls().HasTopologyCheckFirmware());
  ASSERT_EQ(0, board.Scan());
  VGCCameraInterface* camera = board.Object().FindCameraByMasterId(0x401);
  ASSERT_NE(nullptr, camera);
  camera->SetLinkConnected(false);
  records.Clear();
  EXPECT_EQ(0, camera->LinkConnect());
  EXPECT_TRUE(camera->IsTopologyOk());
  const auto messages = records.MessagesOf(kCameraLogger);
  EXPECT_NE(messages.end(),
            std::find(messages.begin(), messages.end(),
                      "Camera is configured to use 1 links; camera operator provides 2 links"));
  // The operator's second link stays unconnected without being reported.
  EXPECT_EQ(messages.end(), std::find_if(messages.begin(), messages.end(), [](const auto& m) {
              return m.rfind("Camera operator requires ", 0) == 0;
            }));
}

}  // namespace
}  // namespace cxplink_test
