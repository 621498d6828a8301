#include "cameralink/SerialPortShare.h"

#include <pthread.h>

#include "GenCP/GenCPConnection.h"
#include "cameralink/CLTransmitter.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

namespace {

// The shares of this process, newest first. Constant-initialized: no guard of a first use that a
// parent's thread could hold at a fork.
std::atomic<SerialPortShare*> shares{nullptr};
// In a fork's child: its parent's shares, kept as they were and never used.
std::atomic<SerialPortShare*> parentsShares{nullptr};

// In a fork's child, before any other thread runs: the parent's connections are not the child's
// (their threads do not run here) and their locks may be held by threads the child does not have,
// so the child makes shares of its own.
void ForgetParentsSharesInChild() {
  parentsShares.store(shares.exchange(nullptr));
}

// Readied as the library is loaded, before any thread can make a share.
[[maybe_unused]] const int forkHandling =
    pthread_atfork(nullptr, nullptr, &ForgetParentsSharesInChild);

}  // namespace

SerialPortShare::SerialPortShare(uint32_t boardIndex, uint32_t port)
    : board_(boardIndex),
      port_(port),
      exchange_(boardIndex, port, kExchangeWaitMs,
                tools::logging::Logging::GetLogger("vexa.genicam.GenCPConnection")) {}

SerialPortShare& SerialPortShare::Of(uint32_t boardIndex, uint32_t port) {
  SerialPortShare* made = nullptr;
  SerialPortShare* head = shares.load();
  for (;;) {
    for (SerialPortShare* share = head; share != nullptr; share = share->next_) {
      if (share->board_ == boardIndex && share->port_ == port) {
        delete made;
        return *share;
      }
    }
    if (made == nullptr) made = new SerialPortShare(boardIndex, port);
    made->next_ = head;
    if (shares.compare_exchange_weak(head, made)) return *made;
  }
}

void SerialPortShare::Join(std::weak_ptr<FGWrapper> board) {
  const MutexGuard guard(lock_);
  users_.push_back(std::move(board));
}

bool SerialPortShare::Leave(const FGWrapper* board) {
  const MutexGuard guard(lock_);
  for (auto user = users_.begin(); user != users_.end(); ++user) {
    if (user->lock().get() == board) {
      users_.erase(user);
      break;
    }
  }
  if (users_.empty()) return true;
  const auto transmitter =
      connection_ ? std::dynamic_pointer_cast<CLTransmitter>(connection_->GetTransmitter().lock())
                  : nullptr;
  if (transmitter) transmitter->UseWrapper(users_.front());
  return false;
}

std::shared_ptr<GenCPConnection> SerialPortShare::Connection() const {
  const MutexGuard guard(lock_);
  return connection_;
}

uint32_t SerialPortShare::RateFlag() const {
  const MutexGuard guard(lock_);
  return rateFlag_;
}

uint32_t SerialPortShare::LastSetUpRateFlag() {
  try {
    const CameraPortExchangeGuard exchange(exchange_);
    return CLTransmitter::PortRateFlag(exchange_.GetState());
  } catch (const templates::platform::InterProcessLockError&) {
    return 0;
  }
}

std::pair<std::shared_ptr<GenCPConnection>, uint32_t> SerialPortShare::Take() {
  const MutexGuard guard(lock_);
  return {std::move(connection_), rateFlag_};
}

void SerialPortShare::Enter(std::shared_ptr<GenCPConnection> connection, uint32_t rateFlag) {
  const MutexGuard guard(lock_);
  connection_ = std::move(connection);
  if (connection_) rateFlag_ = rateFlag;
}

}  // namespace vexa::genicam
