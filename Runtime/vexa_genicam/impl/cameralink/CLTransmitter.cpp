/*
 * Drives one Camera Link serial port through the HAL. Open sets the port up with VHalClSerInit,
 * and Read, Write, BytesAvailable and Close then use the receive and transmit queue ids it
 * returns. The board is held weakly and locked for each call, so once it is gone calls answer -1
 * or throw. Set-ups and rate changes go through ChangePort, which holds the port's exchange when
 * there is one and records the rate flag in the exchange's state. A write that the queues refuse
 * is retried once after SetUpAgain.
 */
#include "cameralink/CLTransmitter.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "FGWrapper.h"
#include "bindings/HalBinding.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::genicam {

namespace {

using tools::logging::Logger;

// Open maps these HAL codes to their own messages; any other non-zero code gets the generic
// message.
constexpr int32_t kHalInvalidPort = -61;
constexpr int32_t kHalPortInUse = -28;
constexpr uint32_t kFastestRate = 921600;
// The index is the flag bit: kRates[3] is 57600 and its flag is 1 << 3 = 8, which is
// kBaudRate57600.
constexpr uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// A port change that was made and changed nothing (a rate the port ran at already).
constexpr int32_t kUnchanged = 1;

// The inverse for a single rate: 115200 gives 1 << 4 = 16. A rate that is not in kRates gives 0.
uint32_t FlagOfRate(uint32_t rate) {
  for (uint32_t bit = 0; bit < 8; ++bit) {
    if (kRates[bit] == rate) return 1u << bit;
  }
  return 0;
}

}  // namespace

// Sums every set flag: 1 | 2 gives 9600 + 19200 = 28800, and 0 gives 0.
uint32_t BaudRateOfFlags(uint32_t flags) {
  uint32_t rate = 0;
  for (uint32_t bit = 0; bit < 8; ++bit)
    if ((flags & (1u << bit)) != 0) rate += kRates[bit];
  return rate;
}

std::shared_ptr<CLTransmitter> CLTransmitter::Create(std::weak_ptr<FGWrapper> wrapper,
                                                     uint32_t port, CameraPortExchange* exchange,
                                                     uint32_t rateFlag) {
  // Every std::exception thrown while constructing or opening becomes an empty pointer, and its
  // reason is not passed on.
  try {
    auto transmitter = std::make_shared<CLTransmitter>(std::move(wrapper), port, exchange);
    const uint32_t rate = BaudRateOfFlags(rateFlag);
    // Flags that give 0, such as 0 or 0x100, leave the default of 9600.
    if (rate != 0 && rate <= kFastestRate) transmitter->baudRate_ = rate;
    transmitter->Open();
    return transmitter;
  } catch (const std::exception&) {
    return nullptr;
  }
}

CLTransmitter::CLTransmitter(std::weak_ptr<FGWrapper> wrapper, uint32_t port,
                             CameraPortExchange* exchange)
    : port_(port), exchange_(exchange), wrapper_(std::move(wrapper)) {}

std::shared_ptr<FGWrapper> CLTransmitter::Wrapper() const {
  const MutexGuard guard(wrapperMutex_);
  return wrapper_.lock();
}

void CLTransmitter::UseWrapper(std::weak_ptr<FGWrapper> wrapper) {
  const MutexGuard guard(wrapperMutex_);
  wrapper_ = std::move(wrapper);
}

// The heartbeat calls CheckAvailable of this object, so it must end before the members go.
CLTransmitter::~CLTransmitter() {
  StopHeartbeat();
}

VHalDevice* CLTransmitter::Device() const {
  const auto wrapper = Wrapper();
  if (!wrapper) throw std::runtime_error("Board is gone");
  return wrapper->GetDeviceHandle();
}

Logger* CLTransmitter::GetLogger() {
  if (logger_ == nullptr)
    logger_ = tools::logging::Logging::GetLogger("vexa.genicam.CLTransmitter");
  return logger_;
}

