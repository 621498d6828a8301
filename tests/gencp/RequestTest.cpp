// GenCP requests against a scripted sender that plays the camera: chunking, retries, pending
// acknowledgements, the GenCP rule for each status of an answer (refused, busy, a failed try),
// camera errors and termination.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/GenCPException.h"
#include "GenCP/GenCPRequest.h"
#include "GenCPTestPackets.h"

using namespace vexa::genicam;
using namespace gencp_test;

namespace {

// Stamps ids as the connection does and lets a script answer each command at once, on the
// sending thread (the request already expects the answer then).
class ScriptedSender : public GenCPSender {
 public:
  using Script = std::function<void(GenCPRequest&, const SentCommand&)>;
  explicit ScriptedSender(Script script = nullptr) : script_(std::move(script)) {}

  void Send(GenCPRequest* request, const std::shared_ptr<GenCPPacket>& packet) override {
    if (!packet->IsResend()) packet->SetRequestId(++lastId_);
    // As the connection does: a packet that the request no longer expects does not leave.
    request->ExpectAcknowledgement(packet->GetRequestId());
    const uint8_t* bytes = packet->GetBuffer();
    sent.push_back(DecodeCommand(bytes, packet->GetSize()));
    if (script_) script_(*request, sent.back());
  }

  std::vector<SentCommand> sent;

 private:
  Script script_;
  uint16_t lastId_ = 0;
};

// Answers every ReadMem in full with bytes whose value is their address's low byte.
void AnswerReadsInFull(GenCPRequest& request, const SentCommand& command) {
  std::vector<uint8_t> data(command.readLength);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(command.address + i);
  request.OnReadMemAck(Received<GenCPReadAckPacket>(ReadAckBytes(command.id, data)));
}

void ExpectGenCPFailure(const std::function<void()>& body, uint32_t status,
                        const std::string& text) {
  try {
    body();
    ADD_FAILURE() << "no exception";
  } catch (const GenCPException& e) {
    EXPECT_EQ(status, e.GetStatus());
    EXPECT_EQ(text, e.what());
  }
}

}  // namespace

TEST(GenCPExceptions, CarryStatusAndTextThroughEveryCatch) {
  try {
    throw gencp_timeout("late");
  } catch (const std::exception& e) {
    EXPECT_STREQ("late", e.what());
  }
  try {
    try {
      throw gencp_timeout("late");
    } catch (const GenCPException& e) {
      throw GenCPException(e);
    }
  } catch (const GenCPException& e) {
    EXPECT_EQ(32779u, e.GetStatus());
    EXPECT_EQ("late", e.GetMessage());
  }
  EXPECT_EQ(0x8FFFu, gencp_error("x").GetStatus());
}

TEST(GenCPReadRequest, ChunksOf496AndCopiesTheData) {
  ScriptedSender sender(AnswerReadsInFull);
  auto request = GenCPReadRequest::Create(&sender);
  std::vector<uint8_t> buffer(1000);
  request->Read(0x1000, buffer.size(), buffer.data());
  ASSERT_EQ(3u, sender.sent.size());
  const uint16_t lengths[] = {496, 496, 8};
  const uint64_t addresses[] = {0x1000, 0x1000 + 496, 0x1000 + 992};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kGenCPReadMem, sender.sent[i].command);
    EXPECT_EQ(kGenCPFlagAckRequest, sender.sent[i].flags);
    EXPECT_EQ(lengths[i], sender.sent[i].readLength);
    EXPECT_EQ(addresses[i], sender.sent[i].address);
    EXPECT_EQ(i + 1, sender.sent[i].id);
  }
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(i), buffer[i]);
}

TEST(GenCPReadRequest, ShortAnswersContinueWhereTheDataEnded) {
  ScriptedSender sender([](GenCPRequest& request, const SentCommand& command) {
    std::vector<uint8_t> data(std::min<uint16_t>(command.readLength, 100), 0xAB);
    request.OnReadMemAck(Received<GenCPReadAckPacket>(ReadAckBytes(command.id, data)));
  });
  auto request = GenCPReadRequest::Create(&sender);
  std::vector<uint8_t> buffer(250);
  request->Read(0x40, buffer.size(), buffer.data());
  ASSERT_EQ(3u, sender.sent.size());
  EXPECT_EQ(0x40u + 100, sender.sent[1].address);
  EXPECT_EQ(150, sender.sent[1].readLength);
  EXPECT_EQ(50, sender.sent[2].readLength);
}

