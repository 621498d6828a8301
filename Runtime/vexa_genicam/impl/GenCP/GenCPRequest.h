// One read or write of camera memory over GenCP: cut into chunks that fit one packet, each sent
// through the sender and acknowledged by the camera before the next one goes. Each packet is
// tried three times with an 800 ms wait for its acknowledgement; what the camera's answers mean
// (a refusal, busy, a pending acknowledgement) follows the GenCP rule of GenCPAnswerRule.h. The
// caller's thread sends and waits; the connection's receive thread calls the handlers with the
// camera's answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "GenCP/GenCPAnswerRule.h"
#include "GenCP/GenCPPacket.h"
#include "GenCP/GenCPSender.h"
#include "Locks.h"

namespace vexa::tools::logging {
class Logger;
}

namespace vexa::genicam {

enum RequestState : uint32_t {
  Waiting = 0,       // a wait for an acknowledgement runs
  Acknowledged = 1,  // the awaited acknowledgement has arrived
  Pending = 2,       // the camera asked for more time (the pending time)
  Terminated = 3,    // the request was terminated while it waited; final
};

class GenCPRequest : public std::enable_shared_from_this<GenCPRequest> {
 public:
  // The wait for one acknowledgement.
  static constexpr uint32_t kAckTimeoutMs = 800;
  // Tries of each command packet.
  static constexpr uint16_t kTries = 3;

  explicit GenCPRequest(GenCPSender* sender);
  virtual ~GenCPRequest() = default;

  GenCPRequest(const GenCPRequest&) = delete;
  GenCPRequest& operator=(const GenCPRequest&) = delete;

  // Ends the request at once: a caller that waits for an answer or pauses after a busy answer
  // wakes and fails with "Request was terminated!", and no further command is sent for it. An
  // answer that had arrived before stays the request's: its caller takes it as if no
  // termination had come (the command of a last chunk so answered is done). Later answers are
  // not taken.
  virtual void Terminate();

  // Handlers of received packets, called on the receive thread. The base takes a command that
  // comes back with the busy status (the camera's "busy" answer to the command it waits for) and
  // ignores the rest.
  virtual void OnReadMem(const std::shared_ptr<GenCPReadPacket>& packet);
  virtual void OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>& packet);
  virtual void OnWriteMem(const std::shared_ptr<GenCPWritePacket>& packet);
  virtual void OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>& packet);
  virtual void OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet);

  // Called by the sender before the packet with requestId leaves: the request now waits for
  // the acknowledgement of that id. Throws gencp_error "Request was terminated!" when the
  // request is terminated: the packet must not leave then.
  void ExpectAcknowledgement(uint16_t requestId);

  // Sends packet until the camera answers it finally (done, or refused: AnswerStatus tells), in
  // up to tries tries without an answer (the repeats with the resend flag). A busy answer has the
  // packet sent again as a new command after a pause, without using a try. Throws gencp_timeout
  // when no try is answered or the pending acknowledgements outlast their budget,
  // GenCPException "Camera stays busy." with the busy status past the busy budget, gencp_error
  // when the request is terminated (before a send, while it waits or pauses), and passes the
  // sender's exceptions on. Holds the sender's exchange throughout (SenderExchange), but for the
  // pauses after busy answers.
  void SendPacket(const std::shared_ptr<GenCPPacket>& packet, uint16_t tries);
  // Waits up to ms milliseconds (the acknowledgement time-out for a negative value) for the
  // state to leave Waiting.
  void WaitForAck(int32_t ms);
  // True when answered, false when the try failed; waits out pending acknowledgements (within
  // their budget) and throws gencp_error when terminated.
  bool EvaluateAck();

  // State changes made by the handlers.
  void AckReceived();
  void PendingAckReceived(uint16_t ms);

 protected:
  // Whether an acknowledgement with id is the one the request waits for now (a wait runs, or
  // was stretched by a pending acknowledgement, for that id). A late or repeated acknowledgement
  // of an earlier packet is not.
  bool AwaitsLocked(uint16_t id) const REQUIRES(mutex_) {
    return id == lastRequestId_ && (state_ == Waiting || state_ == Pending);
  }
  // Logs a level-1 record in the key=value form on the request logger.
  static void Trace(const char* sourceFile, int sourceLine, const char* message);

  // The request lock: the state and the data that the handlers hand to the caller.
  Mutex mutex_;
  // The GenCP status of the awaited answer (set by the handlers before AckReceived).
  uint16_t answerStatus_ GUARDED_BY(mutex_) = 0;

 private:
  // Sets the state unless the request is terminated, and wakes the waiter.
  void ChangeState(RequestState state, uint16_t pendingTime);
  // Throws gencp_error "Request was terminated!" when the request is terminated.
  void ThrowIfTerminated() REQUIRES(mutex_);
  // Sleeps ms milliseconds, or less when the request is terminated meanwhile; throws then.
  void PauseUnlessTerminated(uint32_t ms);

  // Takes a command packet that came back as the camera's answer: busy when its status is.
  void OnCommandEcho(const GenCPPacket& packet);
  // The status of the answer the last wait ended with.
  uint16_t AnswerStatus();

  Condition wakeup_;
  GenCPSender* const sender_;
  // The waits of the packet that SendPacket sends; the caller's thread only.
  gencp::AnswerWaits waits_;
  const uint32_t ackTimeoutMs_ = kAckTimeoutMs;
  uint16_t lastRequestId_ GUARDED_BY(mutex_) = 0;
  uint16_t pendingTime_ GUARDED_BY(mutex_) = 0;
  RequestState state_ GUARDED_BY(mutex_) = Waiting;
  // Set by Terminate, for good.
  bool terminated_ GUARDED_BY(mutex_) = false;
};

