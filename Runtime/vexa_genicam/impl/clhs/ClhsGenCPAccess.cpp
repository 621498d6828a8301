// Camera register and memory access: GenCP ReadMem and WriteMem exchanges over the channel's
// X-Core, each under its port's exchange lock, resent up to four attempts without an answer and
// with the camera's "busy" and pending answers taken as the GenCP rule says
// (GenCP/GenCPAnswerRule.h); and the camera's device-information strings.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DiscoveryInfo.h"
#include "GenCP/GenCPAnswerRule.h"
#include "StatusCodes.h"
#include "clhs/ClhsController.h"
#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam {

namespace {

using clhs::ClhsRegisterAccess;
using clhs::GenCPAck;
using templates::platform::GetMonotonicMilliseconds;

// Each Attempts record gives up when its fourth failed attempt ends, so a command goes out at most
// four times; busy pauses keep the same record and so keep its count.
constexpr int kAttempts = 4;
// Send timeout used when no response timeout is set (reads) or when the caller passes 0 (writes).
constexpr uint32_t kDefaultSendTimeoutMs = 1000;
// Words in front of a ReadMem answer's data: the two prefix words and the two GenCP header words
// that ParseHeader reads from message[2] and message[3].
constexpr size_t kAckHeaderWords = 4;
// Longer transfers are split into exchanges of this many bytes: a whole number of words that
// fits one X-Core message (1024 words) with its header, and a read length every camera serves.
constexpr uint32_t kExchangeLength = 1024;

// Rounds a byte count up to 32-bit words, e.g. 0 → 0, 5 → 2, 1024 → 256.
uint32_t WholeWords(uint32_t length) {
  return (length + 3) / 4;
}

// One device-information text: where it lies in camera memory, the feature name it is stored
// under, and whether an empty text is recorded as "n/a".
struct InfoString {
  uint64_t address;
  const char* feature;
  bool emptyIsUnknown;
};
// The addresses lie 0x40 bytes apart, one kInfoStringLength text each; ReadCameraInfo reads them
// in this order and stops at the first that gets no answer.
constexpr InfoString kInfoStrings[] = {
    {0x0004, "DeviceVendorName", true},        {0x0044, "DeviceModelName", true},
    {0x0084, "DeviceFamilyName", false},       {0x00C4, "DeviceVersion", false},
    {0x0104, "DeviceManufacturerInfo", false}, {0x0144, "DeviceSerialNumber", false},
};
constexpr uint32_t kInfoStringLength = 64;
constexpr uint32_t kInfoTimeoutMs = 200;

}  // namespace

// Waits for one X-Core message on the port; every received message counts as an answer, even a
// foreign or malformed one, so CameraAnswers tells whether the camera has spoken at all.
int ClhsController::ReceiveAck(uint32_t port, uint32_t timeoutMs, std::vector<uint32_t>* message) {
  const int result = PortRegisters(port).XCoreReceiveMessage(port, message, timeoutMs);
  // A message came: the camera answers, whatever it turns out to say.
  if (result == 0) ++answersHeard_[port];
  return result;
}

// Out-of-range ports read as 0 instead of indexing past answersHeard_.
uint64_t ClhsController::CameraAnswers(uint32_t port) {
  return port < clhs::kChannelCount ? answersHeard_[port].load() : 0;
}

// Keeps receiving until the acknowledge of requestId arrives or an error occurs, dropping
// acknowledges of other requests; each wait is the time left of the first, e.g. timeoutMs 500 and
// a foreign acknowledge after 200 ms leave a next wait of 300 ms.
int ClhsController::ReceiveOwnAck(uint32_t port, uint16_t requestId, uint32_t timeoutMs,
                                  int (*parse)(const std::vector<uint32_t>&, GenCPAck*),
                                  std::vector<uint32_t>* message, GenCPAck* ack) {
  const uint64_t end = GetMonotonicMilliseconds() + timeoutMs;
  uint32_t waitMs = timeoutMs;
  for (;;) {
    int result = ReceiveAck(port, waitMs, message);
    *ack = GenCPAck{};
    if (result == 0) result = parse(*message, ack);
    // A receive or parse error goes back as it is; only a well-formed acknowledge of another
    // request keeps the loop going.
    if (result != 0 || ack->requestId == requestId) return result;
    Log(4, "Dropped an acknowledge of request " + std::to_string(ack->requestId) + " on channel " +
               std::to_string(port) + "; waiting for request " + std::to_string(requestId));
    const uint64_t now = GetMonotonicMilliseconds();
    // When foreign acknowledges use up the time, the code says so instead of a plain timeout.
    if (now >= end) return status::kGenCPForeignRequestId;
    waitMs = static_cast<uint32_t>(end - now);
  }
}