TEST(GenCPReadRequest, ZeroBytesSendNothing) {
  ScriptedSender sender;
  GenCPReadRequest::Create(&sender)->Read(0, 0, nullptr);
  GenCPWriteRequest::Create(&sender)->Write(0, nullptr, 0);
  EXPECT_TRUE(sender.sent.empty());
}

TEST(GenCPReadRequest, OversizedAnswerIsCutToTheDestination) {
  // The camera answers 8 bytes asked for with 16: only 8 land in the 8-byte buffer.
  ScriptedSender sender([](GenCPRequest& request, const SentCommand& command) {
    request.OnReadMemAck(
        Received<GenCPReadAckPacket>(ReadAckBytes(command.id, std::vector<uint8_t>(16, 0x5A))));
  });
  std::vector<uint8_t> storage(16, 0);
  GenCPReadRequest::Create(&sender)->Read(0, 8, storage.data());
  EXPECT_EQ(std::vector<uint8_t>(8, 0x5A),
            std::vector<uint8_t>(storage.begin(), storage.begin() + 8));
  EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(storage.begin() + 8, storage.end()));
}

TEST(GenCPReadRequest, RefusedChunkEndsTheRead) {
  struct Case {
    uint16_t status;
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  const Case cases[] = {{0x8006, {}, 0x8006}, {0, {}, 0x8FFF}};
  for (const Case& c : cases) {
    ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
      request.OnReadMemAck(
          Received<GenCPReadAckPacket>(ReadAckBytes(command.id, c.data, c.status)));
    });
    std::vector<uint8_t> buffer(4);
    ExpectGenCPFailure([&] { GenCPReadRequest::Create(&sender)->Read(0, 4, buffer.data()); },
                       c.expected, "Camera reports an error.");
    EXPECT_EQ(1u, sender.sent.size());
  }
}

TEST(GenCPReadRequest, UnansweredPacketIsTriedThreeTimesThenTimesOut) {
  ScriptedSender sender;
  std::vector<uint8_t> buffer(4);
  const auto start = std::chrono::steady_clock::now();
  ExpectGenCPFailure([&] { GenCPReadRequest::Create(&sender)->Read(0x1D8, 4, buffer.data()); },
                     0x800B, "No acknowledgement received for a read request.");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
  ASSERT_EQ(3u, sender.sent.size());
  EXPECT_EQ(0x4000, sender.sent[0].flags);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(0xC000, sender.sent[i].flags);
    EXPECT_EQ(sender.sent[0].id, sender.sent[i].id);
  }
}

TEST(GenCPRequest, ZeroTriesThrowWithoutSending) {
  ScriptedSender sender;
  auto request = GenCPReadRequest::Create(&sender);
  ExpectGenCPFailure([&] { request->SendPacket(GenCPReadPacket::Create(), 0); }, 0x800B,
                     "No acknowledgement received for a read request.");
  EXPECT_TRUE(sender.sent.empty());
}

TEST(GenCPRequest, PendingAckOfZeroEndsTheTryAndTheNextTryIsSent) {
  int answers = 0;
  ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
    if (answers++ == 0) {
      request.OnPendingAck(Received<GenCPPendingAckPacket>(PendingAckBytes(command.id, 0)));
    } else {
      AnswerReadsInFull(request, command);
    }
  });
  std::vector<uint8_t> buffer(4);
  GenCPReadRequest::Create(&sender)->Read(0, 4, buffer.data());
  ASSERT_EQ(2u, sender.sent.size());
  EXPECT_TRUE(sender.sent[1].flags & kGenCPFlagResend);
}

TEST(GenCPRequest, PendingAckStretchesTheTryUntilTheLateAnswer) {
  // The camera asks for 1500 ms and answers after 1000 ms, beyond the 800 ms wait: no resend.
  std::thread camera;
  ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
    request.OnPendingAck(Received<GenCPPendingAckPacket>(PendingAckBytes(command.id, 1500)));
    camera = std::thread([&request, command] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      AnswerReadsInFull(request, command);
    });
  });
  std::vector<uint8_t> buffer(4);
  GenCPReadRequest::Create(&sender)->Read(0, 4, buffer.data());
  camera.join();
  EXPECT_EQ(1u, sender.sent.size());
}

TEST(GenCPRequest, OutOfOrderAnswerStretchesTheWait) {
  // The request waits another 800 ms for the right answer rather than end the try.
  std::thread camera;
  ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
    request.OnReadMemAck(Received<GenCPReadAckPacket>(ReadAckBytes(command.id + 7, {1, 2})));
    camera = std::thread([&request, command] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      AnswerReadsInFull(request, command);
    });
  });
  std::vector<uint8_t> buffer(2);
  GenCPReadRequest::Create(&sender)->Read(0x10, 2, buffer.data());
  camera.join();
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x11}), buffer);
  EXPECT_EQ(1u, sender.sent.size());
}

