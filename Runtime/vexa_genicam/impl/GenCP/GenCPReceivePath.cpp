// The receive thread of a GenCP connection: polls the port, collects the bytes in the receive
// ring, cuts them into packets and hands each to the request that waits for its id.
#include <cstdio>
#include <sstream>
#include <vector>

#include <vexa/templates/platform/Clock.h>

#include "GenCP/GenCPConnection.h"
#include "GenCP/GenCPException.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

using tools::logging::kLevelDetail;
using tools::logging::kLevelError;
using tools::logging::kLevelWarning;
using tools::logging::LogThreadRecord;
using vexa::templates::platform::SleepMilliseconds;

void GenCPConnection::ReceiveLoop() {
  std::vector<uint8_t> readBuffer(kReadBufferSize);
  // With a port exchange the port is read only during this connection's exchanges, each pass
  // waiting briefly for its first byte so that the reading stops soon after the exchange: the
  // bytes of another program's exchange on the port stay for that program's reader.
  const uint32_t firstReadMs = exchange_ != nullptr ? kExchangePollTimeoutMs : kPollTimeoutMs;
  while (receiving_) {
    if (!MayRead(kPollTimeoutMs)) continue;
    try {
      // A port that fails at once is polled again only after a pause, not in a busy loop.
      if (ReceivePass(readBuffer, firstReadMs) != 0) SleepMilliseconds(kReadFailureBackoffMs);
    } catch (const std::exception& e) {
      if (logger_->IsEnabled(kLevelError)) {
        LogThreadRecord(logger_, kLevelError, std::string("Poll Thread Error: ") + e.what());
      }
      SleepMilliseconds(kReadFailureBackoffMs);
    }
  }
}

int32_t GenCPConnection::ReceivePass(std::vector<uint8_t>& readBuffer, uint32_t firstTimeoutMs) {
  uint64_t count = 1;
  uint32_t timeoutMs = firstTimeoutMs;
  int32_t status = 0;
  size_t waiting = 0;
  do {
    // Never more than the read buffer holds, whatever the port reports as waiting.
    count = std::min<uint64_t>(count, readBuffer.size());
    status = transmitter_->Read(readBuffer.data(), &count, timeoutMs);
    if (status == 0) {
      const size_t received = static_cast<size_t>(std::min<uint64_t>(count, readBuffer.size()));
      if (received != 0) ++answersHeard_;
      WithReceiveRing([&](ReceiveRing& ring) { ring.Append(readBuffer.data(), received); });
      timeoutMs = 0;
    }
    count = 0;
    transmitter_->BytesAvailable(&count);
    waiting = WithReceiveRing([](ReceiveRing& ring) { return ring.Size(); });
  } while (count > 0 && status == 0 && waiting < ReceiveRing::kCapacity);
  WithReceiveRing([this](ReceiveRing& ring) {
    if (ring.Size() > 0) ParseReceivedData(ring);
  });
  return status;
}

bool GenCPConnection::HasValidChecksums(const ReceiveRing& ring, size_t size) {
  std::vector<uint8_t> bytes(size);
  ring.CopyTo(bytes.data(), size);
  const auto field = [&bytes](size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
  };
  return GenCPPacket::Checksum(&bytes[6], 10) == field(2) &&
         GenCPPacket::Checksum(&bytes[6], size - 6) == field(4);
}

bool GenCPConnection::HasValidPrefix(const ReceiveRing& ring) {
  return ring.Size() >= 2 && ring.At(0) == 0x01 && ring.At(1) == 0x00;
}