// The wait for a pending command: the camera's own announced time first, then the configured
// override, then the response timeout.
uint32_t ClhsController::PendingTimeout(const GenCPAck& ack, uint32_t timeout) const {
  if (ack.pendingTimeMs != 0) return ack.pendingTimeMs;
  if (pendingReceiveTimeoutMs_ != 0) return pendingReceiveTimeoutMs_;
  return GetResponseTimeout(timeout);
}

// A deadline of 0 means no deadline.
bool ClhsController::Attempts::Expired() const {
  return deadlineMs != 0 && GetMonotonicMilliseconds() >= deadlineMs;
}

// Clamps a wait to the time left before the deadline, e.g. 1000 ms with 150 ms left gives 150, and
// a passed deadline gives 0.
uint32_t ClhsController::Attempts::Cut(uint32_t ms) const {
  if (deadlineMs == 0) return ms;
  const uint64_t now = GetMonotonicMilliseconds();
  return now >= deadlineMs ? 0 : static_cast<uint32_t>(std::min<uint64_t>(ms, deadlineMs - now));
}

// Decides after a failed attempt: true means send the same request again. The deadline is checked
// first, so no retry or busy pause starts after it; a busy answer sends the caller out to release
// the lock and pause.
bool ClhsController::NextAttempt(bool busy, Attempts* attempts, int* result) {
  if (attempts->Expired()) {
    *result = status::kGenCPRetriesExhausted;
    return false;
  }
  if (busy) {
    // Another exchange on the port may go during the pause: between a busy answer and the
    // repeat the camera has nothing of this one under way.
    *result = kPauseAfterBusy;
    return false;
  }
  // The next BuildGenCPMessage reuses the channel's last request id and sets the resend flag.
  attempts->resend = true;
  // Failures 1 to 3 retry; the fourth ends the exchange, e.g. failed going from 3 to 4 returns
  // false.
  if (++attempts->failed < kAttempts) return true;
  *result = status::kGenCPRetriesExhausted;
  return false;
}

// Waits out a busy pause from the record's wait budget; when the budget is gone, the exchange ends
// with the mapped busy status.
bool ClhsController::PauseAfterBusy(Attempts* attempts, int* result) {
  if (!attempts->waits.PauseAfterBusy()) {
    *result = ClhsRegisterAccess::MapGenCPStatus(gencp::kStatusBusy);
    return false;
  }
  attempts->resend = false;  // a new command: the camera carried the last one out not at all
  return true;
}

// A bounded try-lock of the port's exchange lock; callers turn a failure into kBoardLockUnusable.
bool ClhsController::TakeExchange(uint32_t port) {
  return ExchangeLock(port).TryLockFor(kExchangeWaitMs, "the camera access ends with -1019");
}

// Sorts a nonzero status: a refusal is final and ends the exchange with the mapped code, busy sets
// the flag for NextAttempt, and any other kind counts as a failed attempt.
bool ClhsController::IsFinalStatus(const GenCPAck& ack, bool* busy, int* result) {
  const gencp::StatusKind kind = gencp::KindOfStatus(ack.status);
  *busy = kind == gencp::StatusKind::kBusy;
  *result = ClhsRegisterAccess::GetAckStatus(ack);
  return kind == gencp::StatusKind::kRefused;
}

// A read without a deadline.
int ClhsController::ReadMemoryRaw(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                  uint8_t swap, uint32_t timeout) {
  return ReadWithin(port, address, buffer, length, swap, timeout, 0);
}

