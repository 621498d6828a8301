// Vgc_getCameraInfo on one camera from several threads at once, through the public header: after
// each load of the board configuration the cameras are new and hold no device information, so
// every thread's call may read the camera while another reads it too. The camera's texts change
// length between the loads (the simulation's camera memory), so that a text read while another
// thread rewrites it would be cut or freed under the reader. Every thread must get the texts
// whole, as the camera holds them in that round; the sanitizers see no race and no freed memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_clhs_control.h"
#include "vexa_sim_cxp_control.h"
#include "vexa_test/InstallTree.h"

namespace {

using board_kinds_test::OpenBoard;
using board_kinds_test::SimControl;

// Writes bytes into the memory of the camera on a port (CoaXPress) or channel (Camera Link HS).
using PokeCamera = int32_t (*)(uint32_t board, uint32_t port, uint64_t address,
                               const uint8_t* bytes, uint32_t length);

int32_t PokeCxpCamera(uint32_t board, uint32_t port, uint64_t address, const uint8_t* bytes,
                      uint32_t length) {
  static const auto poke = SimControl<decltype(&VexaSimCxpPokeCamera)>("VexaSimCxpPokeCamera");
  return poke != nullptr ? poke(board, port, static_cast<uint32_t>(address), bytes, length) : -99;
}

int32_t PokeClhsCamera(uint32_t board, uint32_t channel, uint64_t address, const uint8_t* bytes,
                       uint32_t length) {
  static const auto poke = SimControl<decltype(&VexaSimClhsPokeCamera)>("VexaSimClhsPokeCamera");
  return poke != nullptr ? poke(board, channel, address, bytes, length) : -99;
}

// A text of the camera's device information: where the camera keeps it and how long it may be.
struct TextField {
  uint64_t address;
  uint32_t size;  // bytes the camera gives the text; a text of this length has no terminator
};

// One board of two_cameras.boards, with cameras on ports (channels) 0 and 1.
struct BoardKind {
  const char* name;
  uint32_t boardIndex;
  uint32_t portMask;
  bool linkThreads;  // links brought up by the board's own threads (Camera Link HS)
  PokeCamera poke;
  TextField vendor;
  TextField model;
};

// clang-format off
const BoardKind kKinds[] = {
    {"CoaXPress",    0, 0xF, false, &PokeCxpCamera,  {0x2000, 32}, {0x2020, 32}},
    {"CameraLinkHs", 3, 0x3, true,  &PokeClhsCamera, {0x0004, 64}, {0x0044, 64}},
};
// clang-format on

constexpr uint32_t kScanMs = 1000;
constexpr int kRounds = 18;

// The round's text of a field: its length changes every round, from a few characters (held
// inside a string object) to the field's whole size (held on the heap) and back.
std::string RoundText(char letter, int round, uint32_t size) {
  const uint32_t lengths[] = {3, size, 17, size - 1, 1, size / 2};
  return std::string(lengths[round % 6], static_cast<char>(letter + round));
}

class CameraInfoThreads : public OpenBoard, public ::testing::WithParamInterface<BoardKind> {
 protected:
  // Both cameras of the board give text in the field, zero-padded to the field's size.
  void SetText(const TextField& field, const std::string& text) {
    std::vector<uint8_t> bytes(field.size, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    for (uint32_t port = 0; port < 2; ++port) {
      ASSERT_EQ(
          0, GetParam().poke(GetParam().boardIndex, port, field.address, bytes.data(), field.size))
          << "port " << port;
    }
  }

  vexa_test::TemporaryFolder folder_{"camera-info-threads"};
};

// What one thread's call gave: the texts copied at once, or "<null>".
struct Answer {
  std::string vendor;
  std::string model;
};

std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string("<null>");
}

// threads calls of Vgc_getCameraInfo on camera, let go at the same moment.
std::vector<Answer> AskAtOnce(VgcCameraHandle* camera, int threads) {
  std::vector<Answer> answers(static_cast<size_t>(threads));
  std::atomic<int> arrived{0};
  std::vector<std::thread> askers;
  for (Answer& answer : answers) {
    askers.emplace_back([&] {
      ++arrived;
      while (arrived.load() < threads) std::this_thread::yield();
      const VgcCameraInfo* info = Vgc_getCameraInfo(camera);
      answer.vendor = info != nullptr ? Text(info->DeviceVendorName) : "<no information>";
      answer.model = info != nullptr ? Text(info->DeviceModelName) : "<no information>";
    });
  }
  for (std::thread& asker : askers) asker.join();
  return answers;
}

TEST_P(CameraInfoThreads, ThreadsAskingANewCameraAtOnceAllGetItsTextsWhole) {
  const BoardKind& kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAndScan(kind.boardIndex, kind.portMask, kind.linkThreads, kScanMs));
  const std::string file = folder_ / "board.xml";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(board, file.c_str()));

  for (int round = 0; round < kRounds; ++round) {
    const std::string vendor = RoundText('A', round, kind.vendor.size);
    const std::string model = RoundText('a', round, kind.model.size);
    ASSERT_NO_FATAL_FAILURE(SetText(kind.vendor, vendor));
    ASSERT_NO_FATAL_FAILURE(SetText(kind.model, model));
    ASSERT_EQ(0, Vgc_LoadBoardConfiguration(board, file.c_str())) << "round " << round;
    ASSERT_EQ(0, Vgc_LinkConnect(board, nullptr)) << "round " << round;
    VgcCameraHandle* camera = nullptr;
    ASSERT_EQ(0, Vgc_getCameraByIndex(board, 0, &camera)) << "round " << round;
    ASSERT_NE(nullptr, camera);

    const int threads = 2 + round % 3;
    const std::vector<Answer> answers = AskAtOnce(camera, threads);
    for (int thread = 0; thread < threads; ++thread) {
      const Answer& answer = answers[static_cast<size_t>(thread)];
      EXPECT_EQ(vendor, answer.vendor) << "round " << round << ", thread " << thread;
      EXPECT_EQ(model, answer.model) << "round " << round << ", thread " << thread;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, CameraInfoThreads, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
