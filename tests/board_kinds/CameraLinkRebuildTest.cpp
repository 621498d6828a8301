// The Camera Link connection of serial port 0 rebuilt again and again while other threads read
// and write the camera on that port, through its camera handle and through the board, and the
// camera answers busy now and then. Each rebuild is a link connection of the camera that misses
// the connection's probe, which closes the port's connection and builds it anew while the other
// threads' commands are under way on it. No command leaves a closed connection (the simulated
// port counts them), no answer is taken by another request (every read answered 0 has its own
// address's value), every write answered 0 was carried out and every write answered with a code
// was not.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_cl_control.h"

namespace {

using board_kinds_test::SimControl;

constexpr uint32_t kClBoard = 1;  // TB-1200-CL-Base of all_kinds.boards, a camera on port 0 only
constexpr uint64_t kScratch = 0x40000;
constexpr uint32_t kReadAddresses = 16;  // kScratch + 4i holds ValueAt(i)
constexpr uint32_t kWriters = 2;         // writer w writes kScratch + 4 (kReadAddresses + w)
constexpr int kRebuilds = 8;
// More than a probe's tries and the tries of the threads' commands before it: the commands take
// turns on the port, and the probe may come after a command of each of the four threads.
constexpr uint32_t kSilentCommands = 16;
constexpr int kAnsweredBetweenRebuilds = 8;
// A thread whose command failed (the port has no connection while it is rebuilt) tries again
// after this pause, instead of spinning.
constexpr std::chrono::milliseconds kAfterAFailure{1};

uint32_t ValueAt(uint32_t index) {
  return index * 0x01010101u + 1u;
}

std::array<uint8_t, 4> Bytes(uint32_t value) {
  std::array<uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST(CameraLinkRebuilds, UnderReadsAndWritesEveryAnswerIsItsOwnCommands) {
  const auto inject = SimControl<decltype(&VexaSimClInjectFault)>("VexaSimClInjectFault");
  const auto peek = SimControl<decltype(&VexaSimClPeekCamera)>("VexaSimClPeekCamera");
  const auto portStats = SimControl<decltype(&VexaSimClPortStats)>("VexaSimClPortStats");
  ASSERT_NE(nullptr, inject);
  ASSERT_NE(nullptr, peek);
  ASSERT_NE(nullptr, portStats);
  board_kinds_test::BoardOfFile board(kClBoard);
  ASSERT_TRUE(board.Opened());
  VgcBoardHandle* const handle = board.Handle();
  ASSERT_EQ(0, Vgc_scanPorts(handle, 0x3, 5000, 0));

  VgcCameraHandle* camera = nullptr;
  ASSERT_EQ(0, Vgc_getCamera(handle, 0, &camera));
  for (uint32_t i = 0; i < kReadAddresses; ++i) {
    const auto bytes = Bytes(ValueAt(i));
    ASSERT_EQ(0, Vgc_memoryWriteToCamera(camera, bytes.data(), kScratch + 4 * i, bytes.size()));
  }
  VexaSimClPortCounters before{};
  ASSERT_EQ(0, portStats(kClBoard, 0, &before));

  std::atomic<bool> running{true};
  std::atomic<int> readsAnswered{0};
  std::atomic<int> foreignAnswers{0};
  std::atomic<int> writesAnswered{0};
  std::atomic<int> writesRefused{0};
  std::atomic<int> writeMismatches{0};
  std::vector<std::thread> threads;
  // Readers, by the camera handle and by the board: each address holds a value of its own.
  for (const bool byBoard : {false, true}) {
    threads.emplace_back([&, byBoard] {
      for (uint32_t n = byBoard ? 7 : 0; running; ++n) {
        const uint32_t index = n % kReadAddresses;
        const uint64_t address = kScratch + 4 * index;
        std::array<uint8_t, 4> bytes{};
        int32_t result = 0;
        if (byBoard) {
          uint32_t length = bytes.size();
          result = Vgc_DirectRegisterReadMemWithTimeOut64(handle, 0, address, bytes.data(), &length,
                                                          2000);
        } else {
          result = Vgc_memoryReadFromCamera(camera, bytes.data(), address, bytes.size());
        }
        if (result != 0) {
          std::this_thread::sleep_for(kAfterAFailure);
          continue;
        }
        ++readsAnswered;
        if (bytes != Bytes(ValueAt(index))) ++foreignAnswers;
      }
    });
  }
  // Writers, each at its own address, by the handle and by the board in turn, checked on the
  // camera itself after every write.
  for (uint32_t writer = 0; writer < kWriters; ++writer) {
    threads.emplace_back([&, writer] {
      const uint64_t address = kScratch + 4 * (kReadAddresses + writer);
      for (uint32_t n = 1; running; ++n) {
        std::array<uint8_t, 4> held{};
        if (peek(kClBoard, 0, address, held.data(), held.size()) != 0) return;
        const auto value = Bytes((writer + 1) << 24 | n);
        int32_t result = 0;
        if (n % 2 == 0) {
          result = Vgc_DirectRegisterWriteMemWithTimeOut64(handle, 0, address, value.data(),
                                                           value.size(), 2000);
        } else {
          result = Vgc_memoryWriteToCamera(camera, value.data(), address, value.size());
        }
        std::array<uint8_t, 4> after{};
        if (peek(kClBoard, 0, address, after.data(), after.size()) != 0) return;
        ++(result == 0 ? writesAnswered : writesRefused);
        if (result != 0) std::this_thread::sleep_for(kAfterAFailure);
        if (after != (result == 0 ? value : held)) ++writeMismatches;
      }
    });
  }
  // A busy answer now and then (a command answered busy goes out again after a pause).
  threads.emplace_back([&] {
    while (running) {
      inject(kClBoard, 0, VEXA_SIM_CL_BUSY, 1, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // A rebuild: the camera misses the link connection's probe (it keeps silent for the next
  // commands, the readers' and writers' among them), so the connection of port 0 is closed and
  // built anew while the other threads' commands are under way on it.
  for (int rebuild = 0; rebuild < kRebuilds; ++rebuild) {
    inject(kClBoard, 0, VEXA_SIM_CL_SILENCE, kSilentCommands, 0);
    Vgc_LinkConnect(handle, camera);
    // Where the silence outlasted the probe, the camera was not found again: a link connection
    // with the camera answering finds it.
    inject(kClBoard, 0, VEXA_SIM_CL_SILENCE, 0, 0);
    if (Vgc_LinkConnect(handle, camera) != 0) {
      ADD_FAILURE() << "the camera was not connected again after rebuild " << rebuild;
      break;
    }
    // The new connection carries a few answered commands before the next rebuild (for at most
    // two seconds), so that writes too are answered between the rebuilds.
    const int answered = readsAnswered + writesAnswered;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (readsAnswered + writesAnswered < answered + kAnsweredBetweenRebuilds &&
           std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  running = false;
  for (std::thread& thread : threads) thread.join();
  inject(kClBoard, 0, VEXA_SIM_CL_BUSY, 0, 0);

  VexaSimClPortCounters after[2] = {};
  ASSERT_EQ(0, portStats(kClBoard, 0, &after[0]));
  ASSERT_EQ(0, portStats(kClBoard, 1, &after[1]));
  std::cout << kRebuilds << " link connections: " << after[0].setUps - before.setUps
            << " set-ups of port 0, " << readsAnswered << " reads and " << writesAnswered
            << " writes answered 0, " << writesRefused << " writes answered with a code\n";
  EXPECT_GE(after[0].setUps - before.setUps, static_cast<uint32_t>(kRebuilds));
  EXPECT_EQ(0u, after[0].closedWrites) << "commands sent on closed connections of port 0";
  EXPECT_EQ(0u, after[1].closedWrites) << "commands sent on closed connections of port 1";
  EXPECT_EQ(0, foreignAnswers) << "of " << readsAnswered << " reads answered 0";
  EXPECT_EQ(0, writeMismatches) << "of " << writesAnswered << " writes answered 0 and "
                                << writesRefused << " answered with a code";
  EXPECT_GT(readsAnswered, 0);
  EXPECT_GT(writesAnswered, 0);
  uint32_t value = 0;
  EXPECT_EQ(0, Vgc_registerReadFromCamera(camera, &value, kScratch));  // usable afterwards
}

}  // namespace