// Splits the read into pieces of at most kExchangeLength bytes, e.g. 2500 bytes as 1024, 1024 and
// 452, each under its own taking of the exchange lock, so other exchanges may run between pieces.
int ClhsController::ReadWithin(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                               uint8_t swap, uint32_t timeout, uint64_t deadlineMs) {
  // The port is checked before any per-port state is indexed.
  if (port >= clhs::kChannelCount) return status::kInvalidPortMask;
  if (buffer == nullptr && length > 0) return status::kInvalidArgument;
  // Each exchange lands in whole words of the scratch, so that the caller's buffer receives
  // exactly length bytes whatever its length and alignment.
  std::vector<uint32_t> scratch(WholeWords(std::min(length, kExchangeLength)), 0);
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A length of 0 runs no exchange and returns 0.
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = std::min(length - done, kExchangeLength);
    // Retry count and busy waits are per piece; the deadline is shared by all pieces.
    Attempts attempts;
    attempts.deadlineMs = deadlineMs;
    // Starts at kPauseAfterBusy so the loop runs at least once.
    int result = kPauseAfterBusy;
    while (result == kPauseAfterBusy) {
      // The lock is held for one exchange round and released before a busy pause, so the port is
      // free during the pause.
      if (!TakeExchange(port)) return status::kBoardLockUnusable;
      result = ExchangeRead(port, address + done, scratch.data(), piece, swap, timeout, &attempts);
      ExchangeLock(port).Unlock();
      // When the pause budget is gone, PauseAfterBusy sets the busy status and the loop ends.
      if (result == kPauseAfterBusy && !PauseAfterBusy(&attempts, &result)) break;
    }
    // An answer of the wrong size still delivers what it stored, with its code.
    const bool stored =
        result == 0 || result == status::kGenCPTooFewData || result == status::kBufferTooSmall;
    // Only piece bytes leave the scratch, e.g. piece 5 fills 2 words but copies 5 bytes, so the
    // rounding never writes past the caller's buffer.
    if (stored) std::memcpy(bytes + done, scratch.data(), piece);
    // On an error, pieces copied before it stay in the buffer.
    if (result != 0) return result;
    done += piece;
  }
  return 0;
}

// One piece: builds and sends a ReadMem, waits for its own acknowledge, waits again without
// resending while the camera reports pending, and stores the data; failed attempts go through
// NextAttempt.
int ClhsController::ExchangeRead(uint32_t port, uint64_t address, uint32_t* words, uint32_t length,
                                 uint8_t swap, uint32_t timeout, Attempts* attempts) {
  std::vector<uint32_t> command;
  std::vector<uint32_t> answer;
  int result = 0;
  for (;;) {
    // A fresh request id, unless this is a resend.
    const uint16_t requestId = PortRegisters(port).BuildGenCPMessage(
        port, address, nullptr, static_cast<uint16_t>(length), 0, &command, clhs::kReadMem, 1,
        attempts->resend ? 1 : 0);
    bool busy = false;
    const uint32_t sendTimeout = GetResponseTimeout(0);
    if (PortRegisters(port).XCoreSendMessage(
            port, command, sendTimeout != 0 ? sendTimeout : kDefaultSendTimeoutMs) == 0) {
      // The response timeout, cut to the caller's deadline.
      uint32_t receiveTimeout = attempts->Cut(GetResponseTimeout(timeout));
      for (;;) {
        // A transport failure, a malformed acknowledge or none of this command: the attempt
        // failed.
        GenCPAck ack;
        if (ReceiveOwnAck(port, requestId, receiveTimeout, &ClhsRegisterAccess::ParseReadMemAck,
                          &answer, &ack) != 0) {
          break;
        }
        if (ack.status != 0) {
          if (IsFinalStatus(ack, &busy, &result)) return result;
          break;
        }
        // The camera is still working on this request: wait again for the same request id, for the
        // time the wait budget grants.
        if (ack.commandId == clhs::kPendingAck) {
          uint32_t waitMs = 0;
          if (!attempts->waits.PendingWait(PendingTimeout(ack, timeout), &waitMs)) {
            return status::kGenCPRetriesExhausted;
          }
          receiveTimeout = attempts->Cut(waitMs);
          continue;
        }
        // Any other answer to a ReadMem ends the exchange.
        if (ack.commandId != clhs::kReadMemAck) return status::kGenCPUnexpectedAck;
        // The data: everything after the header, in whole words.
        const uint32_t payload = static_cast<uint32_t>(4 * (answer.size() - kAckHeaderWords));
        int status = 0;
        if (payload - length > 4) status = status::kGenCPTooFewData;
        // An answer announcing no data ends with too few data.
        if (ack.length == 0) return status::kGenCPTooFewData;
        // The room in words for length bytes, e.g. length 5 gives 2 words; words already stored
        // stay when more arrive, and the caller copies them on kBufferTooSmall.
        const uint32_t capacity = WholeWords(length);
        for (size_t i = kAckHeaderWords; i < answer.size(); ++i) {
          const size_t target = i - kAckHeaderWords;
          if (target >= capacity) return status::kBufferTooSmall;
          // With swap 1, each word goes from network to host order (htonl and ntohl make the same
          // swap).
          words[target] = swap == 1 ? htonl(answer[i]) : answer[i];
        }
        return status;
      }
    }
    // Reached after a failed send, a failed receive or a non-final status.
    if (!NextAttempt(busy, attempts, &result)) return result;
  }
}

