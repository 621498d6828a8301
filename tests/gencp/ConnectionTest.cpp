// The GenCP connection and its receive path over a scripted camera behind a fake transmitter.
// The heartbeat of the transmitter base starts and stops the receive thread as the camera comes
// and goes; the records are captured from the staged logging back-end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <numeric>
#include <thread>

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "ReceiveSeeds.h"
#include "ScriptedCamera.h"
#include "vexa_test/LogCapture.h"

using namespace vexa::genicam;
using namespace gencp_test;

namespace {

constexpr char kConnectionLogger[] = "vexa.genicam.GenCPConnection";

// A request that records which handler the dispatcher called.
class RecordingRequest : public GenCPRequest {
 public:
  RecordingRequest() : GenCPRequest(nullptr) {}
  void OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>&) override { Note("ReadMemAck"); }
  void OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>&) override { Note("WriteMemAck"); }
  void OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet) override {
    Note("PendingAck " + std::to_string(packet->GetTimeout()));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class GenCPConnectionTest : public ::testing::Test {
 protected:
  GenCPConnectionTest()
      : capture_(std::string(std::getenv("VEXA_STAGE_DIR")) + "/bin/liblogrelay-dispatcher.so") {
    camera_ = std::make_shared<ScriptedCamera>();
    transmitter_ = camera_;
    connection_ = GenCPConnection::Create(transmitter_);
  }

  // Opens the port and registers the connection, which then receives while the camera is there.
  void Attach() {
    camera_->OpenAndWaitForHeartbeat();
    transmitter_->AddObserver(connection_.get());
  }

  // Messages (the text after "|") of the connection's records, at level (0: any).
  std::vector<std::string> Messages(uint32_t level = 0) const {
    std::vector<std::string> out;
    for (const auto& record : capture_.Records()) {
      if (record.loggerName != kConnectionLogger || (level != 0 && record.level != level)) continue;
      out.push_back(record.text.substr(record.text.find('|') + 1));
    }
    return out;
  }
  // A read of 4 bytes on a thread of its own, handed back once its command is out (a camera
  // without a script never answers it).
  std::future<void> ReadUnderWay() {
    auto read = std::async(std::launch::async, [this] {
      uint8_t buffer[4];
      const uint64_t address = 0;
      connection_->ReadMemory(&address, buffer, 4);
    });
    while (camera_->Sent().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return read;
  }
  // The read fails as terminated.
  static void ExpectTerminated(std::future<void>& read) {
    try {
      read.get();
      ADD_FAILURE() << "no exception";
    } catch (const GenCPException& e) {
      EXPECT_EQ(0x8FFFu, e.GetStatus());
      EXPECT_STREQ("Request was terminated!", e.what());
    }
  }
  bool Logged(const std::string& message, uint32_t level = 0) const {
    for (const auto& m : Messages(level)) {
      if (m == message) return true;
    }
    return false;
  }
  // Waits (up to 10 s) until the record is there.
  bool EventuallyLogged(const std::string& message, uint32_t level = 0) const {
    for (int i = 0; i < 1000 && !Logged(message, level); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Logged(message, level);
  }

  // A recording request entered in the request map under a new id (the command is written to
  // the camera, which does not answer).
  std::pair<std::shared_ptr<RecordingRequest>, uint16_t> WaitingRequest() {
    auto request = std::make_shared<RecordingRequest>();
    auto packet = GenCPReadPacket::Create();
    connection_->Send(request.get(), packet);
    return {request, packet->GetRequestId()};
  }

  // Appends bytes to the receive ring and parses it as the receive thread does.
  void Receive(const std::vector<uint8_t>& bytes) {
    connection_->WithReceiveRing([&](ReceiveRing& ring) {
      ring.Append(bytes.data(), bytes.size());
      connection_->ParseReceivedData(ring);
    });
  }
  size_t RingSize() {
    return connection_->WithReceiveRing([](ReceiveRing& ring) { return ring.Size(); });
  }

  // The two addresses the two-read tests use, and a camera memory that holds the given values
  // there.
  static constexpr uint64_t kFirstAddress = 0x100;
  static constexpr uint64_t kSecondAddress = 0x200;
  static std::shared_ptr<MemoryCamera> MemoryHolding(const std::vector<uint8_t>& first,
                                                     const std::vector<uint8_t>& second) {
    auto memory = std::make_shared<MemoryCamera>();
    memory->Answer({kGenCPWriteMem, 0, 1, kFirstAddress, 0, first});
    memory->Answer({kGenCPWriteMem, 0, 1, kSecondAddress, 0, second});
    return memory;
  }

  vexa_test::LogCapture capture_;
  std::shared_ptr<ScriptedCamera> camera_;
  std::shared_ptr<Transmitter> transmitter_;
  // The request ids of the port, for tests that put several connections on it in turn.
  RequestIdSequence portIds_{0};
  std::shared_ptr<GenCPConnection> connection_;
};

}  // namespace

TEST_F(GenCPConnectionTest, WriteAndReadBackThroughTheCamera) {
  camera_->SetScript(MemoryCamera::AsScript(std::make_shared<MemoryCamera>()));
  Attach();
  std::vector<uint8_t> data(1000);
  std::iota(data.begin(), data.end(), 7);
  const uint64_t address = 0x100;
  connection_->WriteMemory(&address, data.data(), data.size());
  std::vector<uint8_t> back(1000);
  connection_->ReadMemory(&address, back.data(), back.size());
  EXPECT_EQ(data, back);

  const auto sent = camera_->Sent();
  ASSERT_EQ(6u, sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(i + 1, sent[i].id);
    EXPECT_EQ(kGenCPFlagAckRequest, sent[i].flags);
  }
  EXPECT_TRUE(Logged("Adding request to waiting queue 1 1", 2));
  // Every map entry of the finished requests is gone.
  connection_->DispatchPacket(Received<GenCPPacket>(ReadAckBytes(4, {})));
  EXPECT_TRUE(Logged("No request is waiting for this packet! (4) queue size 0", 5));
}

// Counts beyond one 16-bit length field are split into packets, never cut.
TEST_F(GenCPConnectionTest, WritesLongerThanALengthFieldAreSplitWhole) {
  camera_->SetScript(MemoryCamera::AsScript(std::make_shared<MemoryCamera>()));
  Attach();
  for (const size_t count : {size_t{65536}, size_t{65540}}) {
    camera_->ClearSent();
    std::vector<uint8_t> data(count, 0x11);
    const uint64_t address = 0x100;
    connection_->WriteMemory(&address, data.data(), count);
    uint64_t next = address;
    for (const SentCommand& command : camera_->Sent()) {
      EXPECT_EQ(next, command.address);
      next += command.data.size();
    }
    EXPECT_EQ(address + count, next) << count;
  }
}

// A port whose reads fail at once is polled after a pause each time, not in a busy loop.
TEST_F(GenCPConnectionTest, ReceiveThreadBacksOffWhenThePortFails) {
  Attach();
  camera_->SetReadFails(true);
  const int before = camera_->Reads();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(camera_->Reads() - before, 50);
  camera_->SetReadFails(false);
}

TEST_F(GenCPConnectionTest, CameraErrorReachesTheCallerWithItsStatus) {
  camera_->SetScript(
      [](const SentCommand& command) { return WriteAckBytes(command.id, 0, 0x8006); });
  Attach();
  const uint8_t byte = 1;
  const uint64_t address = 0;
  try {
    connection_->WriteMemory(&address, &byte, 1);
    ADD_FAILURE() << "no exception";
  } catch (const GenCPException& e) {
    EXPECT_EQ(0x8006u, e.GetStatus());
    EXPECT_STREQ("Camera reports an error.", e.what());
  }
  EXPECT_TRUE(Logged("exception at GenCPConnection::WriteRegister. Camera reports an error.", 2));
}

TEST_F(GenCPConnectionTest, AbsentCameraFailsAtOnce) {
  camera_->SetPresent(false);
  Attach();
  uint8_t buffer[4];
  const uint64_t address = 0;
  for (int write = 0; write < 2; ++write) {
    try {
      write ? connection_->WriteMemory(&address, buffer, 4)
            : connection_->ReadMemory(&address, buffer, 4);
      ADD_FAILURE() << "no exception";
    } catch (const gencp_error& e) {
      EXPECT_STREQ("Cannot create read request; no camera attachment is detected", e.what());
    }
  }
  EXPECT_TRUE(camera_->Sent().empty());
}

TEST_F(GenCPConnectionTest, CameraLeavingTerminatesAWaitingRead) {
  Attach();  // the camera never answers
  auto read = ReadUnderWay();
  camera_->SetPresent(false);
  ExpectTerminated(read);
  EXPECT_TRUE(Logged("Transmitter is unavailable on Port 0", 4));
  EXPECT_TRUE(
      Logged("exception at CGenCPSerialController::ReadRegister. Request was terminated!", 2));
}

// Closing the connection (as a build does with the connection it replaces) ends the read waiting
// on it at once and closes the transmitter; the closed connection takes no request afterwards,
// not even over a transmitter that reports a camera again, and a second close does nothing.
TEST_F(GenCPConnectionTest, CloseEndsTheReadUnderWayAndTakesNoMoreRequests) {
  Attach();  // the camera never answers
  auto read = ReadUnderWay();
  connection_->Close();
  ExpectTerminated(read);
  EXPECT_EQ(1, camera_->CloseCount());

  camera_->OpenAndWaitForHeartbeat();
  camera_->ClearSent();
  uint8_t buffer[4];
  const uint64_t address = 0;
  try {
    connection_->ReadMemory(&address, buffer, 4);
    ADD_FAILURE() << "no exception";
  } catch (const gencp_error& e) {
    EXPECT_STREQ("Cannot create read request; no camera attachment is detected", e.what());
  }
  EXPECT_TRUE(camera_->Sent().empty());
  connection_->Close();
  EXPECT_EQ(1, camera_->CloseCount());
}

// Nothing leaves a closed connection: a read that pauses after busy answers when the connection
// is closed sends no further command, and a send of a request that the close did not end (one
// the connection does not know) is refused.
TEST_F(GenCPConnectionTest, NothingIsSentAfterTheClose) {
  camera_->SetScript([](const SentCommand& command) {
    return AckBytes(kGenCPReadMem, 0x8007, command.id, {});  // busy, echoed
  });
  Attach();
  auto read = ReadUnderWay();
  while (camera_->Sent().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  connection_->Close();
  const size_t sentAtClose = camera_->Sent().size();
  ExpectTerminated(read);
  auto request = std::make_shared<RecordingRequest>();
  EXPECT_THROW(connection_->Send(request.get(), GenCPReadPacket::Create()), gencp_error);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past any busy pause
  EXPECT_EQ(sentAtClose, camera_->Sent().size());
}

// A command sent while another request waits keeps the bytes that have arrived of that
// request's answer: the first read's answer, cut in two around the second read's command, is
// still the first read's, and neither read sends again.
TEST_F(GenCPConnectionTest, ASendKeepsTheAnswerOfAnotherWaitingRequest) {
  const std::vector<uint8_t> first = {0x11, 0x12, 0x13, 0x14};
  const std::vector<uint8_t> second = {0x21, 0x22, 0x23, 0x24};
  const uint64_t firstAddress = kFirstAddress;
  const uint64_t secondAddress = kSecondAddress;
  const auto memory = MemoryHolding(first, second);
  std::vector<uint8_t> rest;  // the end of the first read's answer, held back by the camera
  camera_->SetScript([&](const SentCommand& command) {
    std::vector<uint8_t> bytes = memory->Answer(command);
    if (command.address == firstAddress && rest.empty()) {
      rest.assign(bytes.end() - 2, bytes.end());
      bytes.resize(bytes.size() - 2);
    } else if (command.address == secondAddress) {
      bytes.insert(bytes.begin(), rest.begin(), rest.end());
    }
    return bytes;
  });
  Attach();
  std::vector<uint8_t> firstRead(4);
  auto read = std::async(std::launch::async, [&] {
    connection_->ReadMemory(&firstAddress, firstRead.data(), firstRead.size());
  });
  while (RingSize() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> secondRead(4);
  connection_->ReadMemory(&secondAddress, secondRead.data(), secondRead.size());
  read.get();
  EXPECT_EQ(first, firstRead);
  EXPECT_EQ(second, secondRead);
  EXPECT_EQ(2u, camera_->Sent().size());
  camera_->SetScript(nullptr);
}

// A close waits for a send under way: the port is closed only after the command's bytes have
// left, never while they go out (the camera takes a second to take them in here).
TEST_F(GenCPConnectionTest, CloseWaitsForTheSendUnderWay) {
  std::atomic<bool> closedWhileSending{false};
  camera_->SetScript([&](const SentCommand&) {
    for (int i = 0; i < 200 && camera_->CloseCount() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    closedWhileSending = camera_->CloseCount() != 0;
    return std::vector<uint8_t>();
  });
  Attach();
  auto read = ReadUnderWay();
  connection_->Close();
  ExpectTerminated(read);
  EXPECT_FALSE(closedWhileSending);
  EXPECT_EQ(1, camera_->CloseCount());
  EXPECT_EQ(1u, camera_->Sent().size());
}

// An answer that had arrived when the connection was closed is its request's, also when the
// receive thread had not read it: the write so answered is done, not failed.
TEST_F(GenCPConnectionTest, AnAnswerThatArrivedBeforeTheCloseStays) {
  auto memory = std::make_shared<MemoryCamera>();
  camera_->SetScript(MemoryCamera::AsScript(memory));
  camera_->OpenAndWaitForHeartbeat();  // the camera is there, but no receive thread reads
  const std::vector<uint8_t> data = {1, 2, 3, 4};
  auto write = std::async(std::launch::async, [&] {
    const uint64_t address = 0x200;
    connection_->WriteMemory(&address, data.data(), data.size());
  });
  while (camera_->Sent().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  connection_->Close();
  EXPECT_NO_THROW(write.get());
  const std::vector<uint8_t> readBack = memory->Answer({kGenCPReadMem, 0, 9, 0x200, 4, {}});
  EXPECT_EQ(data, std::vector<uint8_t>(readBack.begin() + kGenCPHeaderSize, readBack.end()));
}

// Connections that follow each other on a port take their request ids from the port's sequence:
// the old connection's answer that the camera sends late carries an id the new connection has
// not given out, and is dropped instead of being taken as the answer to the new read.
TEST_F(GenCPConnectionTest, ANewConnectionGoesOnFromTheOldOnesRequestIds) {
  connection_ = GenCPConnection::Create(transmitter_, &portIds_);
  const std::vector<uint8_t> oldData = {0xAA, 0xAA, 0xAA, 0xAA};
  const std::vector<uint8_t> newData = {0x11, 0x22, 0x33, 0x44};
  const uint64_t oldAddress = kFirstAddress;
  const uint64_t newAddress = kSecondAddress;
  const auto memory = MemoryHolding(oldData, newData);
  std::vector<uint8_t> late;  // the old read's answer, held back by the camera
  camera_->SetScript([&](const SentCommand& command) {
    if (late.empty()) {
      late = memory->Answer(command);
      return std::vector<uint8_t>();
    }
    std::vector<uint8_t> bytes = late;
    const std::vector<uint8_t> answer = memory->Answer(command);
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    return bytes;
  });
  Attach();
  auto read = std::async(std::launch::async, [&] {
    uint8_t buffer[4];
    connection_->ReadMemory(&oldAddress, buffer, sizeof buffer);
  });
  while (camera_->Sent().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  connection_->Close();
  ExpectTerminated(read);

  camera_->OpenAndWaitForHeartbeat();
  connection_ = GenCPConnection::Create(transmitter_, &portIds_);
  transmitter_->AddObserver(connection_.get());
  std::vector<uint8_t> buffer(4);
  connection_->ReadMemory(&newAddress, buffer.data(), buffer.size());
  EXPECT_EQ(newData, buffer);
  camera_->SetScript(nullptr);
}

TEST_F(GenCPConnectionTest, ResendKeepsItsIdAndTheCounterWrapsToZero) {
  auto request = std::make_shared<RecordingRequest>();
  auto packet = GenCPReadPacket::Create();
  connection_->Send(request.get(), packet);
  EXPECT_EQ(1, packet->GetRequestId());
  capture_.Clear();
  packet->AddFlags(kGenCPFlagResend);
  connection_->Send(request.get(), GenCPReadPacket::Create());  // id 2
  connection_->Send(request.get(), packet);
  EXPECT_EQ(1, packet->GetRequestId());
  const auto messages = Messages(2);
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("Adding request to waiting queue 2 2", messages[0]);
  EXPECT_EQ(0u, messages[2].rfind("Sending packet 2 cmd 800\n", 0)) << messages[2];

  capture_.SetLevel(kConnectionLogger, 7);
  for (uint32_t i = 3; i <= 65535; ++i) connection_->Send(request.get(), GenCPReadPacket::Create());
  auto wrapped = GenCPReadPacket::Create();
  connection_->Send(request.get(), wrapped);
  EXPECT_EQ(0, wrapped->GetRequestId());
  connection_->Send(request.get(), wrapped = GenCPReadPacket::Create());
  EXPECT_EQ(1, wrapped->GetRequestId());
  capture_.SetLevel(kConnectionLogger, 1);
}

TEST_F(GenCPConnectionTest, ParserDropsNoiseWaitsForWholePacketsAndDelivers) {
  auto [request, id] = WaitingRequest();
  capture_.Clear();

  // Fifteen bytes wait silently.
  const auto ack = ReadAckBytes(id, {1, 2, 3, 4, 5, 6, 7, 8});
  Receive(std::vector<uint8_t>(ack.begin(), ack.begin() + 15));
  EXPECT_EQ(15u, RingSize());
  EXPECT_TRUE(Messages().empty());

  // Twenty of 24 bytes: not complete yet; the last four complete it.
  Receive(std::vector<uint8_t>(ack.begin() + 15, ack.begin() + 20));
  EXPECT_TRUE(Logged("Packet size: 20 header 8 header size 16 buffer size 20", 2));
  EXPECT_TRUE(Logged("Packet is not fully received.", 2));
  EXPECT_TRUE(request->Calls().empty());
  Receive(std::vector<uint8_t>(ack.begin() + 20, ack.end()));
  EXPECT_EQ(0u, RingSize());
  EXPECT_TRUE(Logged("ReadMemAck received", 2));

  // A stray byte in front of a packet is dropped and the packet delivered in the same parse.
  std::vector<uint8_t> stray = {0x55};
  const auto pending = PendingAckBytes(id, 2000);
  stray.insert(stray.end(), pending.begin(), pending.end());
  Receive(stray);
  EXPECT_TRUE(Logged("Invalid prefix received. 0x55 0x01", 2));
  EXPECT_TRUE(Logged("Pending ack received", 2));

  // Two answers in one burst are both delivered.
  auto burst = WriteAckBytes(id, 4);
  const auto second = ReadAckBytes(id, {9});
  burst.insert(burst.end(), second.begin(), second.end());
  Receive(burst);
  EXPECT_EQ(0u, RingSize());
  EXPECT_EQ(
      (std::vector<std::string>{"ReadMemAck", "PendingAck 2000", "WriteMemAck", "ReadMemAck"}),
      request->Calls());
}

TEST_F(GenCPConnectionTest, ParserRejectsOversizedAndUndeliverablePackets) {
  auto [request, id] = WaitingRequest();
  capture_.Clear();

  auto oversized = ReadAckBytes(id, {});
  oversized[12] = 0x01;  // length field 497
  oversized[13] = 0xF1;
  Receive(oversized);
  EXPECT_TRUE(Logged("Invalid packet received.", 4));
  connection_->WithReceiveRing([](ReceiveRing& ring) { ring.Clear(); });

  Receive(ReadAckBytes(static_cast<uint16_t>(id + 1), {}));
  EXPECT_TRUE(Logged(
      "No request is waiting for this packet! (" + std::to_string(id + 1) + ") queue size 1", 5));

  struct Case {
    uint16_t command;
    const char* text;
  };
  for (const Case& c : {Case{kGenCPEvent, "Event command is not implemented."},
                        Case{kGenCPEventAck, "EventAck command is not implemented."},
                        Case{0x0123, "Packet cannot be delivered."}}) {
    try {
      Receive(AckBytes(c.command, 0, id, {}));
      ADD_FAILURE() << c.text;
    } catch (const gencp_error& e) {
      EXPECT_STREQ(c.text, e.what());
    }
    EXPECT_TRUE(Logged(c.text, 5));
    EXPECT_EQ(0u, RingSize());
  }
  EXPECT_TRUE(request->Calls().empty());
}

// The committed seeds of the receive fuzz target are the generated ones, and replayed as the
// target replays them, every packet passes the checksum check and reaches the dispatcher.
TEST_F(GenCPConnectionTest, ReceiveFuzzSeedsReachTheDispatcher) {
  struct Expected {
    std::vector<std::string> readCalls;
    std::vector<std::string> writeCalls;
    const char* record;  // a record of the dispatcher, or null
  };
  const std::map<std::string, Expected> expected = {
      {"readmemack", {{"ReadMemAck"}, {}, nullptr}},
      {"pendingack", {{"PendingAck 2000"}, {}, nullptr}},
      {"pending_then_writememack", {{}, {"PendingAck 500", "WriteMemAck"}, nullptr}},
      {"stray_then_event", {{}, {}, "Event command is not implemented."}},
      {"stray_then_writememack", {{}, {"WriteMemAck"}, nullptr}},
  };
  const std::string corpus = std::getenv("GENCP_SEED_CORPUS");
  const auto seeds = ReceiveSeeds();
  ASSERT_EQ(expected.size(), seeds.size());
  for (const auto& seed : seeds) {
    SCOPED_TRACE(seed.name);
    std::ifstream file(corpus + "/" + seed.name, std::ios::binary);
    const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    EXPECT_EQ(seed.bytes, committed);

    connection_ = GenCPConnection::Create(transmitter_);
    auto [read, readId] = WaitingRequest();
    auto [write, writeId] = WaitingRequest();
    ASSERT_EQ(kSeedReadId, readId);
    ASSERT_EQ(kSeedWriteId, writeId);
    capture_.Clear();
    ReplayInBursts(*connection_, committed.data(), committed.size());

    const Expected& want = expected.at(seed.name);
    EXPECT_EQ(want.readCalls, read->Calls());
    EXPECT_EQ(want.writeCalls, write->Calls());
    if (want.record) {
      EXPECT_TRUE(Logged(want.record, 5));
    }
    EXPECT_FALSE(Logged("Packet with invalid checksum dropped."));
  }
}

TEST_F(GenCPConnectionTest, ReceiveThreadReportsUndeliverablePacketsAndGoesOn) {
  Attach();
  auto [request, id] = WaitingRequest();
  camera_->Deliver(AckBytes(kGenCPEvent, 0, id, {}));
  EXPECT_TRUE(EventuallyLogged("Poll Thread Error: Event command is not implemented.", 5));
  camera_->Deliver(ReadAckBytes(id, {1}));
  EXPECT_TRUE(EventuallyLogged("ReadMemAck received", 2));
  EXPECT_EQ(std::vector<std::string>{"ReadMemAck"}, request->Calls());
}

TEST_F(GenCPConnectionTest, UnregisteringAndStoppingLeaveOtherRequestsAlone) {
  // The port is open with a camera, but the connection is not receiving (not an observer).
  camera_->OpenAndWaitForHeartbeat();
  auto registered = connection_->CreateReadRequest();
  connection_->StopReceiving();
  EXPECT_FALSE(registered.expired());
  // A request the connection does not know is left alone and logged nowhere.
  auto stranger = std::make_shared<RecordingRequest>();
  capture_.Clear();
  connection_->UnregisterRequest(stranger);
  EXPECT_TRUE(Messages().empty());
  EXPECT_NO_THROW(stranger->EvaluateAck());
}

TEST_F(GenCPConnectionTest, DestroyingLeavesTheObserversAndClosesTheTransmitter) {
  Attach();
  EXPECT_TRUE(EventuallyLogged("Transmitter is available on Port 0", 4));
  connection_.reset();
  EXPECT_EQ(1, camera_->CloseCount());
  // The heartbeat must not reach the destroyed connection any more.
  camera_->Open();
  camera_->SetPresent(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  camera_->Close();
}
