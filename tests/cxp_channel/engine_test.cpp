// The packet engine and the firmware access layer against the HAL stand-in and its simulated
// CoaXPress camera: transfers, chunking, acknowledgement handling, faults, absent registers,
// bounded polls.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "HalFixture.h"
#include "SimCameraRegisters.h"
#include "cxp/CBufferRW.h"

using namespace cxp_test;
namespace reg = vexa_sim::cxp::reg;

namespace {

class CxpEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { board_.BringUp(); }

  int ReadRegister(uint32_t address, uint32_t* value) {
    return board_.impl->ReadMemory(0, address, value, 4, true, 200);
  }
  int WriteRegister(uint32_t address, uint32_t value,
                    uint32_t mode = vexa::genicam::kCxpAckRequired, uint32_t timeoutMs = 200) {
    return board_.impl->WriteRegisterValue(0, address, value, true, mode, timeoutMs);
  }
  void CameraFault(uint32_t fault, uint32_t count, uint32_t param = 0) {
    ASSERT_EQ(0, board_.control.cameraFault(0, 0, fault, count, param));
  }
  std::vector<VexaSimAccess> AccessLog() { return board_.AccessLog(); }
  std::vector<size_t> PacketLengths() { return board_.PacketLengths(); }
  int PacketsSent() { return static_cast<int>(PacketLengths().size()); }
  // The packets sent of the command to address (its third word).
  int PacketsTo(uint32_t address) {
    const uint32_t word = vexa::genicam::cxp::CBufferRW::ToBigEndian(address, 4);
    int sent = 0;
    for (const std::vector<uint32_t>& packet : board_.Packets()) {
      sent += packet.size() > 2 && packet[2] == word ? 1 : 0;
    }
    return sent;
  }

  CxpBoard board_;
};

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) pclose(pipe);
  return out;
}

}  // namespace

TEST_F(CxpEngineTest, RegisterReadAndWrite) {
  EXPECT_EQ(4u, board_.impl->GetPortCount());
  uint32_t value = 0;
  ASSERT_EQ(0, ReadRegister(reg::kStandard, &value));
  EXPECT_EQ(0xC0A79AE5u, value);
  ASSERT_EQ(0, WriteRegister(reg::kWidth, 1024));
  ASSERT_EQ(0, ReadRegister(reg::kWidth, &value));
  EXPECT_EQ(1024u, value);
  // Refused by the camera: its own code is the answer.
  EXPECT_EQ(-65, WriteRegister(reg::kWidth, 17));    // invalid data for the address
  EXPECT_EQ(-67, WriteRegister(reg::kStandard, 1));  // write to a read-only address
  EXPECT_EQ(-1017, board_.impl->ReadMemory(0, 0, nullptr, 4, true, 200));
  EXPECT_EQ(0, board_.impl->ReadMemory(0, 0, &value, 3, true, 200));  // no word: drain status
}