// A write without a deadline.
int ClhsController::WriteMemoryRaw(uint32_t port, uint64_t address, const void* buffer,
                                   uint32_t length, uint8_t swap, uint32_t timeout) {
  return WriteWithin(port, address, buffer, length, swap, timeout, 0);
}

// Unlike the read, the do-while sends one exchange even for length 0.
int ClhsController::WriteWithin(uint32_t port, uint64_t address, const void* buffer,
                                uint32_t length, uint8_t swap, uint32_t timeout,
                                uint64_t deadlineMs) {
  if (port >= clhs::kChannelCount) return status::kInvalidPortMask;
  if (buffer == nullptr && length > 0) return status::kInvalidArgument;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  do {
    const uint32_t piece = std::min(length - done, kExchangeLength);
    Attempts attempts;
    attempts.deadlineMs = deadlineMs;
    int result = kPauseAfterBusy;
    while (result == kPauseAfterBusy) {
      if (!TakeExchange(port)) return status::kBoardLockUnusable;
      // BuildGenCPMessage copies whole words, so it reads the data up to the next multiple of four
      // bytes past the piece; WriteMemory pads for that.
      result = ExchangeWrite(port, address + done, bytes + done, piece, swap, timeout, &attempts);
      ExchangeLock(port).Unlock();
      if (result == kPauseAfterBusy && !PauseAfterBusy(&attempts, &result)) break;
    }
    if (result != 0) return result;
    done += piece;
  } while (done < length);
  return 0;
}

// The same round as ExchangeRead for WriteMem, except that the send waits the caller's timeout.
int ClhsController::ExchangeWrite(uint32_t port, uint64_t address, const void* data,
                                  uint32_t length, uint8_t swap, uint32_t timeout,
                                  Attempts* attempts) {
  const uint32_t sendTimeout = timeout != 0 ? timeout : kDefaultSendTimeoutMs;
  std::vector<uint32_t> command;
  std::vector<uint32_t> answer;
  int result = 0;
  for (;;) {
    const uint16_t requestId = PortRegisters(port).BuildGenCPMessage(
        port, address, data, static_cast<uint16_t>(length), swap, &command, clhs::kWriteMem, 1,
        attempts->resend ? 1 : 0);
    bool busy = false;
    if (PortRegisters(port).XCoreSendMessage(port, command, sendTimeout) == 0) {
      uint32_t receiveTimeout = attempts->Cut(GetResponseTimeout(timeout));
      for (;;) {
        // A transport failure, a malformed acknowledge or none of this command: the attempt
        // failed. The status of another request's acknowledge is not this write's.
        GenCPAck ack;
        if (ReceiveOwnAck(port, requestId, receiveTimeout, &ClhsRegisterAccess::ParseWriteMemAck,
                          &answer, &ack) != 0) {
          break;
        }
        if (ack.status != 0) {
          if (IsFinalStatus(ack, &busy, &result)) return result;
          break;
        }
        // When bit 4 of the acknowledge length is set, the bytes-written count must match, e.g. 8
        // sent and 4 written gives an invalid packet.
        if (ack.commandId == clhs::kWriteMemAck) {
          if ((ack.length & 4) != 0 && ack.bytesWritten != length) {
            return status::kGenCPInvalidPacket;
          }
          return 0;
        }
        // Only a pending answer goes on to another wait; anything else ends the exchange.
        if (ack.commandId != clhs::kPendingAck) return status::kGenCPUnexpectedAck;
        uint32_t waitMs = 0;
        if (!attempts->waits.PendingWait(PendingTimeout(ack, timeout), &waitMs)) {
          return status::kGenCPRetriesExhausted;
        }
        receiveTimeout = attempts->Cut(waitMs);
      }
    }
    if (!NextAttempt(busy, attempts, &result)) return result;
  }
}

