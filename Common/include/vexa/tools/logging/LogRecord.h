#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "vexa/tools/logging/Logger.h"

namespace vexa::tools::logging {

// Builds the text of a log record: a key part of key=value fields, "|" and the message.
//   Plain:   "thread-id=<tid>[,key=value...]|<message>"
//   Located: "source-file=<file>,source-line=<line>,thread-id=<tid>[,key=value...]|<message>"
// The thread id is the calling thread's kernel id in decimal.
class RecordText {
 public:
  // Starts "thread-id=<tid>".
  static RecordText Plain();
  // Starts "source-file=<file>,source-line=<line>,thread-id=<tid>".
  static RecordText Located(const char* sourceFile, int sourceLine);

  // Appends "," + key + "=" + value (value formatted by operator<<).
  template <typename Value>
  RecordText& Field(const char* key, const Value& value) {
    std::ostringstream text;
    text << ',' << key << '=' << value;
    keyPart_ += text.str();
    return *this;
  }

  const std::string& KeyPart() const { return keyPart_; }
  // The key part, "|" and the message.
  std::string WithMessage(const std::string& message) const { return keyPart_ + '|' + message; }

 private:
  explicit RecordText(std::string keyPart) : keyPart_(std::move(keyPart)) {}
  std::string keyPart_;
};

// "thread-id=<tid>|<message>", the form of catch blocks and failure records.
std::string ThreadRecord(const std::string& message);

// "source-file=<file>,source-line=<line>,thread-id=<tid>|<message>".
std::string LocatedRecord(const char* sourceFile, int sourceLine, const std::string& message);

// Writes ThreadRecord(message) at level when the logger is enabled for it. Build costly
// messages only after testing IsEnabled yourself.
void LogThreadRecord(Logger* logger, std::uint32_t level, const std::string& message);

}  // namespace vexa::tools::logging
