// Exceptions of the GenCP layer: a GenCP status value and a message text. Thrown by value,
// caught by reference; a catch of GenCPException catches every member of the family.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace vexa::genicam {

class GenCPException : public std::exception {
 public:
  GenCPException(std::string message, uint32_t status)
      : status_(status), message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  uint32_t GetStatus() const { return status_; }
  std::string GetMessage() const { return message_; }

 private:
  uint32_t status_;
  std::string message_;
};

// GenCP status of a generic error.
constexpr uint32_t kGenCPGenericError = 0x8FFF;
// GenCP status of a message time-out (no acknowledgement).
constexpr uint32_t kGenCPTimeout = 0x800B;

// A generic GenCP failure.
class gencp_error : public GenCPException {
 public:
  explicit gencp_error(std::string message)
      : GenCPException(std::move(message), kGenCPGenericError) {}
};

// No acknowledgement arrived in time.
class gencp_timeout : public GenCPException {
 public:
  explicit gencp_timeout(std::string message) : GenCPException(std::move(message), kGenCPTimeout) {}
};

}  // namespace vexa::genicam
