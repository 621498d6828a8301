// The GenCP endpoint of one Camera Link serial port: gives each new command its request id,
// writes commands to the port's transmitter, and while the camera is present runs a receive
// thread that parses the camera's bytes into packets and hands each to the request waiting
// for its id. Whole-range memory reads and writes rest on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraPortExchange.h"
#include "GenCP/GenCPPacket.h"
#include "GenCP/GenCPRequest.h"
#include "GenCP/GenCPSender.h"
#include "GenCP/ReceiveRing.h"
#include "GenCP/RequestIdSequence.h"
#include "Locks.h"
#include "cameralink/Transmitter.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

class GenCPConnection : public GenCPSender, public TransmitterObserver {
 public:
  // Time-out of each write to the transmitter.
  static constexpr uint32_t kWriteTimeoutMs = 300;
  // Time-out of the first read of a receive pass.
  static constexpr uint32_t kPollTimeoutMs = 200;
  // Size of the receive thread's read buffer.
  static constexpr size_t kReadBufferSize = 1024;
  // Pause of the receive thread after a read of the port that failed.
  static constexpr uint32_t kReadFailureBackoffMs = 50;
  // Time-out of the first read of a receive pass during an exchange of a port that has one: the
  // reader stops within it once the exchange ends.
  static constexpr uint32_t kExchangePollTimeoutMs = 20;

  // A connection over transmitter (kept alive by the connection); empty on failure. Register
  // it with transmitter->AddObserver so that it receives while the camera is present. Its new
  // commands take their request ids from ids, which must outlive the connection: the port's
  // sequence (RequestIdSequence::OfPort), so that a late answer to a command of an earlier
  // connection on the port never carries the id of a command of this one; without ids, from a
  // sequence of its own that starts at 1. With exchange (the port's, which must outlive the
  // connection), each command and its answers are one exchange of the port, and the port is read
  // only during this connection's exchanges: the bytes of another program's exchange on the port
  // are never taken; without, every command may go when it comes and the port is read all along.
  static std::shared_ptr<GenCPConnection> Create(std::shared_ptr<Transmitter> transmitter,
                                                 RequestIdSequence* ids = nullptr,
                                                 CameraPortExchange* exchange = nullptr);

  GenCPConnection(std::shared_ptr<Transmitter> transmitter, RequestIdSequence* ids,
                  CameraPortExchange* exchange);
  // Closes the connection (Close).
  ~GenCPConnection() override;

  // Ends the connection for every holder, once: refuses new requests (as with no camera
  // attached) and every further send (under the lock that each send holds while it transmits,
  // so that nothing leaves after the close), leaves the transmitter's observers, stops
  // receiving, hands the answers that have arrived to their requests (a request so answered
  // keeps its answer), terminates the requests in flight (their callers fail at once) and closes
  // the transmitter. A later call does nothing.
  void Close();

  GenCPConnection(const GenCPConnection&) = delete;
  GenCPConnection& operator=(const GenCPConnection&) = delete;

  bool IsValid() const { return true; }
  tools::logging::Logger* GetLogger() const { return logger_; }
  std::weak_ptr<Transmitter> GetTransmitter() const { return transmitter_; }

  // Reads count bytes of camera memory from *address into buffer. Throws GenCPException (a
  // time-out, a terminated request, the camera's error, or no camera attached).
  void ReadMemory(const uint64_t* address, void* buffer, uint64_t count);
  // Writes count bytes of data to camera memory from *address on, in as many WriteMem packets
  // as they need. Throws GenCPException.
  void WriteMemory(const uint64_t* address, const void* data, uint64_t count);
  // The reads of the port that brought bytes of the camera so far (a count that only grows): its
  // answers of any kind, whole or damaged, taken by a request or not.
  uint64_t AnswersHeard() const { return answersHeard_.load(); }

  // GenCPSender: stamps a new command with the next request id and enters request under it,
  // discards the bytes waiting in the receive ring unless other requests wait for answers, and
  // writes the packet to the transmitter.
  // Throws gencp_error "Request was terminated!", sending nothing, once the connection is closed
  // or the request terminated.
  void Send(GenCPRequest* request, const std::shared_ptr<GenCPPacket>& packet) override
      EXCLUDES(sendMutex_);
  // GenCPSender: the port's exchange (Lock, bounded: throws InterProcessLockError when not had
  // in time), and a wake-up of the receive thread.
  void TakeExchange() override;
  void GiveBackExchange() override;

  // A new request registered with this connection; throw gencp_error when no camera is
  // attached.
  std::weak_ptr<GenCPReadRequest> CreateReadRequest();
  std::weak_ptr<GenCPWriteRequest> CreateWriteRequest();
  // Forgets request (all its request ids) and terminates it; nothing when it is not registered.
  void UnregisterRequest(const std::weak_ptr<GenCPRequest>& request);
  // Unregisters, and so terminates, every registered request.
  void TerminateAllRequests();

