#include "GenCP/GenCPRequest.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "GenCP/GenCPException.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logger.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

using tools::logging::kLevelDetail;
using tools::logging::kLevelError;
using tools::logging::kLevelTrace;
using tools::logging::kLevelWarning;
using tools::logging::Logger;
using tools::logging::Logging;
using tools::logging::LogThreadRecord;

namespace {

constexpr char kNoAcknowledgement[] = "No acknowledgement received for a read request.";
constexpr char kNoFinalAcknowledgement[] = "No final acknowledgement within the pending time.";
constexpr char kCameraReportsError[] = "Camera reports an error.";
constexpr char kCameraStaysBusy[] = "Camera stays busy.";
constexpr char kCameraWroteNothing[] = "Camera wrote none of the bytes.";
constexpr char kTerminated[] = "Request was terminated!";
constexpr uint16_t kReadChunk = kGenCPMaxPayload;
constexpr uint16_t kWriteChunk = GenCPWritePacket::kMaxDataLength;
// A WriteMemAck's payload: a reserved field and the length written, two bytes each.
constexpr uint16_t kWriteAckPayload = 4;

// A command packet coming back from the camera with the resend bit and error 7 set (and none
// of the bits 0x6000) is its "busy" answer.
bool IsBusyAnswer(uint16_t status) {
  return (status & 0x8000) == 0x8000 && (status & 0x6000) == 0 && (status & 0x0FFF) == 7;
}

}  // namespace

GenCPRequest::GenCPRequest(GenCPSender* sender) : sender_(sender) {}

void GenCPRequest::Trace(const char* sourceFile, int sourceLine, const char* message) {
  Logger* logger = Logging::GetLogger("vexa.genicam.CameraLinkController.Request");
  if (logger->IsEnabled(kLevelTrace)) {
    logger->Log(kLevelTrace, tools::logging::LocatedRecord(sourceFile, sourceLine, message).c_str(),
                0, 0);
  }
}

void GenCPRequest::ChangeState(RequestState state, uint16_t pendingTime) {
  MutexGuard guard(mutex_);
  if (terminated_) return;
  state_ = state;
  pendingTime_ = pendingTime;
  wakeup_.NotifyOne();
}

void GenCPRequest::Terminate() {
  Trace(__FILE__, __LINE__, "terminate request");
  MutexGuard guard(mutex_);
  terminated_ = true;
  // An answer that has arrived stays: only a wait that is still under way ends.
  if (state_ != Acknowledged) state_ = Terminated;
  wakeup_.NotifyOne();
}

void GenCPRequest::ThrowIfTerminated() {
  if (terminated_) throw gencp_error(kTerminated);
}

void GenCPRequest::PauseUnlessTerminated(uint32_t ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MutexGuard guard(mutex_);
  while (!terminated_) {
    if (wakeup_.WaitUntil(mutex_, deadline) == std::cv_status::timeout) break;
  }
  ThrowIfTerminated();
}

void GenCPRequest::AckReceived() {
  Trace(__FILE__, __LINE__, "ack received");
  ChangeState(Acknowledged, 0);
}

void GenCPRequest::PendingAckReceived(uint16_t ms) {
  Trace(__FILE__, __LINE__, "pending ack received");
  ChangeState(Pending, ms);
}

void GenCPRequest::ExpectAcknowledgement(uint16_t requestId) {
  MutexGuard guard(mutex_);
  ThrowIfTerminated();
  lastRequestId_ = requestId;
  answerStatus_ = 0;
  state_ = Waiting;
}

void GenCPRequest::OnCommandEcho(const GenCPPacket& packet) {
  {
    MutexGuard guard(mutex_);
    if (!IsBusyAnswer(packet.GetStatus()) || !AwaitsLocked(packet.GetRequestId())) return;
    answerStatus_ = gencp::kStatusBusy;
  }
  AckReceived();
}

void GenCPRequest::OnReadMem(const std::shared_ptr<GenCPReadPacket>& packet) {
  OnCommandEcho(*packet);
}
void GenCPRequest::OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>&) {}
void GenCPRequest::OnWriteMem(const std::shared_ptr<GenCPWritePacket>& packet) {
  OnCommandEcho(*packet);
}
void GenCPRequest::OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>&) {}
void GenCPRequest::OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>&) {}

uint16_t GenCPRequest::AnswerStatus() {
  MutexGuard guard(mutex_);
  return answerStatus_;
}