// The camera's first answer to a read or a write carries a status (in its acknowledge, with bytes
// that are no data, or, for busy, as the command echoed back); the camera answers in full
// afterwards. A refusal is final and leaves the destination alone; busy has the command sent
// again as a new command (a new id, no resend flag); any other status is a failed try, sent
// again as a resend.
TEST(GenCPRule, EachStatusOfAnAnswerAsTheRuleSays) {
  enum Outcome { kRefused, kNewCommand, kResend };
  struct Case {
    uint16_t status;
    bool echo;  // the busy answer as the command echoed back
    Outcome outcome;
  };
  const Case cases[] = {
      {0x8001, false, kRefused},    {0x8002, false, kRefused},   {0x8003, false, kRefused},
      {0x8004, false, kRefused},    {0x8005, false, kRefused},   {0x8006, false, kRefused},
      {0x8007, false, kNewCommand}, {0x8007, true, kNewCommand}, {0x800B, false, kResend},
      {0x800E, false, kResend},     {0x800F, false, kResend},    {0x8FFF, false, kResend},
      {0x8010, false, kResend},
  };
  for (const bool write : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.status) + (c.echo ? " echoed" : "") +
                   (write ? " on a write" : " on a read"));
      ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
        const uint16_t echo = write ? kGenCPWriteMem : kGenCPReadMem;
        if (sender.sent.size() > 1) {
          if (write) {
            request.OnWriteMemAck(Received<GenCPWriteAckPacket>(WriteAckBytes(command.id, 4)));
          } else {
            AnswerReadsInFull(request, command);
          }
        } else if (c.echo && write) {
          request.OnWriteMem(Received<GenCPWritePacket>(AckBytes(echo, 0x8007, command.id, {})));
        } else if (c.echo) {
          request.OnReadMem(Received<GenCPReadPacket>(AckBytes(echo, 0x8007, command.id, {})));
        } else if (write) {
          request.OnWriteMemAck(
              Received<GenCPWriteAckPacket>(WriteAckBytes(command.id, 0, c.status)));
        } else {
          request.OnReadMemAck(Received<GenCPReadAckPacket>(
              ReadAckBytes(command.id, {0xEE, 0xEE, 0xEE, 0xEE}, c.status)));
        }
      });
      std::vector<uint8_t> buffer = {1, 2, 3, 4};
      const auto access = [&] {
        if (write) {
          GenCPWriteRequest::Create(&sender)->Write(0x40, buffer.data(), buffer.size());
        } else {
          GenCPReadRequest::Create(&sender)->Read(0x40, buffer.size(), buffer.data());
        }
      };
      if (c.outcome == kRefused) {
        ExpectGenCPFailure(access, c.status, "Camera reports an error.");
        EXPECT_EQ(1u, sender.sent.size());
        EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), buffer);
        continue;
      }
      access();
      ASSERT_EQ(2u, sender.sent.size());
      if (!write) {
        EXPECT_EQ((std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43}), buffer);
      }
      if (c.outcome == kNewCommand) {
        EXPECT_EQ(kGenCPFlagAckRequest, sender.sent[1].flags);
        EXPECT_EQ(sender.sent[0].id + 1, sender.sent[1].id);
      } else {
        EXPECT_EQ(kGenCPFlagAckRequest | kGenCPFlagResend, sender.sent[1].flags);
        EXPECT_EQ(sender.sent[0].id, sender.sent[1].id);
      }
    }
  }
}

// A camera that stays busy is asked again and again, with growing pauses, until the busy budget
// is spent; then the busy status is the answer.
TEST(GenCPRule, AnEndlesslyBusyCameraAnswersBusyAfterItsBudget) {
  ScriptedSender sender([](GenCPRequest& request, const SentCommand& command) {
    request.OnReadMemAck(Received<GenCPReadAckPacket>(ReadAckBytes(command.id, {}, 0x8007)));
  });
  std::vector<uint8_t> buffer(4);
  const auto start = std::chrono::steady_clock::now();
  ExpectGenCPFailure([&] { GenCPReadRequest::Create(&sender)->Read(0, 4, buffer.data()); }, 0x8007,
                     "Camera stays busy.");
  const auto spent = std::chrono::steady_clock::now() - start;
  // The budget is counted in whole milliseconds from the first busy answer.
  EXPECT_GE(spent, std::chrono::milliseconds(gencp::AnswerWaits::kBusyBudgetMs - 10));
  EXPECT_LT(spent, std::chrono::seconds(30));
  // Pauses of 10, 20, 40, 80, 160 and then 200 ms fill the two seconds with about a dozen.
  EXPECT_GT(sender.sent.size(), 5u);
  EXPECT_LT(sender.sent.size(), 40u);
  for (const SentCommand& command : sender.sent) EXPECT_EQ(kGenCPFlagAckRequest, command.flags);
}