void GenCPConnection::ParseReceivedData(ReceiveRing& ring) {
  size_t passes = 0;
  for (;;) {
    if (ring.Size() < kGenCPHeaderSize) return;
    if (!HasValidPrefix(ring)) {
      if (logger_->IsEnabled(kLevelDetail)) {
        char message[48];
        std::snprintf(message, sizeof message, "Invalid prefix received. 0x%02X 0x%02X", ring.At(0),
                      ring.At(1));
        LogThreadRecord(logger_, kLevelDetail, message);
      }
      ring.Drop(1);
      passes = 0;
    } else if (auto packet = GenCPPacket::Parse(ring); !packet) {
      if (logger_->IsEnabled(kLevelWarning)) {
        LogThreadRecord(logger_, kLevelWarning, "Invalid packet received.");
      }
      ring.Drop(2);
    } else {
      const size_t whole = kGenCPHeaderSize + packet->GetLength();
      if (packet->GetSize() < whole) {
        if (logger_->IsEnabled(kLevelDetail)) {
          std::ostringstream message;
          message << "Packet size: " << packet->GetSize() << " header " << packet->GetLength()
                  << " header size " << kGenCPHeaderSize << " buffer size " << ring.Size();
          LogThreadRecord(logger_, kLevelDetail, message.str());
          LogThreadRecord(logger_, kLevelDetail, "Packet is not fully received.");
        }
        return;
      }
      // A whole packet, possibly followed by the first bytes of the next one, which stay. A
      // damaged packet is dropped like a lost one: the request's resend recovers it.
      const bool intact = HasValidChecksums(ring, whole);
      ring.Drop(whole);
      if (intact) {
        DispatchPacket(packet);
      } else if (logger_->IsEnabled(kLevelWarning)) {
        LogThreadRecord(logger_, kLevelWarning, "Packet with invalid checksum dropped.");
      }
    }
    ++passes;
    if (passes + 1 >= ring.Size()) return;
  }
}

void GenCPConnection::DispatchPacket(const std::shared_ptr<GenCPPacket>& packet) {
  const uint16_t id = packet->GetRequestId();
  std::shared_ptr<GenCPRequest> request;
  {
    MutexGuard lock(requestMapMutex_);
    Log(kLevelDetail,
        [&] { return "Received Packet: " + std::to_string(id) + "\n" + packet->Dump(); });
    const auto entry = requestMap_.find(id);
    // A shared reference keeps the request alive through its handler, after the lock is gone.
    if (entry != requestMap_.end()) request = entry->second.lock();
    if (!request) {
      const size_t waiting = requestMap_.size();
      Log(kLevelError, [&] {
        return "No request is waiting for this packet! (" + std::to_string(id) + ") queue size " +
               std::to_string(waiting);
      });
      return;
    }
  }
  // Parse made the packet in the class of its command id, so the casts below hold.
  const auto fail = [this](const char* text) {
    Log(kLevelError, [text] { return std::string(text); });
    throw gencp_error(text);
  };
  if (packet->IsReadMem()) {
    Log(tools::logging::kLevelWarning, [] { return std::string("ReadMemCmd received"); });
    request->OnReadMem(std::static_pointer_cast<GenCPReadPacket>(packet));
  } else if (packet->IsReadMemAck()) {
    Log(kLevelDetail, [] { return std::string("ReadMemAck received"); });
    request->OnReadMemAck(std::static_pointer_cast<GenCPReadAckPacket>(packet));
  } else if (packet->IsWriteMem()) {
    Log(kLevelWarning, [] { return std::string("WriteMemCmd received"); });
    request->OnWriteMem(std::static_pointer_cast<GenCPWritePacket>(packet));
  } else if (packet->IsWriteMemAck()) {
    Log(kLevelDetail, [] { return std::string("IsWriteMemAck received"); });
    request->OnWriteMemAck(std::static_pointer_cast<GenCPWriteAckPacket>(packet));
  } else if (packet->IsPendingAck()) {
    Log(kLevelDetail, [] { return std::string("Pending ack received"); });
    request->OnPendingAck(std::static_pointer_cast<GenCPPendingAckPacket>(packet));
  } else if (packet->IsEvent()) {
    fail("Event command is not implemented.");
  } else if (packet->IsEventAck()) {
    fail("EventAck command is not implemented.");
  } else {
    fail("Packet cannot be delivered.");
  }
}

}  // namespace vexa::genicam