void GenCPRequest::SendPacket(const std::shared_ptr<GenCPPacket>& packet, uint16_t tries) {
  waits_ = gencp::AnswerWaits();
  uint16_t failed = 0;
  bool resend = false;
  // The command and its answers are one exchange of the port, its tries and waits included.
  SenderExchange exchange(*sender_);
  while (failed < tries) {
    // A try after one without an answer repeats the command; one after a busy answer is new.
    const uint16_t flags = packet->GetFlags();
    packet->SetFlags(
        static_cast<uint16_t>(resend ? flags | kGenCPFlagResend : flags & ~kGenCPFlagResend));
    sender_->Send(this, packet);
    Logger* logger = Logging::GetLogger("vexa.genicam.CameraLinkController.Request");
    if (logger->IsEnabled(kLevelTrace)) {
      const std::string message =
          "sending packet; waiting for ack; try count " + std::to_string(failed);
      logger->Log(kLevelTrace, tools::logging::LocatedRecord(__FILE__, __LINE__, message).c_str(),
                  0, 0);
    }
    WaitForAck(-1);
    if (!EvaluateAck()) {
      ++failed;
      resend = true;
      continue;
    }
    const uint16_t status = AnswerStatus();
    switch (gencp::KindOfStatus(status)) {
      case gencp::StatusKind::kDone:
      case gencp::StatusKind::kRefused:
        return;
      case gencp::StatusKind::kBusy: {
        uint32_t pauseMs = 0;
        if (!waits_.NextBusyPause(&pauseMs)) throw GenCPException(kCameraStaysBusy, status);
        // A termination during the pause ends the request there: nothing more is sent. The
        // camera has nothing of the command under way meanwhile: the port is another's.
        exchange.GiveBack();
        PauseUnlessTerminated(pauseMs);
        exchange.TakeAgain();
        resend = false;
        break;
      }
      case gencp::StatusKind::kFailedTry:
        ++failed;
        resend = true;
        break;
    }
  }
  throw gencp_timeout(kNoAcknowledgement);
}

void GenCPRequest::WaitForAck(int32_t ms) {
  Trace(__FILE__, __LINE__, "waiting for ack ");
  const uint32_t waitMs = ms >= 0 ? static_cast<uint32_t>(ms) : ackTimeoutMs_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  MutexGuard guard(mutex_);
  while (state_ == Waiting) {
    if (wakeup_.WaitUntil(mutex_, deadline) == std::cv_status::timeout) return;
  }
}

bool GenCPRequest::EvaluateAck() {
  for (;;) {
    uint16_t pendingTime = 0;
    {
      MutexGuard guard(mutex_);
      switch (state_) {
        case Acknowledged:
          return true;
        case Terminated:
          throw gencp_error(kTerminated);
        case Pending:
          pendingTime = pendingTime_;
          pendingTime_ = 0;
          state_ = Waiting;
          break;
        default:
          return false;
      }
    }
    uint32_t waitMs = 0;
    if (!waits_.PendingWait(pendingTime, &waitMs)) throw gencp_timeout(kNoFinalAcknowledgement);
    WaitForAck(static_cast<int32_t>(waitMs));
  }
}

std::shared_ptr<GenCPReadRequest> GenCPReadRequest::Create(GenCPSender* sender) {
  try {
    return std::make_shared<GenCPReadRequest>(sender);
  } catch (...) {
    return nullptr;
  }
}

GenCPReadRequest::GenCPReadRequest(GenCPSender* sender)
    : GenCPRequest(sender),
      logger_(Logging::GetLogger("vexa.genicam.CameraLinkController.ReadRequest")) {}

GenCPReadRequest::~GenCPReadRequest() {
  GenCPRequest::Terminate();
}

void GenCPReadRequest::Read(uint64_t address, uint64_t length, void* destination) {
  {
    MutexGuard guard(mutex_);
    destination_ = static_cast<uint8_t*>(destination);
    length_ = length;
  }
  for (;;) {
    uint64_t received = 0;
    {
      MutexGuard guard(mutex_);
      received = receivedCount_;
    }
    if (received >= length) return;
    auto packet = GenCPReadPacket::Create();
    const auto chunk = static_cast<uint16_t>(std::min<uint64_t>(length - received, kReadChunk));
    packet->SetReadLength(chunk);
    packet->SetAddress(address + received);
    if (logger_->IsEnabled(kLevelDetail)) {
      std::ostringstream message;
      message << "Sending read request for " << chunk << " bytes beginning with "
              << address + received << ".";
      LogThreadRecord(logger_, kLevelDetail, message.str());
    }
    packet->SetFlags(kGenCPFlagAckRequest);
    SendPacket(packet, kTries);
    uint16_t refusal = 0;
    {
      MutexGuard guard(mutex_);
      refusal = answerStatus_ != 0 ? answerStatus_ : empty_ ? kGenCPGenericError : 0;
    }
    if (refusal != 0) throw GenCPException(kCameraReportsError, refusal);
  }
}

