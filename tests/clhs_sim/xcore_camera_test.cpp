// The X-Core command channel and the GenCP camera behind it: message framing, acknowledges,
// bootstrap registers, manifest and description, and the injectable faults.
#include <algorithm>
#include <cstdlib>

#include "ClhsSimBoard.h"

using namespace clhs_sim_test;

namespace {

class XCoreCamera : public ::testing::Test {
 protected:
  // Both X-Cores are released before each test, since a held X-Core fails every Send.
  void SetUp() override {
    board.ReleaseXCore(0);
    board.ReleaseXCore(1);
  }
  ClhsSimBoard board;
};

TEST_F(XCoreCamera, ReadMemOfDeviceIdHasTheDocumentedWireLayout) {
  // ReadMem of 4 bytes at 0x10000, request id 1, written word by word as the host lays it out.
  const Words command = {0x00005040, 0x00000100, 0x00080040, 0x01000C00,
                         0x00000000, 0x00000100, 0x04000000};
  // Comparing with the literal words pins the framing that ReadMem builds, independent of the
  // helper itself.
  ASSERT_EQ(ReadMem(1, 0x10000, 4), command);
  ASSERT_EQ(0u, board.Send(0, command));
  uint64_t status = 0;
  const Ack ack = ParseAck(board.Receive(0, &status));
  // Both bits of 0x81 are set while a message waits to be read.
  EXPECT_EQ(0x81u, status & 0x81);
  EXPECT_EQ(0u, ack.status);
  EXPECT_EQ(0x0801u, ack.command);
  EXPECT_EQ(4u, ack.length);
  EXPECT_EQ(1u, ack.requestId);
  // The acknowledge for a 4-byte read comes back as five words.
  EXPECT_EQ(5u, ack.words);
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_0") & 0x81) << "nothing left to read";
  VexaSimClhsCameraCounters stats{};
  ASSERT_EQ(0, VexaSimClhsCameraStats(0, 0, &stats));
  EXPECT_EQ(1u, stats.commands);
  // The camera counts the command and keeps its request id.
  EXPECT_EQ(1u, stats.lastRequestId);
}

TEST_F(XCoreCamera, BootstrapStringsAndResponseTime) {
  EXPECT_EQ("Vexa Simulation", board.ReadString(0, 0x0004));
  EXPECT_EQ("CLHS Sim Camera", board.ReadString(0, 0x0044));
  EXPECT_EQ("CLHS01", board.ReadString(1, 0x0144)) << "serial of board 0, channel 1";
  const Ack ack = board.Exchange(0, ReadMem(2, 0x1CC, 4));
  // 0x1CC reads 100.
  EXPECT_EQ(100u, Big32(ack.payload));
}

TEST_F(XCoreCamera, WriteMemAcknowledgesTheBytesWrittenAndReadsBack) {
  const Ack write = board.Exchange(0, WriteMem(3, 0x11004, {0x00, 0x00, 0x04, 0x00, 0x12, 0x34}));
  EXPECT_EQ(0u, write.status);
  EXPECT_EQ(0x0803u, write.command);
  ASSERT_EQ(4u, write.length);
  // The acknowledge carries four bytes, with bytes 2 and 3 holding the count of bytes written, 6.
  EXPECT_EQ(6u, write.payload[2] << 8 | write.payload[3]);
  const Ack read = board.Exchange(0, ReadMem(4, 0x11004, 6));
  EXPECT_EQ(6u, read.length);
  // The first four bytes, 00 00 04 00, give 0x400; the six data bytes come back padded to eight.
  EXPECT_EQ(0x400u, Big32(read.payload));
  EXPECT_EQ(8u, read.payload.size()) << "data padded to whole words";
}

TEST_F(XCoreCamera, RefusalsCarryGenCPStatuses) {
  struct Case {
    Words command;
    uint16_t status;
  } cases[] = {
      {ReadMem(1, 0x50000, 4), 0x8003},              // nothing mapped there
      {WriteMem(2, 0x0004, {1, 2, 3, 4}), 0x8004},   // vendor name is read only
      {ReadMem(3, 0x0000, 2000), 0x8002},            // longer than the camera reads
      {WriteMem(4, 0x10014, {0, 0, 0, 9}), 0x8002},  // no configuration 9
      {Command(0x4000, 0x0C00, 5, 0, {}), 0x8001},   // events are not commands
  };
  // Every refusal comes with an empty payload.
  for (const Case& c : cases) {
    const Ack ack = board.Exchange(0, c.command);
    EXPECT_EQ(c.status, ack.status) << std::hex << c.status;
    EXPECT_EQ(0u, ack.length);
  }
}

TEST_F(XCoreCamera, NoAcknowledgeRequestedMeansNoAnswer) {
  // With flags 0x0000 in place of ReadMem's default, the camera sends nothing back.
  ASSERT_EQ(0u, board.Send(0, ReadMem(1, 0x0004, 4, 0x0000)));
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_0"));
}

TEST_F(XCoreCamera, ResendFlagIsCounted) {
  board.Exchange(0, ReadMem(1, 0x0004, 4));
  // The same request id is sent twice, but only the second time with flags 0xC000; both count as
  // commands and only the second as a resend.
  board.Exchange(0, ReadMem(1, 0x0004, 4, 0xC000));
  VexaSimClhsCameraCounters stats{};
  ASSERT_EQ(0, VexaSimClhsCameraStats(0, 0, &stats));
  EXPECT_EQ(2u, stats.commands);
  EXPECT_EQ(1u, stats.resends);
}

TEST_F(XCoreCamera, PendingAcknowledgesComeFirstAsSeparateMessages) {
  // Board 0, channel 0: two pending acknowledges carrying the value 500 come before the real one.
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 0, VEXA_SIM_CLHS_PENDING, 2, 500));
  ASSERT_EQ(0u, board.Send(0, ReadMem(9, 0x0004, 4)));
  for (int i = 0; i < 2; ++i) {
    const Ack pending = ParseAck(board.Receive(0));
    EXPECT_EQ(0x0805u, pending.command);
    EXPECT_EQ(9u, pending.requestId);
    ASSERT_EQ(4u, pending.length);
    EXPECT_EQ(500u, pending.payload[2] << 8 | pending.payload[3]);
  }
  const Ack final = ParseAck(board.Receive(0));
  EXPECT_EQ(0x0801u, final.command);
  // After the final acknowledge nothing waits, so another receive gives zero words.
  EXPECT_EQ(0u, ParseAck(board.Receive(0)).words);
}

