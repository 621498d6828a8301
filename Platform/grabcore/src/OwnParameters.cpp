/*
 * Serves grabcore's own parameter ids alongside the design's operators. A fixed table maps each id
 * to its name; Get works out the value and converts it to the caller's type code, and Set accepts
 * only the image time-out. The stored time-out and the set of handed-out text copies are shared
 * state guarded by mutex_. Each type-22 read allocates a copy that stays in handedOut_ until Free
 * returns it or the destructor deletes it. The transfer length comes from the design's buffer
 * operators through OperatorTable::WithDesign, so it runs under the table's lock and not under
 * this object's.
 */
#include "OwnParameters.h"

#include <cstring>

#include "grabcore.h"

namespace vexa::grabcore {
namespace {

constexpr int32_t kImageTimeout = 600;
constexpr int32_t kApcStopTimeout = 601;
constexpr int32_t kDmaCount = 3050;
constexpr int32_t kCameraCount = 3060;
constexpr int32_t kDmaPort = 3080;
constexpr int32_t kCameraPort = 3090;
constexpr int32_t kTransferLength = 5210;
constexpr int32_t kDmaStatus = 24092;
struct OwnParameter {
  int32_t id;
  const char* name;
};
// NameOf scans this table in order, and Serves is true only for ids listed here.
constexpr OwnParameter kOwnParameters[] = {{kImageTimeout, "FG_TIMEOUT"},
                                           {kApcStopTimeout, "FG_APC_STOP_TIMEOUT"},
                                           {kDmaCount, "FG_NR_OF_DMAS"},
                                           {kCameraCount, "FG_NR_OF_CAMS"},
                                           {kDmaPort, "FG_DMA_PORT"},
                                           {kCameraPort, "FG_CAM_PORT"},
                                           {kTransferLength, "FG_TRANSFER_LEN"},
                                           {kDmaStatus, "FG_DMASTATUS"}};

// Set accepts image time-outs only within these bounds; any value outside them gets
// FG_SIM_VALUE_OUT_OF_RANGE together with the value as text.
constexpr uint32_t kImageTimeoutMinimum = 2;
constexpr uint32_t kImageTimeoutMaximum = 2147483646;
// The APC stop time-out is read from this constant; it is never stored, and Set refuses writes to
// it because Set accepts id 600 alone.
constexpr uint64_t kApcStopTimeoutSeconds = 1;

// The type codes of the parameters' reads but the DMA status's, which takes the integer ones
// alone, as writes do.
constexpr char kReadTypeCodes[] = "1, 2, 3, 4 (an integer), 6 or 22 (a text)";

// A type code the parameter does not take; `taken` names those it does.
OperatorAccess TypeRefused(const char* taken) {
  OperatorAccess access{FG_SIM_TYPE_NOT_ACCEPTED, {}, {}, {}};
  access.typeCodesTaken = taken;
  return access;
}

// Bytes of a picture of the buffer's geometry and pixel depth.
uint64_t TransferLength(OperatorTable& operators) {
  return operators.WithDesign([](SimulatedDesign&, DesignValues& values) {
    const std::string buffer = std::string(kProcess0) + "Buffer_0_";
    // The pixel format's bits are rounded up to whole bytes: 8 gives 1 and 10 gives (10+7)/8 = 2.
    // So a 1024 x 768 buffer at 10 bits is 1024 * 768 * 2 = 1572864 bytes.
    const uint64_t bytes = (values.Integer(buffer + "PixelFormat") + 7) / 8;
    return values.Integer(buffer + "XLength") * values.Integer(buffer + "YLength") * bytes;
  });
}

}  // namespace

bool OwnParameters::Serves(int32_t id) {
  return NameOf(id) != nullptr;
}

const char* OwnParameters::NameOf(int32_t id) {
  for (const OwnParameter& own : kOwnParameters) {
    if (own.id == id) return own.name;
  }
  return nullptr;
}

OwnParameters::~OwnParameters() {
  for (char* text : handedOut_) delete[] text;
}

OperatorAccess OwnParameters::Get(int32_t id, void* value, uint32_t dma, int32_t type,
                                  OperatorTable& operators, bool acquiring) {
  if (value == nullptr) return {FG_SIM_NULL_VALUE, {}, {}, {}};
  if (dma != 0) return {FG_SIM_UNKNOWN_DMA, {}, {}, {}};
  // The type is checked before the id is looked up, so an unknown id read with an unaccepted type
  // reports FG_SIM_TYPE_NOT_ACCEPTED and not FG_SIM_UNKNOWN_PARAMETER.
  if (id == kDmaStatus ? !IsIntegerType(type)
                       : !IsIntegerType(type) && type != kTypeText && type != kTypeHandedOutText) {
    return TypeRefused(id == kDmaStatus ? kIntegerTypeCodes : kReadTypeCodes);
  }
  uint64_t number = 0;
  switch (id) {
    case kImageTimeout: {
      // Set may change the time-out from another thread, so the read takes the same lock.
      std::lock_guard<std::mutex> lock(mutex_);
      number = imageTimeout_;
      break;
    }
    case kApcStopTimeout:
      number = kApcStopTimeoutSeconds;
      break;
    case kDmaCount:
    case kCameraCount:
      number = 1;
      break;
    case kDmaPort:
    case kCameraPort:
      number = 0;
      break;
    case kTransferLength:
      number = TransferLength(operators);
      break;
    case kDmaStatus:
      number = acquiring ? 1 : 0;
      break;
    default:
      return {FG_SIM_UNKNOWN_PARAMETER, {}, {}, {}};
  }
  // The text is built before any conversion, so even an out-of-range answer carries the value for
  // the log.
  const std::string text = std::to_string(number);
  if (IsNarrowIntegerType(type)) {
    // Among these values only the transfer length can pass 32 bits. For example, 65536 x 65536 x 1
    // = 4294967296 is refused for types 1 and 2 but passes for types 3 and 4.
    if (number > UINT32_MAX) return {FG_SIM_VALUE_OUT_OF_RANGE, {}, text, {}};
    const auto word = static_cast<uint32_t>(number);
    std::memcpy(value, &word, sizeof word);
  } else if (IsWideIntegerType(type)) {
    std::memcpy(value, &number, sizeof number);
  } else if (type == kTypeText) {
    // Type 6 writes the digits and a terminator into the caller's buffer with no length given, so
    // the caller needs room for up to 21 bytes (20 digits of a uint64 plus the terminator).
    std::memcpy(value, text.c_str(), text.size() + 1);
  } else {
    // Type 22 stores a pointer to a fresh array in `value`. The copy is recorded so that Free can
    // refuse pointers it never handed out and the destructor can release any copies still
    // outstanding.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handedOut_.insert(copy);
    }
    std::memcpy(value, &copy, sizeof copy);
  }
  return {0, {}, text, {}};
}