// The description file read in chunks of the camera's control packet size, then unzipped by
// an independent tool: byte for byte the XML the project ships.
TEST_F(CxpEngineTest, MemoryReadInChunksOfThePacketSize) {
  char url[128] = {};
  ASSERT_EQ(0, board_.impl->ReadMemoryPadded(0, reg::kDescriptionUrl, url, sizeof url, 200));
  unsigned address = 0, length = 0;
  ASSERT_EQ(2, std::sscanf(url, "Local:VexaSimCxpCamera.zip;%x;%x", &address, &length)) << url;
  std::vector<char> zip(length);
  board_.control.clearLog(0);
  ASSERT_EQ(0, board_.impl->ReadMemoryPadded(0, address, zip.data(), length, 200));
  // (1024 - 8) / 4 - 4 = 250 data words per packet
  EXPECT_EQ(static_cast<int>((length + 999) / 1000), PacketsSent());
  const vexa_test::TemporaryFolder folder("cxp-engine");
  const std::string path = folder / "description.zip";
  std::ofstream(path, std::ios::binary).write(zip.data(), length);
  std::ifstream source(std::string(std::getenv("VEXA_SOURCE_DIR")) +
                       "/Platform/vexa_hal/cxp/camera/VexaSimCxpCamera.xml");
  std::stringstream expected;
  expected << source.rdbuf();
  EXPECT_EQ(expected.str(), Shell("/usr/bin/unzip -p " + path + " VexaSimCxpCamera.xml"));

  // A 2048-byte write in packets of a 512-byte camera: 122, 122, 122, 122 and 24 data words,
  // each packet with its four words of header and CRC. Without acknowledgements every chunk
  // goes out; acknowledged, the camera's refusal of the first (read-only memory) ends it.
  board_.impl->GetDiscoveryInfo()->SetControlPacketSize(1, 512);
  std::vector<uint32_t> big(512, 0);
  board_.control.clearLog(0);
  EXPECT_EQ(0, board_.impl->WriteMemoryWithAckMode(0, reg::kDescriptionFile, big.data(), 2048,
                                                   false, vexa::genicam::kCxpAckNone, 200));
  EXPECT_EQ((std::vector<size_t>{126, 126, 126, 126, 28}), PacketLengths());
  board_.control.clearLog(0);
  EXPECT_EQ(-67, board_.impl->WriteMemoryWithAckMode(0, reg::kDescriptionFile, big.data(), 2048,
                                                     false, vexa::genicam::kCxpAckRequired, 200));
  EXPECT_EQ(1, PacketsSent());  // refused at once, not resent
  std::vector<uint8_t> user(16, 'u');
  ASSERT_EQ(0, board_.impl->WriteMemoryPadded(0, reg::kDeviceUserId, user.data(), 16, false, 200));
}

// Stale acknowledgement words are drained before a transfer, at most 100 reads at a time.
TEST_F(CxpEngineTest, DrainOfStaleAcknowledgementsIsBounded) {
  // Unawaited answers pile up: one word per packet, 32 refusals of 4 words each.
  board_.impl->GetDiscoveryInfo()->SetControlPacketSize(1, 28);
  std::vector<uint32_t> words(32, 0);
  ASSERT_EQ(0, board_.impl->WriteMemoryWithAckMode(0, reg::kDescriptionFile, words.data(), 128,
                                                   false, vexa::genicam::kCxpAckNone, 200));
  const uint32_t ack = board_.impl->RegisterAddress(vexa::genicam::CxpReg::kAckRead, 0);
  auto ackReads = [&] {
    int reads = 0;
    for (const VexaSimAccess& access : AccessLog()) {
      reads += access.kind == VEXA_SIM_READ && access.address == ack;
    }
    return reads;
  };
  board_.control.clearLog(0);
  EXPECT_EQ(0, board_.impl->CleanDataBuffer(0));
  EXPECT_EQ(100, ackReads());
  board_.control.clearLog(0);
  EXPECT_EQ(0, board_.impl->CleanDataBuffer(0));
  EXPECT_LT(ackReads(), 100);  // the rest, up to the empty mark
  uint32_t value = 0;
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
  EXPECT_EQ(0xC0A79AE5u, value);
}

// Wait and pending acknowledgements are followed to the final one, by reads as by writes: the
// final answer comes 300 ms after a wait acknowledgement that asks for 600 ms (past the 200 ms
// floor, within the wait), or after several pending ones.
TEST_F(CxpEngineTest, WaitAndPendingAcknowledgementsAreFollowed) {
  const struct {
    uint32_t fault;
    uint32_t count;
    uint32_t param;
  } answers[] = {{VEXA_SIM_CXP_WAIT, 1, 600},
                 {VEXA_SIM_CXP_WAIT, 3, 100},
                 {VEXA_SIM_CXP_PENDING, 2, 0},
                 {VEXA_SIM_CXP_PENDING, 6, 0}};
  uint32_t written = 0x5A000000;
  for (const auto& a : answers) {
    SCOPED_TRACE(std::to_string(a.fault) + " x" + std::to_string(a.count));
    CameraFault(a.fault, a.count, a.param);
    EXPECT_EQ(0, WriteRegister(reg::kScratchMemory, ++written));
    CameraFault(a.fault, a.count, a.param);
    uint32_t value = 0;
    EXPECT_EQ(0, ReadRegister(reg::kScratchMemory, &value));
    EXPECT_EQ(written, value);
    // The answer was taken whole: nothing of it is left for the next transfer.
    EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
    EXPECT_EQ(0xC0A79AE5u, value);
  }
}

