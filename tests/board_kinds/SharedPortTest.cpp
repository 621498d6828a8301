// Two board handles of one CoaXPress board, each scanned and linked, reach the one camera on
// port 0, as two programs that open the board do: one command and its answer at a time on the
// port, whichever handle sends it. Reads of both handles at once answer their own bytes, every
// one; a command given up on one handle, its answer coming late, is never the other handle's
// answer, and a write the camera refuses never answers 0.
//
// Two programs cannot reach one simulated camera: the simulated boards' state (the cameras and
// their answers under way) is each program's own. The two handles of one program stand for them:
// each has its own controller, as a second program has, and they meet only in what programs
// share, the port's exchange lock and the port's state kept with it. That the lock keeps another
// program out, and hands the port's state to it, cxp_process_test shows.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "BoardFixture.h"
#include "CxpLateAnswers.h"
#include "vexa_genicam.h"
#include "vexa_sim_cxp_control.h"

namespace {

using board_kinds_test::BoardOfFile;
using board_kinds_test::InjectCxp;
using board_kinds_test::kCxpWaitMs;
using board_kinds_test::LateAnswersBeside;
using board_kinds_test::ReadBytes;
using board_kinds_test::ReadLateBesideAnotherThread;

constexpr uint32_t kCxpBoard = 0;
constexpr uint64_t kA = 0x00200000;  // camera scratch memory: A, and B four bytes on
constexpr uint64_t kB = kA + 4;

using Bytes = std::array<uint8_t, 4>;
constexpr Bytes kBytesOfA{0xA1, 0xA2, 0xA3, 0xA4};
constexpr Bytes kBytesOfB{0xB1, 0xB2, 0xB3, 0xB4};

// A handle of the CoaXPress board with its camera on port 0, scanned and linked.
struct Handle {
  Handle() {
    if (!board.Opened()) return;
    EXPECT_EQ(0, Vgc_scanPorts(board.Handle(), 0xF, 5000, 0));
    EXPECT_EQ(0, Vgc_LinkConnect(board.Handle(), nullptr));
    EXPECT_EQ(0, Vgc_getCamera(board.Handle(), 0, &camera));
  }

  int32_t Read(uint64_t address, Bytes* bytes) const { return ReadBytes(camera, address, bytes); }
  int32_t RefusedWrite() const { return board_kinds_test::RefusedWrite(camera); }

  BoardOfFile board{kCxpBoard};
  VgcCameraHandle* camera = nullptr;
};

class TwoHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, first.camera);
    ASSERT_NE(nullptr, second.camera);
    ASSERT_EQ(0, Vgc_memoryWriteToCamera(first.camera, kBytesOfA.data(), kA, 4));
    ASSERT_EQ(0, Vgc_memoryWriteToCamera(first.camera, kBytesOfB.data(), kB, 4));
  }

  Handle first;
  Handle second;
};

// 100,000 reads of A on one handle and 100,000 reads of B on the other, at once: every read
// answers 0 with its own address's bytes.
TEST_F(TwoHandles, ReadsOfBothAtOnceAnswerTheirOwnBytes) {
  constexpr int kReadsEach = 100000;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  const auto reads = [&](const Handle& handle, uint64_t address, const Bytes& expected) {
    for (int read = 0; read < kReadsEach; ++read) {
      Bytes bytes{};
      if (handle.Read(address, &bytes) != 0) {
        ++failed;
      } else if (bytes != expected) {
        ++wrong;
      }
    }
  };
  std::thread other([&] { reads(second, kB, kBytesOfB); });
  reads(first, kA, kBytesOfA);
  other.join();
  EXPECT_EQ(0, wrong.load()) << "reads answered 0 with the other handle's bytes";
  EXPECT_EQ(0, failed.load()) << "reads answered a code";
}

// A read or a write of A given up on the first handle, its answer coming 50 to 700 ms after it
// gave up (within the second handle's next wait and past it), then on the second handle a read of
// B and a write the camera refuses, in both orders: the read answers a code or 0 with B's bytes,
// the write never answers 0 (a late acknowledgement of the write given up would fit it). Then the
// port answers again, on either handle: B's bytes, and the camera's own refusal.
TEST_F(TwoHandles, ALateAnswerToOneHandleIsNeverTheOthers) {
  for (const bool writeGivenUp : {false, true}) {
    for (const bool readFirst : {true, false}) {
      for (const uint32_t late : {50u, 250u, 700u}) {
        SCOPED_TRACE(std::string(writeGivenUp ? "a write" : "a read") + " given up, then " +
                     (readFirst ? "read, write" : "write, read") + ", answered " +
                     std::to_string(late) + " ms late");
        ASSERT_EQ(0, InjectCxp(kCxpBoard, 0, VEXA_SIM_CXP_LATE, 1, kCxpWaitMs + late));
        Bytes bytes{};
        // The delay runs from the camera's receipt of the command, the handle's wait from after
        // its send: a loaded machine that stalls the handle between the two past the 50 ms lets
        // the answer come within the wait. The command then answers as its own (a read A's bytes)
        // and no late answer follows it.
        const int32_t givenUp =
            writeGivenUp ? Vgc_memoryWriteToCameraWithTimeout(first.camera, kBytesOfA.data(), kA,
                                                              4, 1)
                         : first.Read(kA, &bytes);
        if (givenUp == 0 && !writeGivenUp) {
          EXPECT_EQ(kBytesOfA, bytes) << "answered within its wait with other bytes";
        }
        if (late > 50) {
          EXPECT_NE(0, givenUp) << "the command was answered within its wait";
        }
        for (int step = 0; step < 2; ++step) {
          if ((step == 0) == readFirst) {
            if (second.Read(kB, &bytes) == 0) {
              EXPECT_EQ(kBytesOfB, bytes);
            }
          } else {
            EXPECT_NE(0, second.RefusedWrite());
          }
        }
        std::optional<Bytes> read;
        for (int attempt = 0; attempt < 10 && !read; ++attempt) {
          const Handle& handle = attempt % 2 == 0 ? first : second;
          if (handle.Read(kB, &bytes) == 0) read = bytes;
        }
        ASSERT_TRUE(read) << "the read of B did not answer 0";
        EXPECT_EQ(kBytesOfB, *read);
        EXPECT_EQ(-67, second.RefusedWrite());  // in step: the camera's own refusal
        EXPECT_EQ(-67, first.RefusedWrite());
      }
    }
  }
}

// The same at once: the first handle has reads of A answered late (50 to 700 ms, in turn) and
// reads A until it answers again, while the second reads B and writes what the camera refuses all
// the while. Every read that answers 0 has its own address's bytes, the refused write never
// answers 0, and the second handle's reads do answer between the late answers.
TEST_F(TwoHandles, LateAnswersOnOneHandleAreNeverTheOtherHandlesAnswers) {
  const LateAnswersBeside seen = ReadLateBesideAnotherThread(
      InjectCxp, kCxpBoard, first.camera, kA, second.camera, kB, {50, 150, 250, 400, 700});
  EXPECT_EQ(0, seen.wrongBytes);
  EXPECT_EQ(0, seen.refusalsTakenAsSuccess);
  EXPECT_LT(0, seen.readsOfB);
}

}  // namespace
