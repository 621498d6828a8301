// Status codes of the CoaXPress control channel (values of the library's shared error table).
#pragma once

#include <cstdint>

namespace vexa::genicam::cxp {

constexpr int32_t kStatusOk = 0;
constexpr int32_t kStatusInvalidAddress = -64;     // camera: invalid address
constexpr int32_t kStatusInvalidData = -65;        // camera: invalid data for the address
constexpr int32_t kStatusInvalidOperation = -66;   // camera: invalid control operation code
constexpr int32_t kStatusWriteToReadOnly = -67;    // camera: write to a read-only address
constexpr int32_t kStatusReadFromWriteOnly = -68;  // camera: read from a write-only address
constexpr int32_t kStatusSizeTooLarge = -69;       // camera: size field too large
constexpr int32_t kStatusIncorrectSize = -70;      // camera: message size inconsistent
constexpr int32_t kStatusMalformedPacket = -71;    // malformed acknowledgement
constexpr int32_t kStatusEmptyAck = -1014;         // empty or too short acknowledgement
constexpr int32_t kStatusInvalidPointer = -1017;   // null buffer
constexpr int32_t kStatusLockRetry = -1020;        // a locked link showed errors
constexpr int32_t kStatusCrcError = -1601;         // acknowledgement CRC mismatch
constexpr int32_t kStatusAckPending = -1603;       // wait or pending acknowledgement
constexpr int32_t kStatusTooFewData = -1606;       // transfer stopped with words left
constexpr int32_t kStatusInvalidArgument = -1991;  // padded length beyond 32 bits
constexpr int32_t kStatusTimeout = -1997;          // no acknowledgement word in time
constexpr int32_t kStatusNoTransceiverInterface = -2031;
constexpr int32_t kStatusBitRateNotSupported = -2075;

}  // namespace vexa::genicam::cxp