// A camera that keeps sending pending acknowledgements (every 20 ms for a minute) is followed for
// ten seconds after the first, not until its final answer. The next transfer follows them ten
// seconds more while it waits for the answer of the read that brings the port back in step and,
// the camera still working on the old command, answers -1606 without sending its own read. (The
// access log keeps the most recent accesses: the ten seconds of polls may have pushed the
// read that brings the port back in step out of it, never a read sent after them.)
TEST_F(CxpEngineTest, EndlessPendingAcknowledgementsEndAfterTheirBudget) {
  uint32_t value = 0;
  ASSERT_EQ(0, ReadRegister(reg::kWidth, &value));
  ASSERT_EQ(1, PacketsTo(reg::kWidth));
  CameraFault(VEXA_SIM_CXP_PENDING, 3000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1606, ReadRegister(reg::kStandard, &value));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  board_.control.clearLog(0);
  EXPECT_EQ(-1606, ReadRegister(reg::kWidth, &value));
  EXPECT_EQ(0, PacketsTo(reg::kWidth));
  EXPECT_GE(1, PacketsSent());  // at most the read that brings the port back in step
}

// A transfer that ended without its final acknowledgement leaves the port out of step. The next
// transfer first sends the read that brings it back in step (three words of the bootstrap
// registers) and drops every answer until that read's own has come: the late answer of the old
// read, which comes within the new transfer's wait or never, is dropped and the transfer answers
// with its own data. An answer later than that wait has the transfer answer -1606 having sent
// nothing but that read, until the late answer has come; then a transfer answers.
TEST_F(CxpEngineTest, ALateAnswerIsDroppedBeforeTheNextTransferSends) {
  const struct {
    const char* name;
    uint32_t fault;
    uint32_t param;
    uint32_t nextTimeoutMs;  // of the transfers after the read given up
    bool someFail;
  } cases[] = {
      {"answered 100 ms after the read gave up", VEXA_SIM_CXP_LATE, 1100, 1000, false},
      {"never answered", VEXA_SIM_CXP_SILENCE, 0, 200, false},
      {"answered 500 ms after the read gave up", VEXA_SIM_CXP_LATE, 1500, 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CameraFault(c.fault, 1, c.param);
    char vendor[32] = {};
    EXPECT_EQ(-1606, board_.impl->ReadMemoryPadded(0, reg::kDeviceVendorName, vendor, sizeof vendor,
                                                   1000));
    uint32_t value = 0;
    int failed = 0;
    for (;;) {
      board_.control.clearLog(0);
      const int status =
          board_.impl->ReadMemory(0, reg::kStandard, &value, 4, true, c.nextTimeoutMs);
      if (status == 0) break;
      EXPECT_EQ(-1606, status);
      EXPECT_EQ((std::vector<size_t>{4}), PacketLengths());  // the read back in step alone
      ASSERT_LT(++failed, 5);
    }
    EXPECT_EQ(c.someFail, failed > 0) << failed;
    EXPECT_EQ(0xC0A79AE5u, value);
    EXPECT_EQ((std::vector<size_t>{4, 4}), PacketLengths());
    board_.control.clearLog(0);
    EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
    EXPECT_EQ(1, PacketsSent());  // in step again
  }
}

// A camera slower than its wait acknowledgements say: a read gives up when the time the first one
// asked for has passed without the next; the read after it waits for its read back in step as
// long as its own time-out, whatever the older command's wait acknowledgements ask for, and
// answers. (Wait acknowledgements asking for 20 ms come 40 ms apart; the answer 40 ms after the
// third.)
TEST_F(CxpEngineTest, AnOlderCommandsWaitAcknowledgementsDoNotCutTheReadBackInStepShort) {
  CameraFault(VEXA_SIM_CXP_SLOW_WAIT, 3, 20);
  uint32_t value = 0;
  EXPECT_EQ(-1606, ReadRegister(reg::kWidth, &value));
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
  EXPECT_EQ(0xC0A79AE5u, value);
}

// Only the data of the read that brings a port back in step puts it back: a refusal cannot be
// told from an older command's. While the camera refuses every command, the transfers after one
// given up answer -1606, sending nothing but that read; once it answers again, the port is back
// and the camera's refusals are the transfers' answers again.
TEST_F(CxpEngineTest, RefusalsDoNotBringAPortBackInStep) {
  CameraFault(VEXA_SIM_CXP_SILENCE, 1);
  uint32_t value = 0;
  EXPECT_EQ(-1606, ReadRegister(reg::kWidth, &value));
  CameraFault(VEXA_SIM_CXP_ERROR_ACK, 3, 0x41);
  for (int transfer = 0; transfer < 3; ++transfer) {
    board_.control.clearLog(0);
    EXPECT_EQ(-1606, WriteRegister(reg::kScratchMemory, 1));
    EXPECT_EQ(1, PacketsSent());
  }
  EXPECT_EQ(-67, WriteRegister(reg::kStandard, 1));
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
  EXPECT_EQ(0xC0A79AE5u, value);
}

// A write whose acknowledgement is optional (a link configuration) sent while the port is out of
// step goes out but takes no answer as its own: an older write's acknowledgement would fit it.
// The port stays out of step, so the next transfer sends the read back in step first, and a write
// the camera refuses answers the refusal, not the optional write's acknowledgement. (A write given
// up, its acknowledgement 1.7 s late, within the time the optional write would wait for an answer;
// the read back in step sent before the optional write answered late too, the optional write's
// answer behind it.)
TEST_F(CxpEngineTest, AnOptionalWriteSentOutOfStepTakesNoAnswer) {
  CameraFault(VEXA_SIM_CXP_LATE, 2, 1700);
  EXPECT_EQ(-1606, WriteRegister(reg::kGain, 0));
  EXPECT_EQ(0, WriteRegister(reg::kGain, 0, vexa::genicam::kCxpAckOptional, 1000));
  board_.control.clearLog(0);
  EXPECT_EQ(-67, WriteRegister(reg::kStandard, 1, vexa::genicam::kCxpAckRequired, 1000));
  const std::vector<size_t> lengths = PacketLengths();
  ASSERT_EQ(2u, lengths.size());
  EXPECT_EQ(4u, lengths.front());  // the read back in step
}

// Every read that brings a port back in step answers alike: one that an earlier transfer sent and
// gave up is no answer to the next one's. (A read given up; the optional write after it sends the
// read back in step, which answers too late for it, then goes out; the next write's read back in
// step takes the earlier read's answer and then its own, dropping the optional write's
// acknowledgement that comes between, and the write the camera refuses answers the refusal.)
TEST_F(CxpEngineTest, AnEarlierReadBackInStepIsNoAnswerToALaterOne) {
  CameraFault(VEXA_SIM_CXP_LATE, 3, 600);
  uint32_t value = 0;
  EXPECT_EQ(-1606, ReadRegister(reg::kGain, &value));
  EXPECT_EQ(0, WriteRegister(reg::kGain, 0, vexa::genicam::kCxpAckOptional, 200));
  EXPECT_EQ(-67, WriteRegister(reg::kStandard, 1, vexa::genicam::kCxpAckRequired, 1000));
}

// A read never asks for the length of the read that brings a port back in step: three words go as
// two and one, and answer the three registers.
TEST_F(CxpEngineTest, AReadOfThreeWordsGoesAsTwoAndOne) {
  uint32_t words[3] = {};
  board_.control.clearLog(0);
  ASSERT_EQ(0, board_.impl->ReadMemory(0, reg::kStandard, words, sizeof words, true, 200));
  EXPECT_EQ(2, PacketsSent());
  EXPECT_EQ(0xC0A79AE5u, words[0]);
  uint32_t revision = 0;
  ASSERT_EQ(0, board_.control.peekCamera(0, 0, reg::kRevision, &revision));
  EXPECT_EQ(revision, words[1]);
  EXPECT_EQ(1u, words[2]);  // one description file
}

// A transfer that gives up at the end of its wait budget just as a wait acknowledgement comes
// takes that acknowledgement whole or not at all, so the next transfer, which first takes the
// late answer, answers with its own data. The acknowledgements come every 10 ms and the budget is
// 40 ms, so that one comes at the end of the budget in every round.
TEST_F(CxpEngineTest, AnAcknowledgementAtTheEndOfTheWaitBudgetIsTakenWholeOrNotAtAll) {
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    CameraFault(VEXA_SIM_CXP_WAIT, 8, 20);
    uint32_t value = 0;
    EXPECT_EQ(-1606, board_.impl->ReadMemory(0, reg::kWidth, &value, 4, true, 200, 40));
    ASSERT_EQ(0, ReadRegister(reg::kStandard, &value));
    ASSERT_EQ(0xC0A79AE5u, value);
  }
}

