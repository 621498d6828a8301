// An opening of a board, and its release, touch only what no other handle uses, through the public
// header on the simulated boards: while a handle of the CoaXPress board reads the registers of its
// two cameras, or links them, again and again, the program opens 50 more handles of the board, one
// every 200 ms, and frees each: every read and every link connection answers 0. (An opening that
// resets every port's control core stops a read under way, which answers -1606 after the board's
// access time-out, and a link connection's check of the camera behind its relocked link, which
// answers -1202 and leaves the camera not linked.)
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "vexa_genicam.h"

namespace {

using board_kinds_test::BoardOfFile;
using board_kinds_test::kTwoCameraCoaXPress;

constexpr uint32_t kScanMs = 1000;
constexpr int kOpenings = 50;
constexpr std::chrono::milliseconds kBetweenOpenings{200};
// The camera's Standard register (address 0), and what a read that answers 0 with another value
// counts as here.
constexpr uint32_t kCxpStandard = 0xC0A79AE5;
constexpr int32_t kOtherValue = 1;

// What the first handle does with a camera, again and again: one call and its answer.
struct Use {
  const char* name;
  int32_t (*call)(VgcBoardHandle* board, VgcCameraHandle* camera);
};

int32_t ReadStandard(VgcBoardHandle*, VgcCameraHandle* camera) {
  uint32_t value = 0;
  const int32_t status = Vgc_registerReadFromCamera(camera, &value, 0);
  return status == 0 && value != kCxpStandard ? kOtherValue : status;
}

int32_t LinkConnect(VgcBoardHandle* board, VgcCameraHandle* camera) {
  return Vgc_LinkConnect(board, camera);
}

void PrintTo(const Use& use, std::ostream* out) {
  *out << use.name;
}

std::string Answers(const std::map<int32_t, int>& answers) {
  std::string text;
  for (const auto& [answer, count] : answers) {
    text += " " + std::to_string(count) + " x " + std::to_string(answer);
  }
  return text;
}

class OpeningBesideUse : public board_kinds_test::OpenBoard,
                         public ::testing::WithParamInterface<Use> {};

// The first handle uses the cameras on ports 0 and 1, each on a thread of its own, while the
// other handles are opened and freed: each call answers 0, and after the last opening the
// cameras are still linked and answer.
TEST_P(OpeningBesideUse, EveryCallOfTheHandleAnswers0) {
  ASSERT_NO_FATAL_FAILURE(
      OpenAndScan(kTwoCameraCoaXPress.boardIndex, kTwoCameraCoaXPress.portMask, false, kScanMs));
  std::array<VgcCameraHandle*, 2> cameras{};
  for (uint32_t port = 0; port < cameras.size(); ++port) {
    ASSERT_EQ(0, Vgc_getCamera(board, port, &cameras[port]));
  }
  std::atomic<bool> opening{true};
  std::array<std::map<int32_t, int>, 2> answers;  // per camera: its answers and how often
  std::array<std::thread, 2> users;
  for (size_t port = 0; port < users.size(); ++port) {
    users[port] = std::thread([&, port] {
      do {
        ++answers[port][GetParam().call(board, cameras[port])];
      } while (opening.load());
    });
  }
  for (int opened = 0; opened < kOpenings; ++opened) {
    {
      BoardOfFile other(kTwoCameraCoaXPress.boardIndex);
      EXPECT_TRUE(other.Opened()) << "opening " << opened;
    }
    std::this_thread::sleep_for(kBetweenOpenings);
  }
  opening = false;
  for (std::thread& user : users) user.join();
  for (size_t port = 0; port < answers.size(); ++port) {
    std::cout << GetParam().name << " of the camera on port " << port << " beside " << kOpenings
              << " openings:" << Answers(answers[port]) << "\n";
    const int answered = answers[port][0];
    EXPECT_LT(0, answered);
    EXPECT_EQ((std::map<int32_t, int>{{0, answered}}), answers[port]) << "port " << port;
    EXPECT_EQ(0, ReadStandard(board, cameras[port])) << "port " << port;
  }
}

INSTANTIATE_TEST_SUITE_P(CoaXPress, OpeningBesideUse,
                         ::testing::Values(Use{"reads", &ReadStandard},
                                           Use{"link connections", &LinkConnect}),
                         [](const auto& info) {
                           return info.index == 0 ? std::string("Reads")
                                                  : std::string("LinkConnections");
                         });

}  // namespace
