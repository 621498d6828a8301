// Two threads of one application ask a fresh board (initialised, not scanned, so no port has a
// camera yet) for the camera of its last port at the same moment, on a board of each interface
// kind: looking the camera up and making it are one step, so both get the same handle and the
// board holds one camera. Many fresh boards, for many meetings inside the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "BoardFixture.h"
#include "vexa_genicam.h"

namespace {

using board_kinds_test::AtOnce;
using board_kinds_test::OpenBoard;

// One board of two_cameras.boards per interface kind.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t ports;  // camera ports of the board's controller
};

constexpr BoardKind kKinds[] = {
    {"CoaXPress", 0, 4},
    {"CameraLink", 1, 2},
    {"CameraLinkHs", 3, 2},
};

constexpr int kFreshBoards = 200;

class FreshBoard : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {};

TEST_P(FreshBoard, TwoThreadsAskingForAnEmptyPortsCameraGetOneCamera) {
  const uint32_t port = GetParam().ports - 1;
  for (int round = 0; round < kFreshBoards; ++round) {
    ASSERT_NO_FATAL_FAILURE(Open(GetParam().boardIndex));
    VgcCameraHandle* first = nullptr;
    VgcCameraHandle* second = nullptr;
    const auto [firstResult, secondResult] =
        AtOnce([&] { return Vgc_getCamera(board, port, &first); },
               [&] { return Vgc_getCamera(board, port, &second); });
    ASSERT_EQ(0, firstResult) << "board " << round;
    ASSERT_EQ(0, secondResult) << "board " << round;
    ASSERT_NE(nullptr, first) << "board " << round;
    ASSERT_EQ(first, second) << "board " << round;
    ASSERT_EQ(1, Vgc_getCameraCount(board)) << "board " << round;
    Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Each, FreshBoard, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