// The drain of a port (after a link configuration) waits for a transfer under way on the port
// instead of taking its acknowledgement: a read whose final answer comes 200 ms after a wait
// acknowledgement gets it while another thread drains the port the whole time.
TEST_F(CxpEngineTest, DrainWaitsForTheTransferUnderWay) {
  CameraFault(VEXA_SIM_CXP_WAIT, 1, 400);
  std::atomic<bool> reading{true};
  std::thread drainer([&] {
    while (reading) board_.impl->CleanDataBuffer(0);
  });
  uint32_t value = 0;
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
  reading = false;
  drainer.join();
  EXPECT_EQ(0xC0A79AE5u, value);
}

TEST_F(CxpEngineTest, MalformedAcknowledgementsAndResendBudget) {
  CameraFault(VEXA_SIM_CXP_MALFORMED, 1);
  board_.control.clearLog(0);
  EXPECT_EQ(0, WriteRegister(reg::kGain, 0));
  EXPECT_EQ(2, PacketsSent());
  CameraFault(VEXA_SIM_CXP_MALFORMED, 5);
  board_.control.clearLog(0);
  EXPECT_EQ(-1606, WriteRegister(reg::kGain, 0));
  EXPECT_EQ(5, PacketsSent());
  // A read is never resent: a length that fits no form ends it.
  CameraFault(VEXA_SIM_CXP_MALFORMED, 1);
  uint32_t value = 0;
  EXPECT_EQ(-1606, ReadRegister(reg::kStandard, &value));
  CameraFault(VEXA_SIM_CXP_ERROR_ACK, 1, 0x41);
  EXPECT_EQ(-65, WriteRegister(reg::kGain, 0));
}