TEST_F(XCoreCamera, AnswerFaults) {
  // Each fault here has a count of 1 and affects just the next exchange on channel 1.
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 1, VEXA_SIM_CLHS_SILENCE, 1, 0));
  ASSERT_EQ(0u, board.Send(1, ReadMem(1, 0x0004, 4)));
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_1")) << "silence";

  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 1, VEXA_SIM_CLHS_ERROR_STATUS, 1, 0x800B));
  EXPECT_EQ(0x800Bu, board.Exchange(1, ReadMem(2, 0x0004, 4)).status);

  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 1, VEXA_SIM_CLHS_WRONG_ID, 1, 0));
  // Request 3 comes back marked as request 4.
  EXPECT_EQ(4u, board.Exchange(1, ReadMem(3, 0x0004, 4)).requestId);

  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 1, VEXA_SIM_CLHS_SHORT_ACK, 1, 0));
  EXPECT_EQ(3u, board.Exchange(1, ReadMem(4, 0x0004, 4)).words);

  // The fifth exchange is normal again, so each count-1 fault was used up.
  const Ack healthy = board.Exchange(1, ReadMem(5, 0x0004, 4));
  EXPECT_EQ(5u, healthy.requestId);
  EXPECT_EQ(0u, healthy.status);
  // An unknown fault kind and an out-of-range channel both give -2.
  EXPECT_EQ(-2, VexaSimClhsInjectFault(0, 1, 99, 1, 0));
  EXPECT_EQ(-2, VexaSimClhsInjectFault(0, 2, VEXA_SIM_CLHS_SILENCE, 1, 0));
}