void CLTransmitter::Open() {
  VHalDevice* device = Device();
  {
    const auto wrapper = Wrapper();
    if (!wrapper) throw std::runtime_error("Board is gone");
    // The mode is read once, at open, and kept for GetCameraLinkMode.
    cameraLinkMode_ = wrapper->GetCameraLinkMode();
  }
  const int32_t status = ChangePort([&] { return SetUpPort(device, baudRate_); });
  if (status == kHalInvalidPort) throw std::runtime_error("Cl port is invalid!");
  if (status == kHalPortInUse) throw std::runtime_error("Cl port is in use!");
  if (status != 0) throw std::runtime_error("Cl port cannot be initialized!");
  // open_ turns true only after a successful set-up, so writes are refused until the queues exist.
  // The heartbeat starts last.
  open_ = true;
  StartHeartbeat();
}

int32_t CLTransmitter::SetUpPort(VHalDevice* device, uint32_t rate) {
  int32_t receive = -1;
  int32_t transmit = -1;
  // The queue ids are stored only on success, so a failed set-up leaves the previous queues in
  // place.
  const int32_t status = VHalClSerInit(device, port_, rate, &receive, &transmit);
  if (status != 0) return status;
  receiveQueue_ = receive;
  transmitQueue_ = transmit;
  return 0;
}

template <typename Change>
int32_t CLTransmitter::ChangePort(Change&& change) {
  int32_t status = 0;
  // Without an exchange the change runs unguarded, and no rate is recorded anywhere.
  if (exchange_ == nullptr) {
    status = change();
  } else {
    const CameraPortExchangeGuard exchange(*exchange_);
    status = change();
    // The state is written only on success, from baudRate_ as the change left it. SetBaudRate's
    // change sets baudRate_ first, so the new rate is recorded even when it is unchanged.
    if (status == 0 || status == kUnchanged) exchange_->SetState(FlagOfRate(baudRate_));
  }
  // kUnchanged is folded into 0, so callers see only success or the HAL's failure.
  return status == kUnchanged ? 0 : status;
}

void CLTransmitter::SetUpAgain() {
  // Called only from Write with exchange_ non-null. A throw from Device and a non-zero HAL status
  // both end at the log below.
  try {
    if (SetUpPort(Device(), baudRate_) == 0) {
      exchange_->SetState(FlagOfRate(baudRate_));
      return;
    }
  } catch (const std::exception&) {
  }
  Logger* logger = GetLogger();
  if (logger->IsEnabled(4)) {
    logger->Log(4,
                tools::logging::ThreadRecord("Cl port " + std::to_string(port_) +
                                             " cannot be set up again at " +
                                             std::to_string(baudRate_) + " baud")
                    .c_str(),
                0, 0);
  }
}

void CLTransmitter::Close() {
  // The heartbeat stops before channelMutex_ is taken, and that mutex waits for any write under
  // way. No write can then reach queues that are being released.
  StopHeartbeat();
  MutexGuard channel(channelMutex_);
  const auto wrapper = Wrapper();
  if (wrapper) {
    // With the board gone the queues are not released, but open_ still turns false.
    VHalDataQueueReleaseLock(wrapper->GetDeviceHandle(), transmitQueue_);
    VHalDataQueueReleaseLock(wrapper->GetDeviceHandle(), receiveQueue_);
  }
  open_ = false;
}

int32_t CLTransmitter::Read(uint8_t* buffer, uint64_t* size, uint32_t timeoutMs) {
  const auto wrapper = Wrapper();
  if (!wrapper || buffer == nullptr || size == nullptr) return -1;
  // The word stream's byte count must fit the HAL's 32-bit count.
  if (*size > UINT32_MAX / 4) return -1;
  std::vector<uint32_t> words(*size);
  const int32_t result =
      VHalDataQueueReadBufferLong(wrapper->GetDeviceHandle(), receiveQueue_, words.data(),
                                  static_cast<uint32_t>(*size * 4), timeoutMs);
  // A negative HAL code is passed on, and *size is left as it was.
  if (result < 0) return result;
  // Whole words only, and never more than were asked for.
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(result) / 4, *size);
  // Only the low byte of each word is kept. A result of 10 bytes gives 2 whole words, so 2 bytes
  // come back when *size is at least 2.
  for (uint64_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(words[i] & 0xFF);
  *size = count;
  return 0;
}