TEST_F(CxpEngineTest, SilenceAndAcknowledgementModes) {
  CameraFault(VEXA_SIM_CXP_SILENCE, 1);
  EXPECT_EQ(-1606, WriteRegister(reg::kGain, 0));
  EXPECT_EQ(0, WriteRegister(reg::kGain, 0));  // back in step first
  CameraFault(VEXA_SIM_CXP_SILENCE, 1);
  EXPECT_EQ(0, WriteRegister(reg::kGain, 0, vexa::genicam::kCxpAckOptional));
  EXPECT_EQ(-1606, WriteRegister(reg::kGain, 0, 7));  // no such mode
  // No acknowledgement expected: ConnectionReset, which the camera never answers.
  EXPECT_EQ(0, WriteRegister(reg::kConnectionReset, 1, vexa::genicam::kCxpAckNone));
  uint32_t value = 0;
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
}

TEST_F(CxpEngineTest, BadCrcIsRefusedAndTheEngineRecovers) {
  // Damaged on the cable: the camera answers "failed CRC", the write goes out again.
  CameraFault(VEXA_SIM_CXP_CORRUPT_COMMAND, 1);
  board_.control.clearLog(0);
  EXPECT_EQ(0, WriteRegister(reg::kWidth, 512));
  EXPECT_EQ(2, PacketsSent());
  uint32_t value = 0;
  CameraFault(VEXA_SIM_CXP_CORRUPT_COMMAND, 1);
  EXPECT_EQ(-1606, ReadRegister(reg::kWidth, &value));
  EXPECT_EQ(0, ReadRegister(reg::kWidth, &value));
  EXPECT_EQ(512u, value);
}

