// Late answers of a CoaXPress camera beside other commands to it, through the public header: the
// shortest reads and refused writes, and a thread that reads and writes all the while another
// has reads answered late. For the tests that commands of one thread, or of one board handle,
// never take another's answer (AnswerOwnershipTest.cpp, SharedPortTest.cpp).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "BoardFixture.h"
#include "vexa_genicam.h"
#include "vexa_sim_cxp_control.h"

namespace board_kinds_test {

constexpr uint32_t kCxpWaitMs = 300;          // the wait of every command (CXP::CommandAckTimeout)
constexpr uint32_t kCxpStandardRegister = 0;  // read-only: a write to it is refused (-67)

// The bytes at an address of the camera, read with the shortest wait (raised to kCxpWaitMs).
template <size_t kLength>
int32_t ReadBytes(VgcCameraHandle* camera, uint64_t address, std::array<uint8_t, kLength>* bytes) {
  return Vgc_memoryReadFromCameraWithTimeout(camera, bytes->data(), address, bytes->size(), 1);
}

// A write that the camera refuses, with the shortest wait.
inline int32_t RefusedWrite(VgcCameraHandle* camera) {
  const uint8_t value[4] = {1, 2, 3, 4};
  return Vgc_memoryWriteToCameraWithTimeout(camera, value, kCxpStandardRegister, sizeof value, 1);
}

// What a run of late answers beside another thread's commands saw.
struct LateAnswersBeside {
  int wrongBytes = 0;              // reads that answered 0 with bytes not their address's
  int refusalsTakenAsSuccess = 0;  // refused writes that answered 0
  int readsOfB = 0;                // the other thread's reads that answered 0
};

// Has the camera on port 0 of CoaXPress board `board` answer a read of A through `late` late, at
// each of the delays after the read gave up in turn, and reads A until it answers again (a failure
// where it does not within ten reads), while another thread reads B and writes what the camera
// refuses through `other`, in turn, all the while. A and B are 4-byte addresses of the camera.
inline LateAnswersBeside ReadLateBesideAnotherThread(Inject inject, uint32_t board,
                                                     VgcCameraHandle* late, uint64_t a,
                                                     VgcCameraHandle* other, uint64_t b,
                                                     const std::vector<uint32_t>& delaysMs) {
  std::array<uint8_t, 4> bytesOfA{};
  std::array<uint8_t, 4> bytesOfB{};
  EXPECT_EQ(0, ReadBytes(late, a, &bytesOfA));
  EXPECT_EQ(0, ReadBytes(other, b, &bytesOfB));
  std::atomic<bool> done{false};
  std::atomic<int> wrongBytes{0};
  std::atomic<int> readsOfB{0};
  std::atomic<int> refusalsTakenAsSuccess{0};
  std::thread beside([&] {
    for (uint32_t round = 0; !done.load(); ++round) {
      std::array<uint8_t, 4> bytes{};
      if (round % 2 == 0) {
        if (ReadBytes(other, b, &bytes) == 0) {
          ++readsOfB;
          if (bytes != bytesOfB) ++wrongBytes;
        }
      } else if (RefusedWrite(other) == 0) {
        ++refusalsTakenAsSuccess;
      }
    }
  });
  for (const uint32_t delay : delaysMs) {
    EXPECT_EQ(0, inject(board, 0, VEXA_SIM_CXP_LATE, 1, kCxpWaitMs + delay));
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
      std::array<uint8_t, 4> bytes{};
      answered = ReadBytes(late, a, &bytes) == 0;
      if (answered && bytes != bytesOfA) ++wrongBytes;
    }
    EXPECT_TRUE(answered) << "A did not answer 0 after an answer " << delay << " ms late";
  }
  done = true;
  beside.join();
  return {wrongBytes.load(), refusalsTakenAsSuccess.load(), readsOfB.load()};
}

}  // namespace board_kinds_test