  // Starts the receive thread unless it runs.
  void StartReceiving();
  // Stops the receive thread and waits for it, then terminates every request; nothing when it
  // does not run. Must not be called on the receive thread.
  void StopReceiving();

  void OnTransmitterAvailable(Transmitter* transmitter) override;
  void OnTransmitterUnavailable(Transmitter* transmitter) override;

  // The receive path, run by the receive thread. ReceiveLoop is the thread's body;
  // ParseReceivedData cuts the ring into packets and must be called on the ring that
  // WithReceiveRing hands out, with its lock held; DispatchPacket hands a packet to its request and
  // throws gencp_error for a packet it cannot deliver.
  void ReceiveLoop();
  // One pass of the loop: reads into readBuffer what arrives within firstTimeoutMs and after it
  // without waiting, and parses it; the status of the last read.
  int32_t ReceivePass(std::vector<uint8_t>& readBuffer, uint32_t firstTimeoutMs);
  void ParseReceivedData(ReceiveRing& ring);
  void DispatchPacket(const std::shared_ptr<GenCPPacket>& packet);
  // True when the ring starts with the preamble bytes 0x01 0x00.
  static bool HasValidPrefix(const ReceiveRing& ring);
  // Whether the first size bytes of the ring (one whole packet) carry matching header and
  // payload checksums.
  static bool HasValidChecksums(const ReceiveRing& ring, size_t size);

  // Runs f(ring) under the receive-buffer lock.
  template <typename F>
  auto WithReceiveRing(F&& f) {
    MutexGuard lock(receiveBufferMutex_);
    return f(receiveBuffer_);
  }

 private:
  template <typename Request>
  std::shared_ptr<Request> RegisterNewRequest();
  // Stops the receive thread and waits for it; false when it did not run.
  bool StopReceiveThread();
  // Whether the port may be read now: always without a port exchange; with one, while an
  // exchange of this connection is under way. Waits up to waitMs (and no longer than the
  // receive thread runs) for one to begin.
  bool MayRead(uint32_t waitMs) EXCLUDES(exchangeMutex_);
  // Runs body with the shared request, unregistering it afterwards; a GenCPException is logged
  // with context and thrown again as a GenCPException copy.
  template <typename Request, typename Body>
  void RunRequest(const char* context, Body&& body);
  // Writes "thread-id=<tid>|" + makeMessage() at level when the logger lets it through.
  template <typename MakeMessage>
  void Log(uint32_t level, MakeMessage&& makeMessage) const;

  // Set when the connection is made, before it is shared.
  tools::logging::Logger* const logger_;
  const std::shared_ptr<Transmitter> transmitter_;
  // Held by each send for the whole of it, and by Close to set closed_: what is sent goes out
  // before the close, or not at all. Taken before the request-map and receive-buffer locks.
  Mutex sendMutex_ ACQUIRED_BEFORE(requestMapMutex_, receiveBufferMutex_);
  // The requests and the ids they wait for; application threads and the receive thread.
  Mutex requestMapMutex_;
  // The ids of new commands: ownIds_ unless the creator gave the port's.
  RequestIdSequence ownIds_{0};
  RequestIdSequence& ids_;
  // The id of the last new command this connection sent (0 before the first).
  uint16_t requestIdCounter_ GUARDED_BY(requestMapMutex_) = 0;
  // Set by Close (holding the send lock too): no request is registered nor sent any more.
  bool closed_ GUARDED_BY(requestMapMutex_) = false;
  std::list<std::shared_ptr<GenCPRequest>> activeRequests_ GUARDED_BY(requestMapMutex_);
  std::map<uint16_t, std::weak_ptr<GenCPRequest>> requestMap_ GUARDED_BY(requestMapMutex_);
  // Serialises starting and stopping the receive thread (heartbeat and destroying thread).
  Mutex receiveControlMutex_;
  std::unique_ptr<std::thread> receiveThread_ GUARDED_BY(receiveControlMutex_);
  // Read by the receive thread's loop without the control lock.
  std::atomic<bool> receiving_{false};
  // Counted by the receive thread (AnswersHeard).
  std::atomic<uint64_t> answersHeard_{0};
  // The port's exchange (none: commands go as they come), and the exchanges of this
  // connection under way, of which the receive thread is told.
  CameraPortExchange* const exchange_;
  Mutex exchangeMutex_;
  Condition exchangeBegun_;
  uint32_t exchangesUnderWay_ GUARDED_BY(exchangeMutex_) = 0;
  // Bytes received and not yet cut into packets.
  Mutex receiveBufferMutex_;
  ReceiveRing receiveBuffer_ GUARDED_BY(receiveBufferMutex_);
};

template <typename MakeMessage>
void GenCPConnection::Log(uint32_t level, MakeMessage&& makeMessage) const {
  if (logger_->IsEnabled(level)) {
    logger_->Log(level, tools::logging::ThreadRecord(makeMessage()).c_str(), 0, 0);
  }
}

}  // namespace vexa::genicam