TEST_F(CxpEngineTest, LinkMustBeLockedAtTheCameraRate) {
  ASSERT_EQ(0, board_.impl->SetDownlinkBitRate(1, 6250));
  uint32_t value = 0;
  EXPECT_EQ(-1606, ReadRegister(reg::kStandard, &value));
  uint32_t locked = 0xFF;
  EXPECT_EQ(0, board_.impl->WaitForLinkLock(1, &locked));
  EXPECT_EQ(0u, locked);
  ASSERT_EQ(0, board_.impl->SetDownlinkBitRate(1, 3125));
  EXPECT_EQ(0, board_.impl->WaitForLinkLock(0x3, &locked));
  EXPECT_EQ(1u, locked);  // port 1 has no camera
  EXPECT_EQ(0, ReadRegister(reg::kStandard, &value));
  // Power over CoaXPress switched off: the camera goes dark.
  const auto off = board_.impl->DisablePortPower(0xF);
  EXPECT_TRUE(off.changed);
  EXPECT_EQ(0u, off.newMask);
  EXPECT_EQ(-1606, ReadRegister(reg::kStandard, &value));
  EXPECT_FALSE(board_.impl->DisablePortPower(0xF).changed);
  EXPECT_EQ(0xFu, board_.impl->EnablePortPower(0xF).newMask);
}

// A design without LED registers: nothing is written to address 0; a transceiver-ready bit
// that never sets ends the poll after its time-out instead of holding the register lock, and the
// bit-rate change answers the first step that failed (-1997), one code of the table however many
// steps of however many ports failed.
TEST(CxpEngineBoards, AbsentRegistersAndStuckBits) {
  CxpBoard board("[board]\ntype = TB-1200-CXP6-x2\n", "cxp6_x2", 0xB211);
  EXPECT_EQ(2u, board.impl->GetPortCount());
  EXPECT_EQ(vexa::genicam::kTransceiverBitRate, board.impl->GetTransceiverInterfaceKind());
  board.control.clearLog(0);
  board.impl->SetPortLedMode(5, 0);
  std::vector<VexaSimAccess> log(16);
  EXPECT_EQ(0, board.control.readLog(0, log.data(), 16));

  VexaSimFault stuck{};
  stuck.board = 0;
  stuck.kind = VEXA_SIM_FAULT_STUCK_BITS;
  stuck.address = board.impl->RegisterAddress(vexa::genicam::CxpReg::kSetBitRateDone);
  stuck.mask = 0x3;
  ASSERT_GE(board.control.injectFault(&stuck), 0);
  EXPECT_EQ(-1997, board.impl->SetDownlinkBitRate(0x3, 3125));
  board.control.clearFaults(0);
  EXPECT_EQ(0, board.impl->SetDownlinkBitRate(1, 3125));
}

// The simulated transceivers take a DRP write or a bit-rate change some reads after it: the
// first read of the ready or done bit still shows the state from before the write. A poll that
// trusted it would write the next DRP pair while the DRP is busy (the write is lost) or use the
// link before the rate is in effect; either way the link does not lock at the camera's rate.
TEST(CxpEngineBoards, TransceiverChangesAreAwaitedPastTheStaleDoneBit) {
  const std::string drpDesign = std::string(std::getenv("VEXA_SOURCE_DIR")) +
                                "/tests/cxp_channel/designs/cxp6_x4_drp_ready.design";
  struct Case {
    std::string design;
    int kind;
  } cases[] = {{"cxp6_x2", vexa::genicam::kTransceiverBitRate},
               {drpDesign, vexa::genicam::kTransceiverDrp2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design);
    CxpBoard board("[board]\ntype = TB-1200-CXP6-x2\ndesign = " + c.design + "\n", c.design,
                   0xB211);
    ASSERT_EQ(c.kind, board.impl->GetTransceiverInterfaceKind());
    ASSERT_EQ(0, board.impl->SetControlCoreReset(1, 0));
    ASSERT_EQ(0, board.impl->SetDownlinkBitRate(1, 6250));
    ASSERT_EQ(0, board.impl->SetDownlinkBitRate(1, 3125));
    uint32_t locked = 0;
    EXPECT_EQ(0, board.impl->WaitForLinkLock(1, &locked));
    EXPECT_EQ(1u, locked);
  }
}

