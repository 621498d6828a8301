// Packet engine of CxpControllerImpl: register and memory transfers as CoaXPress control
// packets through the board's command-write and acknowledgement registers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "DiscoveryInfo.h"
#include "PollPacing.h"
#include "bindings/HalBinding.h"
#include "cxp/CBufferRW.h"
#include "cxp/CxpControllerImpl.h"
#include "cxp/CxpStatus.h"
#include "vexa/templates/platform/Clock.h"

namespace vexa::genicam {
namespace {

using tools::logging::kLevelError;
using tools::logging::kLevelTrace;
using tools::logging::kLevelWarning;

constexpr uint64_t kStartMarker = 0x1FBFBFBFBull;
constexpr uint64_t kEndMarker = 0x3FDFDFDFDull;
constexpr uint64_t kAckEmptyBit = 1ull << 33;
constexpr uint32_t kEndOfPacket = 0xFDFDFDFDu;
constexpr uint32_t kPacketSentReads = 500;
constexpr uint32_t kResendBudget = 4;
constexpr uint32_t kMinAckTimeoutMs = 200;
constexpr uint32_t kDefaultPacketBytes = 128;

uint64_t NowMs() {
  return templates::platform::GetMonotonicMilliseconds();
}

std::string Hex(uint64_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

// Words of a padded transfer of size bytes; false when the padded size does not fit 32 bits.
bool PaddedWords(uint32_t size, size_t* words) {
  if (size > UINT32_MAX - 3) return false;
  *words = (static_cast<size_t>(size) + 3) / 4;
  return true;
}

}  // namespace

uint32_t CxpControllerImpl::MaxPacketWords(uint32_t port) const {
  // The camera behind the port: the paired camera port when the port is an applet port of a
  // paired camera, else the port itself (identity mapping during a discovery).
  uint32_t packetBytes = 0xFFFFFFFFu;
  if (discoveryInfo_ && port < kMaxPorts) {
    const int32_t partner = discoveryInfo_->GetAppletPortPartner(port);
    const int32_t masterId =
        discoveryInfo_->GetPortMasterId(partner >= 0 ? static_cast<uint32_t>(partner) : port);
    if (masterId >= 0) {
      packetBytes = static_cast<uint32_t>(discoveryInfo_->GetControlPacketSize(masterId));
    }
  }
  if (packetBytes == 0) packetBytes = kDefaultPacketBytes;
  packetBytes = std::min(packetBytes, static_cast<uint32_t>(maxControlPacketSize_));
  packetBytes = std::max(packetBytes, kMinControlPacketBytes);
  return (packetBytes - 8) / 4;
}

bool CxpControllerImpl::TakeRegisterLock(uint32_t waitMs) {
  return registerLock_.TryLockFor(waitMs, "the transfer stops");
}

int CxpControllerImpl::ExecRWPacket(bool write, uint32_t port, uint32_t address, uint32_t* buffer,
                                    uint32_t size, bool swap, uint32_t ackMode, uint32_t timeoutMs,
                                    uint32_t waitBudgetMs) {
  if (buffer == nullptr) return cxp::kStatusInvalidPointer;
  if (port >= kMaxPorts) return cxp::kStatusTooFewData;
  if (!ports_[port].TryLockFor(std::max(timeoutMs, kRegisterLockWaitMs), "the transfer stops")) {
    return cxp::kStatusTooFewData;
  }
  const CameraPortExchangeGuard exchange(ports_[port], kAdoptLock);
  const uint32_t wordsTotal = size / 4;
  // What an earlier command still has coming is never taken as this one's answer. A transfer
  // that takes no answer (or sends nothing) cannot take it either.
  if (wordsTotal != 0 && ackMode != kCxpAckNone &&
      Resynchronise(port, timeoutMs, waitBudgetMs) != 0) {
    if (ackMode != kCxpAckOptional) return cxp::kStatusTooFewData;
    // A write whose answer is optional (a link configuration) may be what brings the camera
    // within reach again: it goes out all the same, and no answer is taken as its own, since
    // none could be told from an older command's. The port stays out of step.
    ackMode = kCxpAckNone;
  }
  const int drain = DrainAcknowledgements(port);
  if (Log()->IsEnabled(kLevelTrace)) {
    Trace(__LINE__, "ExecRWPacket - Port: " + std::to_string(port) + ", Address: 0x" +
                        Hex(address) + ", Size: " + std::to_string(wordsTotal) + ", Swap: " +
                        (swap ? "yes" : "no") + ", TimeOut: " + std::to_string(timeoutMs));
  }
  if (drain != 0) return wordsTotal == 0 ? drain : cxp::kStatusTooFewData;
  if (wordsTotal == 0) return drain;
  return ChunkTransfer(write, port, address, buffer, wordsTotal, swap, ackMode, timeoutMs,
                       waitBudgetMs);
}

int CxpControllerImpl::Resynchronise(uint32_t port, uint32_t timeoutMs, uint32_t waitBudgetMs) {
  if (ports_[port].GetState() == kInStep) return 0;
  // Exactly kResyncReadWords words, whatever the camera's packet size.
  const cxp::CBufferRW read(kResyncReadAddress, nullptr, kResyncReadWords, kResyncReadWords + 4,
                            false, true);
  std::vector<uint32_t> packet;
  uint32_t dataWords = 0;
  read.BuildCommandPacket(&packet, &dataWords);
  int status = SendPacket(port, packet, kCxpAckRequired, timeoutMs);
  if (status == 0) {
    // Every such read sent since the port fell out of step (by any handle or program) answers
    // alike, an earlier one's late answer first: the port is in step once the last one has
    // answered, or once the camera keeps silent after one of them answered (the others count as
    // lost, as a command does).
    ports_[port].SetState(ports_[port].GetState() + 1);
    bool answered = false;
    for (bool more = true; more;) {
      uint32_t ackTimeout = std::max(timeoutMs, kMinAckTimeoutMs);
      std::vector<uint32_t> words;
      bool thisAnswered = false;
      status = AwaitFinalAck(port, read, AnswerRule::kOnlyItsData, &ackTimeout, waitBudgetMs,
                             &words, &thisAnswered);
      answered = answered || thisAnswered;
      if (thisAnswered) ports_[port].SetState(ports_[port].GetState() - 1);
      more = thisAnswered && ports_[port].GetState() != kOutOfStep;
    }
    if (answered) {
      ports_[port].SetState(kInStep);
      Record(kLevelWarning, "Port " + std::to_string(port) +
                                " is in step again: the answers of earlier commands were dropped");
      return 0;
    }
  }
  Record(kLevelError, "The camera on port " + std::to_string(port) +
                          " did not answer the read that brings the port back in step (status " +
                          std::to_string(status) + "); the transfer is not sent");
  return status != 0 ? status : cxp::kStatusTimeout;
}

int CxpControllerImpl::SendPacket(uint32_t port, const std::vector<uint32_t>& packet,
                                  uint32_t ackMode, uint32_t timeoutMs) {
  const bool trace = Log()->IsEnabled(kLevelTrace);
  const uint32_t commandRegister = RegisterAddress(CxpReg::kCommandWrite, port);
  if (trace) Trace(__LINE__, "ExecRWPacket - writing packet start");
  int status = Write(commandRegister, kStartMarker);
  for (size_t i = 0; status == 0 && i < packet.size(); ++i) {
    if (trace) {
      Trace(__LINE__,
            "ExecRWPacket - writing data byte " + std::to_string(i) + "(0x" + Hex(packet[i]) + ")");
    }
    status = Write(commandRegister, packet[i]);
  }
  if (status != 0) {
    if (trace) Trace(__LINE__, "ExecRWPacket - Write failed.");
    return status;
  }
  if (trace) Trace(__LINE__, "ExecRWPacket - writing packet end");
  status = Write(commandRegister, kEndMarker);
  // From here the camera may have the command, and owes its answer until it is taken (a failed
  // end marker may have gone out all the same).
  if ((ackMode == kCxpAckRequired || ackMode == kCxpAckOptional) &&
      ports_[port].GetState() == kInStep) {
    ports_[port].SetState(kOutOfStep);
  }
  if (status != 0) return status;

  // Packet-sent flag, under the register lock; a flag that never shows is no error, the
  // acknowledgement decides.
  if (!TakeRegisterLock(std::max(timeoutMs, kRegisterLockWaitMs))) return cxp::kStatusTimeout;
  const NamedLockGuard guard(registerLock_, kAdoptLock);
  uint64_t sent = 0;
  uint32_t counter = kPacketSentReads;
  const uint32_t sentRegister = RegisterAddress(CxpReg::kPacketSent);
  while (sentRegister != 0 && status == 0 && !((sent >> port) & 1u)) {
    status = Read(sentRegister, &sent);
    if (--counter == 0) break;
  }
  if (trace) {
    Trace(__LINE__, "ExecRWPacket - Packet send: " + std::to_string(sent) + " Status: " +
                        std::to_string(status) + " Counter: " + std::to_string(counter));
  }
  return status;
}

int CxpControllerImpl::ChunkTransfer(bool write, uint32_t port, uint32_t address, uint32_t* buffer,
                                     uint32_t wordsTotal, bool swap, uint32_t ackMode,
                                     uint32_t timeoutMs, uint32_t waitBudgetMs) {
  const bool trace = Log()->IsEnabled(kLevelTrace);
  const uint32_t commandRegister = RegisterAddress(CxpReg::kCommandWrite, port);
  const uint32_t ackRegister = RegisterAddress(CxpReg::kAckRead, port);
  if (commandRegister == 0 || ackRegister == 0) return cxp::kStatusTooFewData;

  int status = 0;
  uint32_t wordsDone = 0;
  uint32_t resendBudget = kResendBudget;
  uint32_t ackTimeout = timeoutMs;
  std::vector<uint32_t> packet;
  std::vector<uint32_t> words;
  while (status == 0 && wordsDone < wordsTotal) {
    // As many words as a packet carries; a read never asks for the resynchronisation's length,
    // so that no answer of it is ever taken as a read's.
    const uint32_t maxPacketWords = MaxPacketWords(port);
    uint32_t chunkWords = std::min(wordsTotal - wordsDone, maxPacketWords - 4);
    if (!write && chunkWords == kResyncReadWords) --chunkWords;
    const cxp::CBufferRW chunk(address + 4 * wordsDone, write ? buffer + wordsDone : nullptr,
                               chunkWords, maxPacketWords, write, swap);
    uint32_t dataWords = 0;
    if (!chunk.BuildCommandPacket(&packet, &dataWords)) {
      status = cxp::kStatusAckPending;
      break;
    }
    status = SendPacket(port, packet, ackMode, timeoutMs);
    if (status != 0) break;

    if (ackMode == kCxpAckNone) {
      if (trace) Trace(__LINE__, "ExecRWPacket - No ACK expected.");
      wordsDone += dataWords;
      continue;
    }
    if (ackMode != kCxpAckRequired && ackMode != kCxpAckOptional) {
      status = cxp::kStatusEmptyAck;
      break;
    }

    // Acknowledgement phase: the final acknowledgement, after any wait or pending ones; a
    // malformed answer to a write has the chunk sent again.
    ackTimeout = std::max(ackTimeout, kMinAckTimeoutMs);
    bool answered = false;
    status = AwaitFinalAck(port, chunk, AnswerRule::kFitsCommand, &ackTimeout, waitBudgetMs, &words,
                           &answered);
    if (answered) ports_[port].SetState(kInStep);
    if (!write) {
      if (status == 0) {
        uint32_t copied = 0;
        status = chunk.GetDataFromRawPacket(words.data(), words.size(), buffer + wordsDone,
                                            wordsTotal - wordsDone, &copied);
        if (trace) {
          Trace(__LINE__, "ExecRWPacket - GetDataFromRawPacket Buffer: " +
                              std::to_string(wordsTotal - wordsDone));
        }
        wordsDone += copied;
      }
      continue;
    }
    bool resend = false;
    if (status == cxp::kStatusMalformedPacket) {
      if (trace) Trace(__LINE__, "ExecRWPacket - Malformed Packet");
      if (resendBudget != 0) {
        status = 0;
        resend = true;
        --resendBudget;
      }
    }
    if (status == 0 && !resend) {
      wordsDone += dataWords;
    } else if (status == cxp::kStatusTimeout && ackMode == kCxpAckOptional) {
      if (trace) Trace(__LINE__, "ExecRWPacket - ACK timed out but it is optional anyway.");
      wordsDone += dataWords;
      status = 0;
    }
  }
  if (wordsDone == wordsTotal) return status;
  // The camera's refusal is its answer; every other stop is a transfer that fell short.
  return cxp::CBufferRW::IsRefusal(status) ? status : cxp::kStatusTooFewData;
}

int CxpControllerImpl::AwaitFinalAck(uint32_t port, const cxp::CBufferRW& chunk, AnswerRule rule,
                                     uint32_t* ackTimeoutMs, uint32_t waitBudgetMs,
                                     std::vector<uint32_t>* words, bool* answered) {
  const bool trace = Log()->IsEnabled(kLevelTrace);
  *answered = false;
  uint32_t waitMs = *ackTimeoutMs;
  // The resynchronisation's answer comes behind those of older commands, whose wait
  // acknowledgements promise nothing for it: it is waited for as long as its own time-out at
  // least.
  const uint32_t leastWaitMs = rule == AnswerRule::kOnlyItsData ? waitMs : 0;
  uint64_t deadline = 0;  // set by the first acknowledgement that is not the final one
  for (;;) {
    if (trace) {
      Trace(__LINE__, "ExecRWPacket - Wait for ACK, time-out: " + std::to_string(waitMs) + " ms");
    }
    words->clear();
    int status = WaitForPacketData(port, waitMs, words);
    if (status == 0) {
      // A word came: the camera answers, whatever its packet turns out to say.
      ++answersHeard_[port];
      status = ReadPacketData(port, waitMs, words);
    }
    if (status != 0) {
      Record(kLevelError, "No ACK received");
      return status;
    }
    if (trace) Trace(__LINE__, "Received ACK Packet");
    uint32_t askedMs = 0;
    const int code = words->empty()
                         ? cxp::kStatusEmptyAck
                         : cxp::CBufferRW::CheckAckCode(words->data(), words->size(), &askedMs);
    status = code;
    // A final or a waiting acknowledgement must have a consistent length and CRC as well.
    if (code == 0 || code == cxp::kStatusAckPending) {
      const int form = cxp::CBufferRW::CheckAckForm(words->data(), words->size());
      if (form != 0) status = form == cxp::kStatusCrcError ? form : cxp::kStatusMalformedPacket;
    }
    if (code != cxp::kStatusAckPending) {
      const uint32_t dataBytes = cxp::CBufferRW::AckDataBytes(words->data(), words->size());
      if (status == 0 ? dataBytes == chunk.AnswerBytes() : rule == AnswerRule::kFitsCommand) {
        *answered = true;
        return status;
      }
      Record(kLevelWarning, "Dropped an acknowledgement on port " + std::to_string(port) +
                                " that answers another command (status " + std::to_string(status) +
                                ", " + std::to_string(dataBytes) + " bytes of data for " +
                                std::to_string(chunk.AnswerBytes()) + ")");
    } else if (status != cxp::kStatusAckPending) {
      // A damaged wait or pending acknowledgement: the final one is still to come.
      if (rule == AnswerRule::kFitsCommand) return status;
    } else if (askedMs != 0) {
      *ackTimeoutMs = std::max(std::min(askedMs, kMaxWaitAckMs), leastWaitMs);
      if (trace)
        Trace(__LINE__,
              "ExecRWPacket - Got WAIT ACK, wait for: " + std::to_string(askedMs) + " ms");
    } else if (trace) {
      Trace(__LINE__, "ExecRWPacket - Got TENTATIVE ACK");
    }
    const uint64_t now = NowMs();
    if (deadline == 0) deadline = now + waitBudgetMs;
    if (now >= deadline) return cxp::kStatusAckPending;
    waitMs = static_cast<uint32_t>(std::min<uint64_t>(*ackTimeoutMs, deadline - now));
  }
}

uint64_t CxpControllerImpl::AnswersHeard(uint32_t port) const {
  return port < kMaxPorts ? answersHeard_[port].load() : 0;
}

int CxpControllerImpl::CleanDataBuffer(uint32_t port) {
  if (port >= kMaxPorts) return 0;
  LockPortForRegisters(port);
  const CameraPortExchangeGuard exchange(ports_[port], kAdoptLock);
  return DrainAcknowledgements(port);
}

void CxpControllerImpl::LockPortForRegisters(uint32_t port) {
  if (!ports_[port].TryLockFor(kRegisterLockWaitMs, "the call gives up")) {
    throw templates::platform::InterProcessLockError(
        "can not take the requested lock",
        "the exchange of camera port " + std::to_string(port) + " was not let go within " +
            std::to_string(kRegisterLockWaitMs) + " ms (the exchange's record names its holder)");
  }
}

int CxpControllerImpl::DrainAcknowledgements(uint32_t port) {
  const uint32_t ackRegister = RegisterAddress(CxpReg::kAckRead, port);
  uint64_t value = 0;
  int status = 0;
  for (uint32_t n = 0; ackRegister != 0 && n < kMaxDrainWords; ++n) {
    status = Read(ackRegister, &value);
    if (status != 0 || (value & kAckEmptyBit)) break;
  }
  if (Log()->IsEnabled(kLevelTrace)) {
    Trace(__LINE__, "Clean data buffer - Port: " + std::to_string(port) +
                        " Data: " + std::to_string(value) + " Status: " + std::to_string(status));
  }
  return status;
}

int CxpControllerImpl::WaitForPacketData(uint32_t port, uint32_t timeoutMs,
                                         std::vector<uint32_t>* words) {
  const bool trace = Log()->IsEnabled(kLevelTrace);
  const uint32_t ackRegister = RegisterAddress(CxpReg::kAckRead, port);
  const uint64_t start = NowMs();
  PollPacing pacing;
  bool got = false;
  int status = 0;
  for (;;) {
    uint64_t value = 0;
    status = Read(ackRegister, &value);
    if (status != 0) break;
    const uint64_t now = NowMs();
    const uint64_t elapsed = now > start ? now - start : 0;
    if (trace) {
      Trace(__LINE__, "WaitForPacketData - VHalRegisterRead reaturned " + std::to_string(status) +
                          " Stopwatch at " + std::to_string(elapsed) + "ms");
    }
    // A word that came is taken, however late the poll found it: the rest of its packet is read
    // after it, so that no packet is left half read for the next transfer to take as its own.
    if (!(value & kAckEmptyBit)) {
      words->push_back(static_cast<uint32_t>(value));
      got = true;
      break;
    }
    if (elapsed > timeoutMs) {
      status = cxp::kStatusTimeout;
      break;
    }
    // A camera that answers does so within the busy polls; past them the wait may be long, and a
    // program that dies meanwhile must leave what the port owes to the next one.
    if (!pacing.Busy()) ports_[port].Publish();
    pacing.BeforeNextPoll();
  }
  if (trace) {
    Trace(__LINE__, "WaitForPacketData - Status: " + std::to_string(status) + " Stop: " +
                        std::to_string(got ? 1 : 0) + " Size: " + std::to_string(words->size()) +
                        " Timeout: " + std::to_string(timeoutMs) + "ms");
  }
  return status;
}

int CxpControllerImpl::ReadPacketData(uint32_t port, uint32_t timeoutMs,
                                      std::vector<uint32_t>* words) {
  const uint32_t ackRegister = RegisterAddress(CxpReg::kAckRead, port);
  const uint64_t start = NowMs();
  bool stop = false;
  int status = 0;
  while (!stop) {
    uint64_t value = 0;
    status = Read(ackRegister, &value);
    if (status != 0) break;
    if ((value & kAckEmptyBit) || static_cast<uint32_t>(value) == kEndOfPacket) {
      stop = true;
      break;
    }
    words->push_back(static_cast<uint32_t>(value));
    if (NowMs() - start > timeoutMs) {
      status = cxp::kStatusTimeout;
      stop = true;
    }
  }
  if (Log()->IsEnabled(kLevelTrace)) {
    Trace(__LINE__, "ReadPacketData - Status: " + std::to_string(status) + " Stop: " +
                        std::to_string(stop ? 1 : 0) + " Size: " + std::to_string(words->size()));
  }
  return status;
}

int CxpControllerImpl::ReadMemory(uint32_t port, uint32_t address, void* buffer, uint32_t size,
                                  bool swap, uint32_t timeoutMs, uint32_t waitBudgetMs) {
  return ExecRWPacket(false, port, address, static_cast<uint32_t*>(buffer), size, swap,
                      kCxpAckRequired, timeoutMs, waitBudgetMs);
}

int CxpControllerImpl::ReadMemoryPadded(uint32_t port, uint32_t address, void* buffer,
                                        uint32_t size, uint32_t timeoutMs, uint32_t waitBudgetMs) {
  if (buffer == nullptr) return cxp::kStatusInvalidPointer;
  size_t words = 0;
  if (!PaddedWords(size, &words)) return cxp::kStatusInvalidArgument;
  // At least one word, so that a zero-length transfer has a buffer and answers the drain.
  std::vector<uint32_t> scratch(words != 0 ? words : 1, 0u);
  const int status = ReadMemory(port, address, scratch.data(), static_cast<uint32_t>(words * 4),
                                false, timeoutMs, waitBudgetMs);
  if (status == 0 && size != 0) std::memcpy(buffer, scratch.data(), size);
  return status;
}

int CxpControllerImpl::WriteMemoryPadded(uint32_t port, uint32_t address, const void* data,
                                         uint32_t size, bool swap, uint32_t timeoutMs) {
  if (data == nullptr) return cxp::kStatusInvalidPointer;
  size_t words = 0;
  if (!PaddedWords(size, &words)) return cxp::kStatusInvalidArgument;
  std::vector<uint32_t> scratch(words != 0 ? words : 1, 0u);
  if (size != 0) std::memcpy(scratch.data(), data, size);
  return ExecRWPacket(true, port, address, scratch.data(), static_cast<uint32_t>(words * 4), swap,
                      kCxpAckRequired, timeoutMs);
}

int CxpControllerImpl::WriteMemoryWithAckMode(uint32_t port, uint32_t address, const void* buffer,
                                              uint32_t size, bool swap, uint32_t ackMode,
                                              uint32_t timeoutMs, uint32_t waitBudgetMs) {
  // The engine only reads the caller's words for a write.
  return ExecRWPacket(true, port, address,
                      const_cast<uint32_t*>(static_cast<const uint32_t*>(buffer)), size, swap,
                      ackMode, timeoutMs, waitBudgetMs);
}

int CxpControllerImpl::WriteRegisterValue(uint32_t port, uint32_t address, uint32_t value,
                                          bool swap, uint32_t ackMode, uint32_t timeoutMs,
                                          uint32_t waitBudgetMs) {
  return WriteMemoryWithAckMode(port, address, &value, 4, swap, ackMode, timeoutMs, waitBudgetMs);
}

}  // namespace vexa::genicam