OperatorAccess OwnParameters::Set(int32_t id, const void* value, int32_t type) {
  if (value == nullptr) return {FG_SIM_NULL_VALUE, {}, {}, {}};
  // There is no Serves check here, so any id other than 600, known or not, answers
  // FG_SIM_READ_ONLY.
  if (id != kImageTimeout) return {FG_SIM_READ_ONLY, {}, {}, {}};
  uint64_t number = 0;
  if (IsNarrowIntegerType(type)) {
    // Narrow types are read as 4 bytes and zero-extended, so a type 1 value of -1 becomes
    // 4294967295 and fails the range check.
    uint32_t word = 0;
    std::memcpy(&word, value, sizeof word);
    number = word;
  } else if (IsWideIntegerType(type)) {
    std::memcpy(&number, value, sizeof number);
  } else {
    return TypeRefused(kIntegerTypeCodes);
  }
  const std::string text = std::to_string(number);
  // For example, 1 is refused and 2 is stored.
  if (number < kImageTimeoutMinimum || number > kImageTimeoutMaximum) {
    return {FG_SIM_VALUE_OUT_OF_RANGE, {}, text, {}};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The range check keeps the number within 32 bits, so the cast keeps it whole.
  imageTimeout_ = static_cast<uint32_t>(number);
  return {0, {}, text, {}};
}

int32_t OwnParameters::Free(void* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy is erased once freed, so freeing the same pointer a second time answers
  // FG_SIM_NOT_HANDED_OUT.
  const auto found = handedOut_.find(static_cast<char*>(text));
  if (found == handedOut_.end()) return FG_SIM_NOT_HANDED_OUT;
  delete[] * found;
  handedOut_.erase(found);
  return 0;
}

}  // namespace vexa::grabcore
