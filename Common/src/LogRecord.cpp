/*
 * Builds the text of a log record, which is the calling thread's id plus the source file and line
 * where given, and joins a message to it. LogThreadRecord sends such a record to a logger only
 * when that logger is enabled for the level.
 */
#include "vexa/tools/logging/LogRecord.h"

#include "vexa/templates/platform/ThreadId.h"

namespace vexa::tools::logging {

using templates::platform::CurrentThreadId;

RecordText RecordText::Plain() {
  return RecordText("thread-id=" + std::to_string(CurrentThreadId()));
}

RecordText RecordText::Located(const char* sourceFile, int sourceLine) {
  // A null source file gives an empty name, so Located(nullptr, 12) starts
  // "source-file=,source-line=12,thread-id=".
  return RecordText(std::string("source-file=") + (sourceFile != nullptr ? sourceFile : "") +
                    ",source-line=" + std::to_string(sourceLine) +
                    ",thread-id=" + std::to_string(CurrentThreadId()));
}

std::string ThreadRecord(const std::string& message) {
  return RecordText::Plain().WithMessage(message);
}

std::string LocatedRecord(const char* sourceFile, int sourceLine, const std::string& message) {
  return RecordText::Located(sourceFile, sourceLine).WithMessage(message);
}

void LogThreadRecord(Logger* logger, std::uint32_t level, const std::string& message) {
  // The enabled check comes first, so no record text is built for a level the logger drops. The
  // value and extra fields are passed as 0.
  if (logger != nullptr && logger->IsEnabled(level)) {
    logger->Log(level, ThreadRecord(message).c_str(), 0, 0);
  }
}

}  // namespace vexa::tools::logging