// Pending acknowledgements are waited for as long as they ask, but within one budget for the
// command in all.
TEST(GenCPRule, PendingWaitsAreCutToTheirBudget) {
  gencp::AnswerWaits waits;
  uint32_t waitMs = 0;
  ASSERT_TRUE(waits.PendingWait(50, &waitMs));
  EXPECT_EQ(50u, waitMs);
  ASSERT_TRUE(waits.PendingWait(65535, &waitMs));
  EXPECT_LE(waitMs, gencp::AnswerWaits::kPendingBudgetMs);
  EXPECT_GT(waitMs, gencp::AnswerWaits::kPendingBudgetMs / 2);
}

TEST(GenCPRequest, TerminationEndsAWaitingReadAtOnce) {
  ScriptedSender sender;
  auto request = GenCPReadRequest::Create(&sender);
  std::thread terminator([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    request->Terminate();
  });
  std::vector<uint8_t> buffer(4);
  ExpectGenCPFailure([&] { request->Read(0, 4, buffer.data()); }, 0x8FFF,
                     "Request was terminated!");
  terminator.join();
  EXPECT_EQ(1u, sender.sent.size());
  // A terminated request stays terminated: a late answer does not revive it.
  request->AckReceived();
  EXPECT_THROW(request->EvaluateAck(), gencp_error);
}

// A termination ends the request where it stands, and nothing more is sent for it: in the pause
// after a busy answer (the request does not even try to send again), or after an answer that has
// the command sent again. An answer that had arrived before it stays the request's: a write
// whose only chunk was so answered is done, and a longer one sends no further chunk.
TEST(GenCPRequest, TerminationEndsTheRequestAndKeepsAnAnswerThatHadArrived) {
  // Counts the sends tried (whether the packet left or not) and those that left.
  struct CountingSender : ScriptedSender {
    using ScriptedSender::ScriptedSender;
    void Send(GenCPRequest* request, const std::shared_ptr<GenCPPacket>& packet) override {
      ++tried;
      ScriptedSender::Send(request, packet);
    }
    std::atomic<int> tried{0};
  };
  std::atomic<bool> terminated{false};
  std::atomic<int> triedAtTermination{0};
  CountingSender busy([&](GenCPRequest& request, const SentCommand& command) {
    request.OnReadMem(Received<GenCPReadPacket>(AckBytes(kGenCPReadMem, 0x8007, command.id, {})));
  });
  auto read = GenCPReadRequest::Create(&busy);
  std::thread terminator([&] {
    // Five busy answers: the request then pauses 160 ms before its next send.
    while (busy.tried < 5) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    triedAtTermination = busy.tried.load();
    read->Terminate();
    terminated = true;
  });
  std::vector<uint8_t> buffer(4);
  ExpectGenCPFailure([&] { read->Read(0, 4, buffer.data()); }, 0x8FFF, "Request was terminated!");
  terminator.join();
  EXPECT_EQ(triedAtTermination, busy.tried);

  CountingSender failedTry([](GenCPRequest& request, const SentCommand& command) {
    request.OnReadMemAck(Received<GenCPReadAckPacket>(ReadAckBytes(command.id, {}, 0x800B)));
    request.Terminate();
  });
  ExpectGenCPFailure([&] { GenCPReadRequest::Create(&failedTry)->Read(0, 4, buffer.data()); },
                     0x8FFF, "Request was terminated!");
  EXPECT_EQ(1u, failedTry.sent.size());

  for (const size_t length : {size_t{4}, size_t{600}}) {
    SCOPED_TRACE(length);
    ScriptedSender answeredThenTerminated([](GenCPRequest& request, const SentCommand& command) {
      request.OnWriteMemAck(Received<GenCPWriteAckPacket>(
          WriteAckBytes(command.id, static_cast<uint16_t>(command.data.size()))));
      request.Terminate();
    });
    auto write = GenCPWriteRequest::Create(&answeredThenTerminated);
    std::vector<uint8_t> data(length);
    if (length <= 488) {
      write->Write(0, data.data(), length);
    } else {
      ExpectGenCPFailure([&] { write->Write(0, data.data(), length); }, 0x8FFF,
                         "Request was terminated!");
    }
    EXPECT_EQ(1u, answeredThenTerminated.sent.size());
  }
}