// Copies into a zero-padded buffer of whole words, e.g. 6 bytes into 2 words with 2 zero bytes, so
// the word-wise copy of the message builder stays within it.
int ClhsController::WriteMemory(uint32_t port, uint64_t address, const void* buffer,
                                uint32_t length, uint8_t swap, uint32_t timeout) {
  if (buffer == nullptr && length > 0) return status::kInvalidArgument;
  std::vector<uint32_t> padded(WholeWords(length), 0);
  if (length > 0) std::memcpy(padded.data(), buffer, length);
  return WriteMemoryRaw(port, address, padded.data(), length, swap, timeout);
}

// The byte order is set here and 0 is passed on; the unnamed parameter is ignored.
int ClhsController::WriteRegister(uint32_t port, uint64_t address, uint32_t value, uint8_t swap,
                                  uint32_t, uint32_t timeout) {
  const uint32_t word = swap != 0 ? htonl(value) : value;
  return WriteMemoryRaw(port, address, &word, sizeof word, 0, timeout);
}

// Reads without swapping words.
int ClhsController::ReadMemory(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                               uint32_t timeout) {
  return ReadMemoryPadded(port, address, buffer, length, 0, timeout);
}

int ClhsController::ReadMemoryPadded(uint32_t port, uint64_t address, void* buffer, uint32_t length,
                                     uint8_t swap, uint32_t timeout) {
  return ReadMemoryRaw(port, address, buffer, length, swap, timeout);
}

// Swap 1 gives the register in host order; value is untouched on failure.
int ClhsController::ReadCameraRegister(uint32_t port, uint64_t address, uint32_t* value,
                                       uint32_t timeoutMs, uint64_t deadlineMs) {
  uint32_t word = 0;
  const int result = ReadWithin(port, address, &word, sizeof word, 1, timeoutMs, deadlineMs);
  if (result == 0) *value = word;
  return result;
}

// htonl puts the value in network order, and swap 0 sends that word as it is.
int ClhsController::WriteCameraRegister(uint32_t port, uint64_t address, uint32_t value,
                                        uint32_t timeoutMs, uint64_t deadlineMs) {
  const uint32_t word = htonl(value);
  return WriteWithin(port, address, &word, sizeof word, 0, timeoutMs, deadlineMs);
}

// Finds the camera's master id through the applet's partner port and records each text read over
// port; returns nullopt without discovery data or a master id.
std::optional<CameraInfoTexts> ClhsController::ReadCameraInfo(uint32_t port) {
  DiscoveryInfo* info = registerAccess_->GetDiscoveryInfo();
  if (info == nullptr) return std::nullopt;
  const int32_t partner = info->GetAppletPortPartner(port);
  const uint32_t cameraPort = partner >= 0 ? static_cast<uint32_t>(partner) : port;
  const int32_t masterId = info->GetPortMasterId(cameraPort);
  if (masterId < 0) return std::nullopt;
  const auto id = static_cast<uint32_t>(masterId);
  for (const InfoString& entry : kInfoStrings) {
    // One byte more than a text, zeroed, so a text that fills all 64 bytes still ends in a
    // terminator.
    char text[kInfoStringLength + 1] = {};
    const int result =
        ReadMemoryPadded(port, entry.address, text, kInfoStringLength, 0, kInfoTimeoutMs);
    if (result == 0) {
      const bool unknown = entry.emptyIsUnknown && text[0] == '\0';
      info->SetCameraDeviceInfo(id, entry.feature, unknown ? "n/a" : text);
    } else if (ClhsRegisterAccess::IsGenCPStatusError(result)) {
      // The camera answered that it has no such text: that is its answer.
      info->SetCameraDeviceInfo(id, entry.feature, "n/a");
    } else {
      // No answer: the camera would not answer the texts after it either. The information is
      // not whole, and the camera reads it again later.
      info->SetUnreadCameraDeviceInfo(id, entry.feature, "n/a");
      break;
    }
  }
  return info->GetCameraInfo(id);
}

}  // namespace vexa::genicam