// Reads a range of camera memory in ReadMem chunks of at most 496 bytes.
class GenCPReadRequest : public GenCPRequest {
 public:
  // A new request bound to sender; empty when it cannot be made.
  static std::shared_ptr<GenCPReadRequest> Create(GenCPSender* sender);
  explicit GenCPReadRequest(GenCPSender* sender);
  ~GenCPReadRequest() override;

  // Fills destination (length bytes) from address on. Throws the exceptions of SendPacket, and
  // "Camera reports an error." with the camera's status when an acknowledgement refuses a chunk
  // (a refusal, or no data: 0x8FFF). Bytes of the chunks acknowledged so far stay in
  // destination. A request serves one read.
  void Read(uint64_t address, uint64_t length, void* destination);

  void OnReadMemAck(const std::shared_ptr<GenCPReadAckPacket>& packet) override;
  void OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet) override;

  tools::logging::Logger* GetLogger() const { return logger_; }

 private:
  tools::logging::Logger* const logger_;
  uint8_t* destination_ GUARDED_BY(mutex_) = nullptr;
  uint64_t length_ GUARDED_BY(mutex_) = 0;
  uint64_t receivedCount_ GUARDED_BY(mutex_) = 0;
  // Set when an acknowledgement without a refusal brought no data for a chunk still wanted.
  bool empty_ GUARDED_BY(mutex_) = false;
};

// Writes a range of camera memory in WriteMem chunks of at most 488 data bytes.
class GenCPWriteRequest : public GenCPRequest {
 public:
  static std::shared_ptr<GenCPWriteRequest> Create(GenCPSender* sender);
  explicit GenCPWriteRequest(GenCPSender* sender);

  // Writes length bytes of data from address on. A chunk counts as written as far as the camera's
  // acknowledgement says (its length-written field; one without that field counts the whole
  // chunk), and the rest is sent again. Throws the exceptions of SendPacket, "Camera reports an
  // error." with the camera's status when it refuses a chunk, and "Camera wrote none of the
  // bytes." (0x8FFF) after kTries acknowledgements in a row that wrote nothing.
  void Write(uint64_t address, const void* data, uint64_t length);

  void OnWriteMemAck(const std::shared_ptr<GenCPWriteAckPacket>& packet) override;
  void OnPendingAck(const std::shared_ptr<GenCPPendingAckPacket>& packet) override;

  tools::logging::Logger* GetLogger() const { return logger_; }

 private:
  tools::logging::Logger* const logger_;
  // What the last acknowledgement reported written; empty when it carried no such field.
  std::optional<uint16_t> lengthWritten_ GUARDED_BY(mutex_);
};

}  // namespace vexa::genicam