void GenCPReadRequest::OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>& packet) {
  uint64_t total = 0;
  size_t count = 0;
  bool awaited = false;
  {
    MutexGuard guard(mutex_);
    // Only the acknowledgement of the packet in flight is stored; a late or repeated one would
    // land at the next chunk's offset. Once terminated the caller may have left Read and
    // released the destination.
    awaited = AwaitsLocked(packet->GetRequestId());
    if (awaited) {
      answerStatus_ = packet->GetStatus();
      // Data only with success; never more than the packet holds nor than the destination
      // still has room for.
      if (answerStatus_ == 0) {
        count = std::min<size_t>({packet->GetLength(), packet->GetDataSize(),
                                  static_cast<size_t>(length_ - receivedCount_)});
      }
      if (count != 0) std::memcpy(destination_ + receivedCount_, packet->GetData(), count);
      receivedCount_ += count;
      total = receivedCount_;
      // A success without data for a chunk still wanted ends the read instead of asking for the
      // same chunk forever.
      empty_ = answerStatus_ == 0 && count == 0 && receivedCount_ < length_;
    }
  }
  if (!awaited) {
    LogThreadRecord(logger_, kLevelWarning, "Packet out of order received.");
    return;
  }
  if (logger_->IsEnabled(kLevelDetail)) {
    std::ostringstream message;
    message << "Received " << count << " bytes "
            << " in total " << total << " this " << static_cast<const void*>(this);
    LogThreadRecord(logger_, kLevelDetail, message.str());
  }
  AckReceived();
}

void GenCPReadRequest::OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet) {
  const uint16_t ms = packet->GetTimeout();
  if (logger_->IsEnabled(kLevelError)) {
    LogThreadRecord(logger_, kLevelError, "Pending Ack: waiting for " + std::to_string(ms));
  }
  PendingAckReceived(ms);
}

std::shared_ptr<GenCPWriteRequest> GenCPWriteRequest::Create(GenCPSender* sender) {
  try {
    return std::make_shared<GenCPWriteRequest>(sender);
  } catch (...) {
    return nullptr;
  }
}

GenCPWriteRequest::GenCPWriteRequest(GenCPSender* sender)
    : GenCPRequest(sender),
      logger_(Logging::GetLogger("vexa.genicam.CameraLinkController.WriteRequest")) {}

void GenCPWriteRequest::Write(uint64_t address, const void* data, uint64_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t done = 0;
  uint16_t nothingWritten = 0;  // acknowledgements in a row that wrote nothing
  while (done < length) {
    const auto chunk = static_cast<uint16_t>(std::min<uint64_t>(length - done, kWriteChunk));
    auto packet = GenCPWritePacket::Create(chunk);
    packet->SetAddress(address + done);
    std::memcpy(packet->GetData(), bytes + done, chunk);
    packet->SetFlags(kGenCPFlagAckRequest);
    if (logger_->IsEnabled(kLevelTrace)) {
      std::ostringstream message;
      message << "Sending write request for " << chunk << " bytes beginning with " << address + done
              << ".";
      logger_->Log(kLevelTrace,
                   tools::logging::LocatedRecord(__FILE__, __LINE__, message.str()).c_str(), 0, 0);
    }
    SendPacket(packet, kTries);
    uint16_t status = 0;
    std::optional<uint16_t> written;
    {
      MutexGuard guard(mutex_);
      status = answerStatus_;
      written = lengthWritten_;
    }
    if (status != 0) throw GenCPException(kCameraReportsError, status);
    // Only what the camera says it wrote counts (a camera reporting more than the chunk still
    // advances by the chunk only); the rest goes out again.
    const uint16_t advanced = written ? std::min(*written, chunk) : chunk;
    nothingWritten = advanced == 0 ? nothingWritten + 1 : 0;
    if (nothingWritten >= kTries) throw GenCPException(kCameraWroteNothing, kGenCPGenericError);
    done += advanced;
  }
}

void GenCPWriteRequest::OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>& packet) {
  // Only the chunk whose id the acknowledgement carries completes.
  bool awaited = false;
  {
    MutexGuard guard(mutex_);
    awaited = AwaitsLocked(packet->GetRequestId());
    if (awaited) {
      // The length-written field lies in the payload; an acknowledgement without one (length 0)
      // counts the whole chunk.
      lengthWritten_.reset();
      if (packet->GetLength() >= kWriteAckPayload) lengthWritten_ = packet->GetLengthWritten();
      answerStatus_ = packet->GetStatus();
    }
  }
  if (!awaited) {
    LogThreadRecord(logger_, kLevelWarning, "Packet out of order received.");
    return;
  }
  AckReceived();
}

void GenCPWriteRequest::OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet) {
  const uint16_t ms = packet->GetTimeout();
  if (logger_->IsEnabled(kLevelError)) {
    LogThreadRecord(logger_, kLevelError, "Pending Ack: waiting for " + std::to_string(ms));
  }
  PendingAckReceived(ms);
}

}  // namespace vexa::genicam