// Threads of one process share the engine: each transfer is whole.
TEST_F(CxpEngineTest, ConcurrentTransfersStayWhole) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        uint32_t value = 0;
        if (ReadRegister(reg::kStandard, &value) != 0 || value != 0xC0A79AE5u) ++failures;
        if (WriteRegister(reg::kTriggerSourceBase, static_cast<uint32_t>(t % 4)) != 0) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

// Each CoaXPress design: ports and transceiver interface found by name (fallback core-reset
// names included), the rates each interface accepts, power-over-CoaXPress readings.
TEST(CxpEngineBoards, DesignsOfTheFourBoardTypes) {
  using vexa::genicam::CxpControllerImpl;
  struct Case {
    const char* type;
    const char* design;
    uint32_t boardType;
    uint32_t ports;
    int kind;
    int status10000;  // SetDownlinkBitRate at 10 Gbit/s
  } cases[] = {
      {"TB-1200-CXP6-x4", "cxp6_x4", 0xB210, 4, vexa::genicam::kTransceiverDrp1, -2075},
      {"TB-1200-CXP6-x2", "cxp6_x2", 0xB211, 2, vexa::genicam::kTransceiverBitRate, -2075},
      {"TB-1200-CXP12-x4", "cxp12_x4", 0xB220, 4, vexa::genicam::kTransceiverStatus, 0},
      {"TB-1200-CXP12-x1", "cxp12_x1", 2915, 1, vexa::genicam::kTransceiverStatus, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design);
    CxpBoard board(std::string("[board]\ntype = ") + c.type + "\n", c.design, c.boardType);
    EXPECT_EQ(c.ports, board.impl->GetPortCount());
    EXPECT_EQ(c.kind, board.impl->GetTransceiverInterfaceKind());
    EXPECT_TRUE(board.impl->HasCoreResetInterface());
    EXPECT_EQ(6u, board.impl->GetControlCoreResetState(0));
    EXPECT_EQ(0xFFFFFFFFu, board.impl->GetControlCoreResetState(c.ports));
    EXPECT_EQ(c.status10000, board.impl->SetDownlinkBitRate(1, 10000));
    EXPECT_EQ(-2075, board.impl->SetDownlinkBitRate(1, 4000));
    // The camera on port 0 is powered and draws current; an empty port is powered only.
    EXPECT_LT(board.impl->ReadPoCxpStatus(0), 8u);
    EXPECT_GT(board.impl->ReadPoCxpValueB(0), 20.0);
    EXPECT_GT(board.impl->ReadPoCxpValueA(0), 100.0);
    EXPECT_EQ(9u, board.impl->ReadPoCxpStatus(c.ports));
  }
  EXPECT_EQ(0x00020048u, CxpControllerImpl::MakeConnectionConfig(6250, 2));
  EXPECT_EQ(0x00010000u, CxpControllerImpl::MakeConnectionConfig(4000, 1));
}

