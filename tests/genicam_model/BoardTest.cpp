// The board object: controller factory, camera slots, events, the stored description, the
// controller wrappers and the peer queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "BoardFixture.h"
#include "vexa_test/InstallTree.h"

namespace {

using genicam_test::BoardWithDouble;
using genicam_test::ControllerTestDouble;
using vexa::genicam::DiscoveryException;
using vexa::genicam::DiscoveryInfo;
using vexa::genicam::FirmwareControllerBase;
using vexa::genicam::HeldController;
using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCCameraInterface;
using vexa::genicam::VGCInterface;

// Only the pointer value is compared against a fresh copy of the board list, and the board is
// never dereferenced, so the check still works after the board has been deleted.
bool IsListed(const VGCBoardInterface* board) {
  const auto boards = VGCBoardInterface::ListBoards();
  return std::find(boards.begin(), boards.end(), board) != boards.end();
}

// A board whose controller factory fails keeps interface kind and board class at 0 and its
// controller null, and never appears in the board list: not before the factory, not after the
// failure, not after its deletion.
TEST(BoardFactory, BoardTypesWithoutControllerAnswer1011AndLeaveNoBoard) {
  // A board record whose HAL device handle the HAL does not know: no controller serves it.
  alignas(8) unsigned char record[512] = {};
  // A board enters the board list only with its controller, so no other board ever sees it
  // half made.
  auto* board = new VGCBoardInterface();
  EXPECT_FALSE(IsListed(board));
  // A null record and a zero-filled record are refused with different codes; neither attempt lists
  // the board or leaves a controller behind.
  EXPECT_EQ(board->CreateController(nullptr, 0, 0xFFFF), -1991);
  EXPECT_EQ(board->CreateController(reinterpret_cast<Fg_Struct*>(record), 0, 0xFFFF), -1011);
  EXPECT_EQ(board->GetInterfaceKind(), 0u);
  EXPECT_EQ(board->GetBoardClass(), 0u);
  EXPECT_EQ(board->GetController(), nullptr);
  EXPECT_FALSE(IsListed(board));
  // What the C interface does with a board whose factory failed.
  delete board;
  // The deleted pointer is only compared with list entries, never read.
  EXPECT_FALSE(IsListed(board));
}

TEST(BoardFactory, BoardClassesAndTopologyFirmware) {
  // The three known board types map to classes 1, 2 and 4; any other type, such as 0x1234, gets
  // class 0.
  EXPECT_EQ(VGCBoardInterface::ClassifyBoardType(0xB210), 1u);
  EXPECT_EQ(VGCBoardInterface::ClassifyBoardType(0xB230), 2u);
  EXPECT_EQ(VGCBoardInterface::ClassifyBoardType(0xB240), 4u);
  EXPECT_EQ(VGCBoardInterface::ClassifyBoardType(0x1234), 0u);
  // The fixture's default kind is kInterfaceCxp, so the board reports CXP and its controls deny
  // being the CLHS controller.
  BoardWithDouble fixture;
  EXPECT_FALSE(fixture.board->Controls().HasTopologyCheckFirmware());  // board type 0
  EXPECT_TRUE(fixture.board->IsCxp());
  EXPECT_FALSE(fixture.board->Controls().IsClhsController());
}

// Four cameras with master ids 10 to 13 fill slots 0 to 3; appending a fifth is refused with
// -2500, and asking for slot 4 is refused with -1201.
TEST(BoardSlots, AppendUsesTheFirstFreeSlotAndRefusalsKeepTheCamera) {
  BoardWithDouble fixture;
  VGCBoardInterface& board = *fixture.board;
  VGCCameraInterface* cameras[4];
  for (uint32_t i = 0; i < 4; ++i) {
    cameras[i] = fixture.Add(fixture.MakeCamera(i, 10 + i));
    ASSERT_NE(cameras[i], nullptr);
  }
  EXPECT_EQ(board.GetCameraCount(), 4u);

  auto extra = fixture.MakeCamera(0, 99);
  // While the board refuses it, extra stays owned by its unique_ptr, so a refusal leaks nothing
  // and deletes nothing.
  EXPECT_EQ(board.AddCamera(extra.get(), -1), -2500);
  EXPECT_EQ(board.AddCamera(extra.get(), 4), -1201);

  // A hole below the count: the next append fills it and keeps the camera above it.
  EXPECT_EQ(board.RemoveCamera(1), 0);
  EXPECT_EQ(board.GetCameraCount(), 3u);
  EXPECT_EQ(board.AddCamera(extra.get(), -1), 0);
  // Once AddCamera returns 0 the board owns the camera, so the unique_ptr must let go or the
  // camera would be deleted twice.
  VGCCameraInterface* added = extra.release();
  EXPECT_EQ(board.GetCamera(1), added);
  EXPECT_EQ(board.GetCamera(3), cameras[3]);
  EXPECT_EQ(board.GetCameraCount(), 4u);

  // An occupied slot is refused and stores nothing.
  auto other = fixture.MakeCamera(0, 98);
  EXPECT_EQ(board.AddCamera(other.get(), 2), -2500);
  EXPECT_EQ(board.GetCamera(2), cameras[2]);

  // Slot 4 is refused for removal as well, and reading it gives null.
  EXPECT_EQ(board.RemoveCamera(4), -1201);
  EXPECT_EQ(board.GetCamera(4), nullptr);
  // Master id 13 is the camera added fourth (10 + 3); id 11 belonged to the removed camera in slot
  // 1, and 99 is the camera that refilled that slot.
  EXPECT_EQ(board.FindCameraByMasterId(13), cameras[3]);
  EXPECT_TRUE(board.HasCameraWithMasterId(99));
  EXPECT_FALSE(board.HasCameraWithMasterId(11));
}

// The connected count visits every slot, not only the slots below the camera count.
TEST(BoardSlots, ConnectedCountCoversEverySlotAndFgPortLookUp) {
  BoardWithDouble fixture;
  VGCBoardInterface& board = *fixture.board;
  EXPECT_EQ(board.GetConnectedCameraCount(), 0u);
  fixture.Add(fixture.MakeCamera(0, 1));
  auto down = fixture.MakeCamera(1, 2);
  down->SetLinkConnected(false);
  fixture.Add(std::move(down));
  VGCCameraInterface* third = fixture.Add(fixture.MakeCamera(2, 3));
  third->SetLinkFgPort(2, 3);
  // After removing slot 0, the count is 2 but the cameras sit in slots 1 (link down) and 2 (link
  // up), so a scan limited to the count would miss the one connected camera.
  EXPECT_EQ(board.RemoveCamera(0), 0);
  // Slot 0 is free now and the connected camera sits in slot 2, beyond the count.
  EXPECT_EQ(board.GetConnectedCameraCount(), 1u);
  // Only the camera given FG port 3 is found; ports 4 and 0 match no camera.
  EXPECT_EQ(board.FindCameraByFgPort(3), third);
  EXPECT_EQ(board.FindCameraByFgPort(4), nullptr);
  EXPECT_EQ(board.FindCameraByFgPort(0), nullptr);
}

// Cameras are added with master ports 3, 1 and 2; after sorting, slots 0, 1 and 2 hold ports 1, 2
// and 3.
TEST(BoardSlots, SortOrdersCamerasByMasterPort) {
  BoardWithDouble fixture;
  const uint32_t ports[] = {3, 1, 2};
  for (uint32_t port : ports) fixture.Add(fixture.MakeCamera(port, 20 + port));
  fixture.board->SortCamerasByPort();
  for (uint32_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(fixture.board->GetCamera(slot)->GetMasterPort(), static_cast<int32_t>(slot + 1));
  }
}

// The callback's user data: calls counts invocations, last keeps a copy of the event, answer is
// what the callback returns, and raise makes it throw instead.
struct EventLog {
  int calls = 0;
  VgcBoardEvent last{};
  int answer = 0;
  bool raise = false;
};

// The event is recorded before any throw, so a failing call still counts in calls.
int RecordEvent(VgcBoardHandle*, VgcCameraHandle*, const VgcBoardEvent* event, void* user) {
  auto* log = static_cast<EventLog*>(user);
  ++log->calls;
  log->last = *event;
  if (log->raise) throw std::runtime_error("callback failed");
  return log->answer;
}

// With no callback registered, firing answers -1016. A registered callback's return value is
// passed through, a throwing callback turns into -1999, and registering null restores -1016.
TEST(BoardEvents, CallbackResultsAndFailures) {
  BoardWithDouble fixture;
  VGCBoardInterface& board = *fixture.board;
  const VgcBoardEvent event{100, 2, 0};
  EXPECT_EQ(board.FireBoardEvent(&event, nullptr), -1016);

  EventLog log;
  log.answer = 5;
  EXPECT_EQ(board.RegisterEventCallback(&RecordEvent, &log), 0);
  EXPECT_EQ(board.FireBoardEvent(&event, nullptr), 5);
  const uint32_t slot = log.last.cameraSlot;  // packed field: copied before comparing
  EXPECT_EQ(slot, 2u);
  log.raise = true;
  EXPECT_EQ(board.FireBoardEvent(&event, nullptr), -1999);
  log.raise = false;
  // The third fire proves that the board's event lock was released after the exception.
  EXPECT_EQ(board.FireBoardEvent(&event, nullptr), 5);  // the lock was given back
  EXPECT_EQ(board.RegisterEventCallback(nullptr, nullptr), 0);
  EXPECT_EQ(board.FireBoardEvent(&event, nullptr), -1016);
  // Only the three fires made while a callback was registered reached it: 5, the throw, then 5
  // again.
  EXPECT_EQ(log.calls, 3);
}

// With nothing stored, a size query reports 0, a zero-size buffer is left untouched, and a buffer
// with room gets just a terminating zero.
TEST(BoardXml, StoredDescriptionCopy) {
  BoardWithDouble fixture;
  VGCBoardInterface& board = *fixture.board;
  size_t size = 99;
  char buffer[16] = {'x', 'x'};
  EXPECT_EQ(board.GetGenICamXml(nullptr, &size), 0);
  EXPECT_EQ(size, 0u);
  // Nothing stored and no room: nothing is written.
  size = 0;
  EXPECT_EQ(board.GetGenICamXml(buffer, &size), 0);
  EXPECT_EQ(buffer[0], 'x');
  size = sizeof(buffer);
  EXPECT_EQ(board.GetGenICamXml(buffer, &size), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(size, 0u);

  // A null text is refused with -1991 and a zero length with -1008.
  EXPECT_EQ(board.SetGenICamXml(nullptr, 3), -1991);
  EXPECT_EQ(board.SetGenICamXml("abc", 0), -1008);
  EXPECT_EQ(board.SetGenICamXml("abcd", 4), 0);
  EXPECT_EQ(board.GetGenICamXml(nullptr, nullptr), -1991);
  size = 3;
  // A 3-byte buffer is too small for the 4 stored bytes: the call fails with -1991 and leaves size
  // unchanged.
  EXPECT_EQ(board.GetGenICamXml(buffer, &size), -1991);
  EXPECT_EQ(size, 3u);
  size = sizeof(buffer);
  EXPECT_EQ(board.GetGenICamXml(buffer, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // No memory for a new copy: the stored one stays whole and readable.
  EXPECT_EQ(board.SetGenICamXml("efgh", std::numeric_limits<size_t>::max() / 2), -1018);
  size = sizeof(buffer);
  EXPECT_EQ(board.GetGenICamXml(buffer, &size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

// A null or missing path gives -1003, an empty file -1008 and a folder -1006; a readable file is
// stored with a zero appended.
TEST(BoardXml, LoadFromFileAddsATerminatingZero) {
  BoardWithDouble fixture;
  VGCBoardInterface& board = *fixture.board;
  const vexa_test::TemporaryFolder dir("model-xml");
  const std::string empty = dir / "empty.xml";
  const std::string full = dir / "full.xml";
  std::ofstream(empty).close();
  std::ofstream(full, std::ios::binary) << "<RegisterDescription/>";

  EXPECT_EQ(board.LoadGenICamXmlFile(nullptr), -1003);
  EXPECT_EQ(board.LoadGenICamXmlFile((dir / "missing.xml").c_str()), -1003);
  EXPECT_EQ(board.LoadGenICamXmlFile(empty.c_str()), -1008);
  EXPECT_EQ(board.LoadGenICamXmlFile(dir.Path().c_str()), -1006)
      << "a folder is no description file";
  EXPECT_EQ(board.LoadGenICamXmlFile(full.c_str()), 0);
  size_t size = 0;
  board.GetGenICamXml(nullptr, &size);
  // The text has 22 characters; the 23rd byte is the added zero, which lets STREQ read the copy as
  // a C string.
  ASSERT_EQ(size, 23u);
  std::vector<char> text(size);
  EXPECT_EQ(board.GetGenICamXml(text.data(), &size), 0);
  EXPECT_STREQ(text.data(), "<RegisterDescription/>");
}

TEST(BoardWrappers, ArgumentsReachTheControllerAsListed) {
  BoardWithDouble fixture;
  // The wrappers as camera code reaches them; board-level code goes through Controls().
  VGCBoardInterface& board = *fixture.board;
  VGCInterface& wrappers = board.Controls();
  ControllerTestDouble& controller = *fixture.controller;
  uint32_t value = 0;
  // ReadRegister reaches the controller as ReadMemoryRaw with swap 1 and a default timeout of
  // 2000, while the raw read passes swap 0 and its own 300.
  wrappers.ReadRegister(1, 0x10, &value);
  wrappers.ReadMemoryRawWithTimeout(1, 0x20, &value, 4, 300);
  wrappers.WriteRegister(2, 0x30, 7, 1, 1);
  board.WriteRegisterEx(2, 0x34, 8, 0, 0);
  board.WriteMemory(3, 0x40, &value, 4, 9);
  // The arguments are reordered on the way: the controller sees 42 as its port and 6250 as its
  // value.
  wrappers.SetLinkConfig(6250, 42, 2, 77);
  EXPECT_EQ(wrappers.PowerControl(0x1, 1), 0);

  const auto reads = controller.CallsOf("ReadMemoryRaw");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].swap, 1u);
  EXPECT_EQ(reads[0].timeout, 2000u);
  EXPECT_EQ(reads[1].swap, 0u);
  EXPECT_EQ(reads[1].timeout, 300u);
  const auto writes = controller.CallsOf("WriteRegister");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].ackMode, 1u);
  EXPECT_EQ(writes[0].swap, 1u);
  EXPECT_EQ(writes[0].timeout, 0u);
  EXPECT_EQ(controller.PeekRegister(2, 0x30), 7u);  // swapped: big-endian in the camera
  const auto memory = controller.CallsOf("WriteMemory");
  ASSERT_EQ(memory.size(), 1u);
  EXPECT_EQ(memory[0].swap, 0u);
  EXPECT_EQ(memory[0].timeout, 0u);
  const auto config = controller.CallsOf("SetLinkConfig");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].port, 42u);  // master id first
  EXPECT_EQ(config[0].value, 6250u);
  EXPECT_EQ(config[0].swap, 0u);  // no discovery information handed on
}

TEST(BoardWrappers, BigEndianRegisterValues) {
  const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  // The bytes are read most significant first.
  EXPECT_EQ(vexa::genicam::ReadBigEndian32(bytes), 0x12345678u);
}

TEST(BoardWrappers, CameraLinkDescriptionNeedsTheCameraLinkController) {
  BoardWithDouble fixture;
  const uint32_t port = 0;
  char* data = nullptr;
  size_t size = 0;
  // The CXP double's controller cannot serve a Camera Link description, so the call throws and
  // data stays null.
  EXPECT_THROW(fixture.board->Controls().GetCameraLinkXml(&port, &data, &size), std::exception);
  EXPECT_EQ(data, nullptr);
}

// The qualified call uses the VGCInterface version of DiscoverCameras, bypassing virtual dispatch.
// Standard exceptions become -1999, a DiscoveryException gives its own code, and a non-standard
// exception such as an int propagates.
TEST(BoardWrappers, FailedDiscoveryIsNotReportedAsSuccess) {
  BoardWithDouble fixture;
  fixture.controller->SetDiscovery(
      [](DiscoveryInfo&) -> int { throw std::runtime_error("half a discovery"); });
  EXPECT_EQ(fixture.board->Controls().VGCInterface::DiscoverCameras(0xF, 0, 0, 0), -1999);
  fixture.controller->SetDiscovery(
      [](DiscoveryInfo&) -> int { throw DiscoveryException(-1206, "layout"); });
  EXPECT_EQ(fixture.board->Controls().VGCInterface::DiscoverCameras(0xF, 0, 0, 0), -1206);
  fixture.controller->SetDiscovery([](DiscoveryInfo&) -> int { throw 7; });
  EXPECT_THROW(fixture.board->Controls().VGCInterface::DiscoverCameras(0xF, 0, 0, 0), int);
}

// All three boards link camera port 0 with master 5 to an applet port; the second CLHS board also
// links camera port 1.
TEST(BoardPeers, CameraLinkHsBoardsShareMasters) {
  BoardWithDouble first(kInterfaceClhs);
  BoardWithDouble second(kInterfaceClhs);
  BoardWithDouble cxp(kInterfaceCxp);
  for (BoardWithDouble* fixture : {&first, &second, &cxp}) {
    DiscoveryInfo& info = fixture->controller->Info();
    info.SetCameraPort(0, 5, 0);
    info.SetAppletPort(0, 1, 0);
    info.LinkCameraToAppletLink(5, 0, 1, 0);
  }
  second.controller->Info().SetCameraPort(1, 5, 1);
  second.controller->Info().SetAppletPort(1, 1, 1);
  second.controller->Info().LinkCameraToAppletLink(5, 1, 1, 1);

  std::vector<HeldController> peers{nullptr};
  // The CXP board refuses with -1998 and leaves the vector with its one null entry.
  EXPECT_EQ(cxp.board->CollectPeerControllers(5, peers), -1998);
  EXPECT_EQ(peers.size(), 1u);  // untouched
  // The second board's call replaces the vector's contents with the controllers of both CLHS
  // boards, first board then second.
  EXPECT_EQ(second.board->CollectPeerControllers(5, peers), 0);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].get(), first.controller);
  EXPECT_EQ(peers[1].get(), second.controller);
  EXPECT_EQ(first.controller->CollectPeerControllers(6, peers), 0);
  EXPECT_TRUE(peers.empty());

  // Master 5 has one link on the first board and two on the second, 3 in all; the CXP board counts
  // only its own single link, and master 6, linked nowhere, gives -1.
  EXPECT_EQ(first.board->CountLinksOfMaster(5), 3);
  EXPECT_EQ(cxp.board->CountLinksOfMaster(5), 1);
  EXPECT_EQ(cxp.board->CountLinksOfMaster(6), -1);
}

}  // namespace