// With the port's exchange, the caller (a command's send) holds it, which the analysis does not see
// through the transmitter.
int32_t CLTransmitter::Write(const uint8_t* buffer, uint64_t* size,
                             uint32_t timeoutMs) NO_THREAD_SAFETY_ANALYSIS {
  try {
    MutexGuard channel(channelMutex_);
    // open_ is checked under channelMutex_, which Close also holds, so a write either finishes
    // before the close or sees the port closed.
    if (!open_) throw std::runtime_error("Cl port is closed");
    VHalDevice* device = Device();
    if (size == nullptr) throw std::runtime_error("Cl write failed: Buffer size ptr is invalid");
    if (buffer == nullptr) throw std::runtime_error("Cl write failed: Buffer ptr is invalid");
    const auto count = static_cast<uint32_t>(*size);
    *size = 0;
    int32_t written = VHalDataQueueWriteBuffer(device, transmitQueue_, buffer, count, timeoutMs);
    // Without an exchange there is no retry: the first refusal fails the write.
    if (written < 0 && exchange_ != nullptr) {
      // Another program set the port up since this transmitter's set-up, and its queues are the
      // port's no more: the port is set up again, and the command written once more.
      SetUpAgain();
      written = VHalDataQueueWriteBuffer(device, transmitQueue_, buffer, count, timeoutMs);
    }
    if (written < 0) throw std::runtime_error("Vhal error on write buffer");
    // The queue is flushed only after a successful write, and *size gets the HAL's count, not the
    // size that was asked for.
    VHalDataQueueFlush(device, transmitQueue_);
    *size = static_cast<uint64_t>(written);
    return 0;
  } catch (const std::exception& error) {
    Logger* logger = GetLogger();
    if (logger->IsEnabled(4))
      logger->Log(4,
                  tools::logging::ThreadRecord("Cannot write on cl port " + std::to_string(port_) +
                                               ": " + error.what())
                      .c_str(),
                  0, 0);
    return -1;
  }
}

int32_t CLTransmitter::BytesAvailable(uint64_t* count) {
  if (count == nullptr) return -1;
  const auto wrapper = Wrapper();
  if (!wrapper) return -1;
  // Read turns each word into one byte, so this word count is also the number of bytes Read can
  // deliver.
  const int32_t words = VHalDataQueueGetNrOfWords(wrapper->GetDeviceHandle(), receiveQueue_);
  // A HAL failure reports nothing waiting, so the receive thread never reads a bogus size.
  *count = words < 0 ? 0 : static_cast<uint64_t>(words);
  return 0;
}

bool CLTransmitter::IsOpen() {
  return open_ && IsAvailable();
}

bool CLTransmitter::CheckAvailable() {
  const auto wrapper = Wrapper();
  if (!wrapper) return false;
  VHalDevice* device = wrapper->GetDeviceHandle();
  // Any port number above 1 always reports unavailable.
  if (port_ == 0) return (VHalGetCameraStatusExtended(device, 0) & 1) != 0;
  if (port_ == 1)
    return (VHalGetCameraStatusExtended(device, 1) & 1) != 0 &&
           (VHalGetCameraStatusExtended(device, 2) & 1) == 0;
  return false;
}

int32_t CLTransmitter::SetBaudRate(uint32_t flags) {
  // Any bit outside the low eight is refused: 0x100 leaves a non-zero remainder.
  if ((flags & ~GetSupportedBaudRateFlags()) != 0)
    throw std::runtime_error("baudrate is not supported");
  const uint32_t rate = BaudRateOfFlags(flags);
  if (rate == 0 || rate > kFastestRate) throw std::runtime_error("baudrate is not supported");
  VHalDevice* device = Device();
  const uint32_t before = baudRate_;
  const int32_t status = ChangePort([&] {
    // baudRate_ is set before the HAL call so that ChangePort records the new rate; it is restored
    // below when the change fails.
    baudRate_ = rate;
    // When the HAL takes the rate and it equals the old one, the answer is kUnchanged. When
    // setting the rate fails, the port is set up anew at that rate, which replaces its queues.
    if (VHalClSerSetBaudrate(device, port_, rate) == 0) return rate == before ? kUnchanged : 0;
    return SetUpPort(device, rate);
  });
  if (status != 0) {
    // A failed change puts back the rate the transmitter had before the call.
    baudRate_ = before;
    throw std::runtime_error("cannot set baudrate");
  }
  return 0;
}

}  // namespace vexa::genicam
