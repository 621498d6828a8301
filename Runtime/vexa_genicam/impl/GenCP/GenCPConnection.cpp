#include "GenCP/GenCPConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "GenCP/GenCPException.h"
#include "cameralink/CLTransmitter.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logger.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

using tools::logging::kLevelDetail;
using tools::logging::kLevelError;
using tools::logging::kLevelWarning;

namespace {

constexpr char kNoCamera[] = "Cannot create read request; no camera attachment is detected";

uint32_t PortOf(Transmitter* transmitter) {
  const auto* serial = dynamic_cast<CLTransmitter*>(transmitter);
  return serial != nullptr ? serial->GetPort() : 0;
}

bool SameRequest(const std::weak_ptr<GenCPRequest>& a, const std::shared_ptr<GenCPRequest>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<GenCPConnection> GenCPConnection::Create(std::shared_ptr<Transmitter> transmitter,
                                                         RequestIdSequence* ids,
                                                         CameraPortExchange* exchange) {
  try {
    auto connection = std::make_shared<GenCPConnection>(std::move(transmitter), ids, exchange);
    return connection->IsValid() ? connection : nullptr;
  } catch (...) {
    return nullptr;
  }
}

GenCPConnection::GenCPConnection(std::shared_ptr<Transmitter> transmitter, RequestIdSequence* ids,
                                 CameraPortExchange* exchange)
    : logger_(tools::logging::Logging::GetLogger("vexa.genicam.GenCPConnection")),
      transmitter_(std::move(transmitter)),
      ids_(ids != nullptr ? *ids : ownIds_),
      exchange_(exchange) {
  if (!transmitter_) throw gencp_error("Cannot create gencp connection!");
}

// The analysis does not follow a lock taken in one call and given back in another.
void GenCPConnection::TakeExchange() NO_THREAD_SAFETY_ANALYSIS {
  if (exchange_ != nullptr) exchange_->Lock();
  MutexGuard guard(exchangeMutex_);
  ++exchangesUnderWay_;
  exchangeBegun_.NotifyAll();
}

void GenCPConnection::GiveBackExchange() NO_THREAD_SAFETY_ANALYSIS {
  {
    MutexGuard guard(exchangeMutex_);
    --exchangesUnderWay_;
  }
  if (exchange_ != nullptr) exchange_->Unlock();
}

bool GenCPConnection::MayRead(uint32_t waitMs) {
  if (exchange_ == nullptr) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  MutexGuard guard(exchangeMutex_);
  while (exchangesUnderWay_ == 0 && receiving_) {
    if (exchangeBegun_.WaitUntil(exchangeMutex_, deadline) == std::cv_status::timeout) break;
  }
  return exchangesUnderWay_ > 0 && receiving_;
}

GenCPConnection::~GenCPConnection() {
  try {
    Close();
  } catch (const std::exception& e) {
    Log(kLevelError, [&] { return std::string("Cannot close connection: ") + e.what(); });
  }
}

void GenCPConnection::Close() {
  {
    // A send under way ends first; every later one finds the connection closed.
    MutexGuard send(sendMutex_);
    MutexGuard lock(requestMapMutex_);
    if (closed_) return;
    closed_ = true;
  }
  transmitter_->RemoveObserver(this);
  StopReceiveThread();
  // Answers that arrived before the close are their requests' own, also when the receive thread
  // had not read them yet: a write so answered was carried out. A port with an exchange is read
  // only during one of this connection's.
  try {
    std::vector<uint8_t> readBuffer(kReadBufferSize);
    if (MayRead(0)) ReceivePass(readBuffer, 0);
  } catch (const std::exception& e) {
    Log(kLevelError, [&] { return std::string("Poll Thread Error: ") + e.what(); });
  }
  // Every request in flight ends, also those of a connection that was not receiving.
  TerminateAllRequests();
  transmitter_->Close();
}

void GenCPConnection::Send(GenCPRequest* request, const std::shared_ptr<GenCPPacket>& packet) {
  // Held until the bytes have left: a close waits for them, and nothing leaves after it.
  MutexGuard send(sendMutex_);
  uint16_t counter = 0;
  bool othersWait = false;
  {
    MutexGuard lock(requestMapMutex_);
    if (closed_) throw gencp_error("Request was terminated!");
    othersWait = std::any_of(activeRequests_.begin(), activeRequests_.end(),
                             [request](const auto& active) { return active.get() != request; });
    if (!packet->IsResend()) {
      const uint16_t id = requestIdCounter_ = ids_.Next();
      packet->SetRequestId(id);
      requestMap_[id] = request->weak_from_this();
      const size_t waiting = requestMap_.size();
      Log(kLevelDetail, [&] {
        return "Adding request to waiting queue " + std::to_string(id) + " " +
               std::to_string(waiting);
      });
    }
    counter = requestIdCounter_;
  }
  Log(kLevelDetail, [&] {
    std::ostringstream message;
    message << "Sending packet " << counter << " cmd " << std::hex << packet->GetCommandId() << "\n"
            << packet->Dump();
    return message.str();
  });
  // Bytes left of earlier answers go; while other requests wait, the bytes may be their answers,
  // which stay theirs (the parser drops what belongs to no request by its id).
  if (!othersWait) WithReceiveRing([](ReceiveRing& ring) { ring.Clear(); });
  request->ExpectAcknowledgement(packet->GetRequestId());
  const uint8_t* bytes = packet->GetBuffer();
  uint64_t size = packet->GetSize();
  // A lost write shows as a missing acknowledgement, which the request answers with a retry.
  transmitter_->Write(bytes, &size, kWriteTimeoutMs);
}

template <typename Request>
std::shared_ptr<Request> GenCPConnection::RegisterNewRequest() {
  if (!transmitter_->IsOpen()) throw gencp_error(kNoCamera);
  auto request = Request::Create(this);
  if (!request) throw gencp_error("Cannot create request.");
  MutexGuard lock(requestMapMutex_);
  if (closed_) throw gencp_error(kNoCamera);
  activeRequests_.push_back(request);
  return request;
}

std::weak_ptr<GenCPReadRequest> GenCPConnection::CreateReadRequest() {
  return RegisterNewRequest<GenCPReadRequest>();
}

std::weak_ptr<GenCPWriteRequest> GenCPConnection::CreateWriteRequest() {
  return RegisterNewRequest<GenCPWriteRequest>();
}

template <typename Request, typename Body>
void GenCPConnection::RunRequest(const char* context, Body&& body) {
  // The shared reference keeps the request alive for the whole transfer even when the camera
  // goes away meanwhile; a terminated request then fails the transfer.
  std::shared_ptr<Request> request = RegisterNewRequest<Request>();
  try {
    body(*request);
  } catch (const GenCPException& e) {
    Log(kLevelDetail, [&] { return std::string(context) + e.what(); });
    UnregisterRequest(request);
    throw GenCPException(e);
  } catch (...) {
    // The request must not outlive the caller's buffer in the map.
    UnregisterRequest(request);
    throw;
  }
  UnregisterRequest(request);
}

void GenCPConnection::ReadMemory(const uint64_t* address, void* buffer, uint64_t count) {
  if (address == nullptr || (buffer == nullptr && count != 0)) {
    throw gencp_error("Invalid data pointer");
  }
  RunRequest<GenCPReadRequest>(
      "exception at CGenCPSerialController::ReadRegister. ",
      [&](GenCPReadRequest& request) { request.Read(*address, count, buffer); });
}

void GenCPConnection::WriteMemory(const uint64_t* address, const void* data, uint64_t count) {
  if (address == nullptr || (data == nullptr && count != 0)) {
    throw gencp_error("Invalid data pointer");
  }
  RunRequest<GenCPWriteRequest>(
      "exception at GenCPConnection::WriteRegister. ",
      [&](GenCPWriteRequest& request) { request.Write(*address, data, count); });
}

void GenCPConnection::UnregisterRequest(const std::weak_ptr<GenCPRequest>& request) {
  std::shared_ptr<GenCPRequest> strong = request.lock();
  if (!strong) return;
  MutexGuard lock(requestMapMutex_);
  for (auto entry = requestMap_.begin(); entry != requestMap_.end();) {
    entry = SameRequest(entry->second, strong) ? requestMap_.erase(entry) : std::next(entry);
  }
  const auto active = std::find(activeRequests_.begin(), activeRequests_.end(), strong);
  if (active == activeRequests_.end()) return;
  activeRequests_.erase(active);
  try {
    strong->Terminate();
  } catch (const std::exception& e) {
    Log(kLevelError, [&] { return std::string("Cannot destroy request: ") + e.what(); });
  }
}

void GenCPConnection::TerminateAllRequests() {
  for (;;) {
    std::weak_ptr<GenCPRequest> first;
    {
      MutexGuard lock(requestMapMutex_);
      if (activeRequests_.empty()) return;
      first = activeRequests_.front();
    }
    UnregisterRequest(first);
  }
}

void GenCPConnection::StartReceiving() {
  MutexGuard lock(receiveControlMutex_);
  if (receiving_) return;
  receiving_ = true;
  receiveThread_ = std::make_unique<std::thread>([this] { ReceiveLoop(); });
}

bool GenCPConnection::StopReceiveThread() {
  MutexGuard lock(receiveControlMutex_);
  if (!receiving_) return false;
  {
    MutexGuard guard(exchangeMutex_);
    receiving_ = false;
    exchangeBegun_.NotifyAll();
  }
  receiveThread_->join();
  receiveThread_.reset();
  return true;
}

void GenCPConnection::StopReceiving() {
  if (StopReceiveThread()) TerminateAllRequests();
}

void GenCPConnection::OnTransmitterAvailable(Transmitter* transmitter) {
  Log(kLevelWarning,
      [&] { return "Transmitter is available on Port " + std::to_string(PortOf(transmitter)); });
  StartReceiving();
}

void GenCPConnection::OnTransmitterUnavailable(Transmitter* transmitter) {
  Log(kLevelWarning,
      [&] { return "Transmitter is unavailable on Port " + std::to_string(PortOf(transmitter)); });
  StopReceiving();
}

}  // namespace vexa::genicam