// Only the bytes the camera reports written count: the rest goes out again, and a camera that
// writes nothing three times in a row fails the write with a code. An acknowledgement without a
// length-written field counts the whole chunk.
TEST(GenCPWriteRequest, OnlyTheBytesTheCameraWroteCount) {
  constexpr int kNoField = -1;
  struct Case {
    std::vector<int> written;  // what each acknowledgement reports
    std::vector<uint64_t> addresses;
    std::vector<size_t> sizes;
    bool fails;
  };
  const Case cases[] = {
      {{kNoField}, {0x40}, {4}, false},
      {{2, 2}, {0x40, 0x42}, {4, 2}, false},
      {{0, 4}, {0x40, 0x40}, {4, 4}, false},
      {{0, 0, 0}, {0x40, 0x40, 0x40}, {4, 4, 4}, true},
      {{0, 1, 0, 0, 0}, {0x40, 0x40, 0x41, 0x41, 0x41}, {4, 4, 3, 3, 3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.written));
    size_t answers = 0;
    ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
      const int written = c.written.at(answers++);
      request.OnWriteMemAck(Received<GenCPWriteAckPacket>(
          written == kNoField ? AckBytes(kGenCPWriteMemAck, 0, command.id, {})
                              : WriteAckBytes(command.id, static_cast<uint16_t>(written))));
    });
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    const auto write = [&] { GenCPWriteRequest::Create(&sender)->Write(0x40, data.data(), 4); };
    if (c.fails) {
      ExpectGenCPFailure(write, 0x8FFF, "Camera wrote none of the bytes.");
    } else {
      write();
    }
    ASSERT_EQ(c.addresses.size(), sender.sent.size());
    for (size_t i = 0; i < sender.sent.size(); ++i) {
      EXPECT_EQ(c.addresses[i], sender.sent[i].address);
      EXPECT_EQ(c.sizes[i], sender.sent[i].data.size());
    }
  }
}

TEST(GenCPWriteRequest, ChunksOf488AndFollowsTheLengthWritten) {
  struct Case {
    uint16_t written;  // what each acknowledgement reports (0: length field 0)
    std::vector<uint16_t> chunks;
    std::vector<uint64_t> offsets;
  };
  const Case cases[] = {
      {0, {488, 488, 24}, {0, 488, 976}},
      {100, {488, 488, 488}, {0, 100, 200}},
  };
  for (const Case& c : cases) {
    ScriptedSender sender([&](GenCPRequest& request, const SentCommand& command) {
      const auto bytes = c.written == 0 ? AckBytes(kGenCPWriteMemAck, 0, command.id, {})
                                        : WriteAckBytes(command.id, c.written);
      request.OnWriteMemAck(Received<GenCPWriteAckPacket>(bytes));
    });
    std::vector<uint8_t> data(c.written == 0 ? 1000 : 1100);
    std::iota(data.begin(), data.end(), 0);
    auto request = GenCPWriteRequest::Create(&sender);
    request->Write(0x2000, data.data(), static_cast<uint16_t>(data.size()));
    ASSERT_LE(c.chunks.size(), sender.sent.size());
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(kGenCPWriteMem, sender.sent[i].command);
      EXPECT_EQ(c.chunks[i], sender.sent[i].data.size());
      EXPECT_EQ(0x2000 + c.offsets[i], sender.sent[i].address);
      EXPECT_EQ(data[c.offsets[i]], sender.sent[i].data[0]);
    }
    if (c.written == 0) {
      EXPECT_EQ(3u, sender.sent.size());
    }
  }
}

TEST(GenCPWriteRequest, CameraErrorStopsTheWrite) {
  ScriptedSender sender([](GenCPRequest& request, const SentCommand& command) {
    request.OnWriteMemAck(Received<GenCPWriteAckPacket>(WriteAckBytes(command.id, 0, 0x8006)));
  });
  std::vector<uint8_t> data(1000);
  ExpectGenCPFailure([&] { GenCPWriteRequest::Create(&sender)->Write(0, data.data(), 1000); },
                     0x8006, "Camera reports an error.");
  EXPECT_EQ(1u, sender.sent.size());
}