// What the transceiver and power operations write, register by register.
TEST(CxpEngineBoards, TransceiverAndPowerWrites) {
  using vexa::genicam::CxpReg;
  auto writes = [](CxpBoard& board, CxpReg reg, uint32_t port = 0) {
    std::vector<VexaSimAccess> log(4096);
    const int n = board.control.readLog(0, log.data(), static_cast<uint32_t>(log.size()));
    std::vector<uint64_t> values;
    for (int i = 0; i < n; ++i) {
      if (log[i].kind == VEXA_SIM_WRITE && log[i].address == board.impl->RegisterAddress(reg, port))
        values.push_back(log[i].value);
    }
    return values;
  };
  {
    CxpBoard board;  // DRP programming (kind 1), four ports
    board.control.clearLog(0);
    ASSERT_EQ(0, board.impl->SetDownlinkBitRate(0x4, 3125));
    EXPECT_EQ((std::vector<uint64_t>{0x1B, 0x1C, 0x1F, 0x20}),
              writes(board, CxpReg::kDrpAddress, 2));
    EXPECT_EQ((std::vector<uint64_t>{0x78C6, 0x20, 0x78C6, 0x20}),
              writes(board, CxpReg::kDrpWriteData, 2));
    EXPECT_TRUE(writes(board, CxpReg::kDrpAddress, 0).empty());
    EXPECT_EQ((std::vector<uint64_t>{0x4, 0}), writes(board, CxpReg::kGtxRxReset));

    board.impl->DisablePortPower(0xF);
    board.impl->EnablePortPower(0x1);
    board.control.clearLog(0);
    const auto enabled = board.impl->EnablePortPower(0x5);
    EXPECT_TRUE(enabled.changed);
    EXPECT_EQ(0x5u, enabled.newMask);
    EXPECT_FALSE(board.impl->EnablePortPower(0x5).changed);
    EXPECT_EQ((std::vector<uint64_t>{0x5}), writes(board, CxpReg::kPowerEnableWrite));
  }
  {
    CxpBoard board("[board]\ntype = TB-1200-CXP6-x2\n", "cxp6_x2", 0xB211);
    board.control.clearLog(0);
    EXPECT_FALSE(board.impl->EnablePortPower(0xC).changed);  // ports the board lacks
    EXPECT_TRUE(writes(board, CxpReg::kPowerEnableWrite).empty());
    EXPECT_EQ(0, board.impl->SetUplinkBitRate(0x1, 12500));  // kind 3 programs no uplink
  }
  {
    CxpBoard board("[board]\ntype = TB-1200-CXP12-x4\n", "cxp12_x4", 0xB220);
    board.control.clearLog(0);
    ASSERT_EQ(0, board.impl->SetUplinkBitRate(0x2, 12500));
    ASSERT_EQ(0, board.impl->SetDownlinkBitRate(0x2, 10000));
    EXPECT_EQ((std::vector<uint64_t>{1}), writes(board, CxpReg::kUpLinkBitRate, 1));
    EXPECT_EQ((std::vector<uint64_t>{5}), writes(board, CxpReg::kDownLinkBitRate, 1));
    EXPECT_TRUE(writes(board, CxpReg::kUpLinkBitRate, 0).empty());
  }
}

// A board type of no CoaXPress family has no ports: its construction writes no LED mode and
// no control-core reset.
TEST(CxpEngineBoards, BoardTypeOfNoFamilyHasNoPorts) {
  CxpBoard board;
  board.impl.reset();
  board.control.clearLog(0);
  board.impl = std::make_unique<vexa::genicam::CxpControllerImpl>(vexa::genicam::CxpSpeedStore{},
                                                                  board.device, board.kel, 0x1234);
  EXPECT_EQ(0u, board.impl->GetPortCount());
  EXPECT_EQ(vexa::genicam::kTransceiverNone, board.impl->GetTransceiverInterfaceKind());
  std::vector<VexaSimAccess> log(256);
  const int n = board.control.readLog(0, log.data(), static_cast<uint32_t>(log.size()));
  for (int i = 0; i < n; ++i) EXPECT_NE(VEXA_SIM_WRITE, log[i].kind) << std::hex << log[i].address;
  EXPECT_EQ(-2031, board.impl->SetDownlinkBitRate(0xF, 3125));
}

TEST(CxpEngineBoards, MaxControlPacketSizeSetting) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 2048}, {"4096", 2048}, {"1024", 1024}, {"-5", 2048}, {"10", 28}};
  for (const auto& [setting, expected] : cases) {
    setenv("VEXA_CXP_MAX_CONTROL_PACKET_SIZE", setting, 1);
    CxpBoard board;
    EXPECT_EQ(expected, board.impl->GetMaxControlPacketSize()) << setting;
  }
  // The smallest size still carries one data word per packet.
  {
    CxpBoard board;
    board.BringUp();
    uint32_t words[3] = {};
    EXPECT_EQ(0, board.impl->ReadMemory(0, vexa_sim::cxp::reg::kStandard, words, 12, true, 200));
    EXPECT_EQ(0xC0A79AE5u, words[0]);
    EXPECT_EQ(0x00020000u, words[1]);
  }
  unsetenv("VEXA_CXP_MAX_CONTROL_PACKET_SIZE");
}
