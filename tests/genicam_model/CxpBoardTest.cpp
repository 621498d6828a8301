// The board model over the CoaXPress controller on a simulated board: port scan, link connect
// and a feature read of the camera's own GenICam description through the register port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "CxpLinkFixture.h"
#include "model/CTransportLayer.h"
#include "model/VGCCameraInterface.h"

namespace {

using cxplink_test::Board;
using cxplink_test::SimBoards;
using vexa::genicam::LoadCameraXmlIntoGenApi;
using vexa::genicam::VGCCameraInterface;

constexpr uint32_t kWidthRegister = 0x6000;

std::string SimulatedCameraDescription() {
  std::ifstream file(std::string(std::getenv("VEXA_SOURCE_DIR")) +
                     "/Platform/vexa_hal/cxp/camera/VexaSimCxpCamera.xml");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CxpBoard, ScanConnectAndReadAFeature) {
  // Board 0: four single-link operators, cameras on ports 0 and 2.
  SimBoards boards("small_boards.boards");
  Board board(0);
  ASSERT_EQ(board.CreateStatus(), 0);
  EXPECT_TRUE(board.Object().IsCxp());
  EXPECT_EQ(board.Object().GetBoardClass(), 1u);

  ASSERT_EQ(board.Scan(), 0);
  // Two cameras and a dummy camera for each free operator (ports 1 and 3), by port.
  ASSERT_EQ(board.Object().GetCameraCount(), 4u);
  VGCCameraInterface* camera = board.Object().GetCamera(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->IsDummy());
  EXPECT_TRUE(board.Object().GetCamera(1)->IsDummy());
  EXPECT_EQ(board.Object().GetCamera(2)->GetMasterPort(), 2);
  ASSERT_NE(camera->GetCameraInfo(), nullptr);

  camera->SetLinkConnected(false);  // connect as an application would after the scan
  EXPECT_EQ(camera->LinkConnect(), 0);
  EXPECT_TRUE(camera->IsLinkConnected());
  EXPECT_TRUE(camera->IsTopologyOk());

  std::string xml = SimulatedCameraDescription();
  ASSERT_FALSE(xml.empty());
  LoadCameraXmlIntoGenApi(xml.data(), &board.Object().Controls(), camera);
  camera->SetGenICamConnected(true);
  GenApi::CIntegerPtr width(camera->GetNodeMap()->_GetNode("Width"));
  ASSERT_TRUE(width.IsValid());
  uint32_t simulated = 0;
  ASSERT_EQ(boards.control.peekCamera(0, 0, kWidthRegister, &simulated), 0);
  EXPECT_EQ(width->GetValue(), static_cast<int64_t>(simulated));
}

}  // namespace