TEST_F(XCoreCamera, TransmitAndReceiveStatusFaults) {
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 0, VEXA_SIM_CLHS_TX_BUSY, 2, 0));
  // TX_BUSY with a count of 2 shows 0x1 on two reads, then clears; TX_FULL with a count of 1 shows
  // 0x4 once.
  EXPECT_EQ(0x1u, board.Read("ClhsTxCmdStatus_0"));
  EXPECT_EQ(0x1u, board.Read("ClhsTxCmdStatus_0"));
  EXPECT_EQ(0x0u, board.Read("ClhsTxCmdStatus_0"));
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 0, VEXA_SIM_CLHS_TX_FULL, 1, 0));
  EXPECT_EQ(0x4u, board.Read("ClhsTxCmdStatus_0"));

  ASSERT_EQ(0u, board.Send(0, ReadMem(1, 0x0004, 4)));
  ASSERT_EQ(0, VexaSimClhsInjectFault(0, 0, VEXA_SIM_CLHS_RX_ERROR, 1, 0));
  // The receive error is reported once with the waiting acknowledge, and the acknowledge is
  // dropped with it.
  EXPECT_EQ(0x1000001u, board.Read("ClhsRxCmdStatus_0"));
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_0")) << "the damaged message is gone";
}

TEST_F(XCoreCamera, OverfullTransmitBufferAndFreeCommand) {
  // 1025 data words raise 0x4, the bit the TX_FULL fault shows; command 0x82 empties the buffer
  // again.
  for (int i = 0; i < 1025; ++i) board.Write("ClhsTxCmdData_0", 0);
  EXPECT_EQ(0x4u, board.Read("ClhsTxCmdStatus_0"));
  board.Write("ClhsTxCmdCommand_0", 0x82);
  EXPECT_EQ(0x0u, board.Read("ClhsTxCmdStatus_0"));
  board.Write("ClhsTxCmdData_0", 0x1234);
  board.Write("ClhsTxCmdCommand_0", 0x01);  // no prefix: ignored
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_0"));
}

TEST_F(XCoreCamera, HeldXCoreFailsTheSendAndDropsWhatWaits) {
  ASSERT_EQ(0u, board.Send(0, ReadMem(1, 0x0004, 4)));
  // Writing 5 holds the X-Core: the waiting acknowledge is dropped, and Send returns 0x2 until 0
  // is written.
  board.Write("ClhsControlCoreReset_0", 5);
  EXPECT_EQ(0u, board.Read("ClhsRxCmdStatus_0"));
  EXPECT_EQ(0x2u, board.Send(0, ReadMem(2, 0x0004, 4)));
  board.Write("ClhsControlCoreReset_0", 0);
  EXPECT_EQ(0u, board.Send(0, ReadMem(3, 0x0004, 4)));
  // After the release, only the new request is answered.
  EXPECT_EQ(3u, ParseAck(board.Receive(0)).requestId);
}

// The manifest points at a GenICam description that an independent XML checker accepts.
TEST_F(XCoreCamera, ManifestLeadsToAWellFormedDescription) {
  const uint64_t manifest = [&] {
    const Ack ack = board.Exchange(0, ReadMem(1, 0x1D0, 8));
    // The 8 bytes at 0x1D0 are taken as a 64-bit address, high word first.
    return uint64_t{Big32(ack.payload)} << 32 | Big32(ack.payload, 4);
  }();
  const Ack entry = board.Exchange(0, ReadMem(2, manifest, 8 + 64));
  ASSERT_EQ(0u, entry.status);
  EXPECT_EQ(1u, Big32(entry.payload, 4)) << "one entry";
  EXPECT_EQ(0u, Big32(entry.payload, 12) & 0xFC00u) << "uncompressed";
  const uint64_t address = uint64_t{Big32(entry.payload, 16)} << 32 | Big32(entry.payload, 20);
  // Only the low word of the size field, at byte 28, is used here.
  const uint32_t size = Big32(entry.payload, 28);
  ASSERT_GT(size, 100u);
  std::string xml;
  for (uint32_t done = 0; done < size;) {
    // Reads go in chunks of at most 512 bytes, e.g. 512, 512 and 276 for a size of 1300; only the
    // chunk's bytes are appended, which drops the padding to whole words.
    const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(512, size - done));
    const Ack part = board.Exchange(0, ReadMem(3, address + done, chunk));
    ASSERT_EQ(0u, part.status);
    xml.append(part.payload.begin(), part.payload.begin() + chunk);
    done += chunk;
  }
  const vexa_test::TemporaryFolder folder("clhs-sim-description");
  const std::string file = folder / "description.xml";
  vexa_test::WriteTextFile(file, xml);
  // xmllint --noout checks well-formedness only, and exit status 0 means it accepted the file; the
  // check needs xmllint on the PATH.
  EXPECT_EQ(0, std::system(("xmllint --noout " + file).c_str()));
  EXPECT_NE(std::string::npos, xml.find("<RegisterDescription"));
}

}  // namespace
