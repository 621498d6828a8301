#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vexa::templates::platform {

// A lock that cannot be opened or taken. what() is the short text ("can not open the requested
// lock", "can not take the requested lock"); Description() names the lock file, its owner and
// mode, what is wrong with it and what to do, for the log.
class InterProcessLockError : public std::runtime_error {
 public:
  InterProcessLockError(const char* what, std::string description)
      : std::runtime_error(what), description_(std::move(description)) {}

  const std::string& Description() const { return description_; }

 private:
  std::string description_;
};

}  // namespace vexa::templates::platform
