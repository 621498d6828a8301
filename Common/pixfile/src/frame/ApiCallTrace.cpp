#include "frame/ApiCallTrace.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "frame/LibraryUse.h"
#include "frame/WideName.h"
#include "vexa/templates/platform/Environment.h"
#include "vexa/templates/platform/ThreadId.h"
#include "vexa/tools/codes/CodeNotes.h"
#include "vexa/tools/logging/Logger.h"

namespace pixfile {

using vexa::tools::logging::kLevelTrace;
using vexa::tools::logging::Logger;

// Writes the Entering record when constructed and the Leaving record when destroyed.
class ApiCallTracer {
 public:
  ApiCallTracer(Logger* logger, const ArgumentFormatter& arguments, std::string prefix,
                const char* function)
      : logger_(logger), arguments_(arguments), prefix_(std::move(prefix)), function_(function) {
    WriteRecord("Entering ");
  }
  ~ApiCallTracer() { WriteRecord("Leaving "); }

  // Appends ",return=<status>" to the prefix, ahead of the Leaving record.
  void AppendStatus(int32_t status) {
    try {
      prefix_ += ",return=";
      prefix_ += std::to_string(status);
    } catch (const std::bad_alloc&) {
      // The record then goes without the status; the call's result is not affected.
    }
  }

 private:
  void WriteRecord(const char* verb) noexcept {
    try {
      std::string text = prefix_;
      arguments_.AppendTo(text, ArgumentRecord::kTrace);
      text += '|';
      text += verb;
      text += function_;
      logger_->Log(kLevelTrace, text.c_str(), 0, 0);
    } catch (const std::bad_alloc&) {
      // Records are diagnostics: without memory for one the call goes on without it.
    }
  }

  Logger* logger_;
  const ArgumentFormatter& arguments_;
  std::string prefix_;
  const char* function_;
};

namespace {

thread_local ApiCallTraceScope* innermostScope = nullptr;

class NoTraceArguments final : public ArgumentFormatter {
 public:
  void AppendTo(std::string&, ArgumentRecord) const override {}
};

constexpr uint32_t kFailureLevel = 5;

void AppendThreadId(std::string& text) {
  text += "thread-id=";
  text += std::to_string(vexa::templates::platform::CurrentThreadId());
}

// Writes "thread-id=<tid><arguments>|<message>" at level, with the arguments of scope (none
// without one).
void WriteRecord(Logger* logger, uint32_t level, const ApiCallTraceScope* scope,
                 const char* message) noexcept {
  try {
    std::string text;
    AppendThreadId(text);
    if (scope != nullptr) scope->Arguments().AppendTo(text, ArgumentRecord::kFailure);
    text += '|';
    text += message;
    logger->Log(level, text.c_str(), 0, 0);
  } catch (const std::bad_alloc&) {
    // No record without memory; the caller's result stands.
  }
}

}  // namespace

void AppendArgumentValue(std::string& text, const char* name) {
  text += name ? name : "NULL";
}

void AppendArgumentValue(std::string& text, const wchar_t* name) {
  text += name ? WideToUtf8(name) : "NULL";
}

void AppendArgumentValue(std::string& text, int32_t value) {
  text += std::to_string(value);
}

void AppendArgumentValue(std::string& text, double value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%g", value);
  text += digits;
}

void AppendArgumentValue(std::string& text, bool value) {
  text += value ? '1' : '0';
}

void AppendArgumentValue(std::string& text, const void* pointer) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  text += digits;
}

const ArgumentFormatter& NoArguments() {
  static const NoTraceArguments none;
  return none;
}

ApiCallTraceScope::ApiCallTraceScope(const char* function, SourceLocation where,
                                     const ArgumentFormatter& arguments)
    : arguments_(arguments), enclosing_(innermostScope) {
  innermostScope = this;
  Logger* logger = GetLibraryLogger();
  if (!logger->IsEnabled(kLevelTrace)) return;
  try {
    std::string prefix = "source-file=";
    prefix += where.file;
    prefix += ",source-line=";
    prefix += std::to_string(where.line);
    prefix += ',';
    AppendThreadId(prefix);
    tracer_.reset(new ApiCallTracer(logger, arguments, std::move(prefix), function));
  } catch (const std::bad_alloc&) {
    // The call runs untraced.
  }
}

ApiCallTraceScope::~ApiCallTraceScope() {
  if (enclosing_ == nullptr && !failure_.empty()) {
    // The logger is looked up anew: a close inside this call may have released the last use
    // count, and with it the logger that the call began with.
    Logger* logger = GetLibraryLogger();
    if (logger->IsEnabled(kFailureLevel))
      WriteRecord(logger, kFailureLevel, this, failure_.c_str());
  }
  if (tracer_) {
    tracer_->AppendStatus(status_);
    tracer_.reset();
  }
  innermostScope = enclosing_;
  vexa::tools::codes::NoteResult("pixfilert", vexa::tools::codes::CodeFlow::kAnswered, status_);
}

ApiCallTraceScope* ApiCallTraceScope::Outermost() {
  ApiCallTraceScope* scope = innermostScope;
  while (scope != nullptr && scope->enclosing_ != nullptr) scope = scope->enclosing_;
  return scope;
}

void ApiCallTraceScope::AddFailure(const char* message) noexcept {
  try {
    failure_ = failure_.empty() ? std::string(message) : std::string(message) + ": " + failure_;
  } catch (const std::bad_alloc&) {
    // The message is lost; the call's result stands.
  }
}

void LogApiFailure(const char* message, uint32_t level) {
  Logger* logger = GetLibraryLogger();
  if (!logger->IsEnabled(level)) return;
  if (level == kFailureLevel && innermostScope != nullptr) {
    ApiCallTraceScope::Outermost()->AddFailure(message);
  } else {
    WriteRecord(logger, level, innermostScope, message);
  }
}

void LogFileFailure(const char* action, const char* path, int error) {
  if (!GetLibraryLogger()->IsEnabled(kFailureLevel)) return;
  try {
    std::string text = std::string("cannot ") + action + " " + path;
    if (error != 0) text += ": " + vexa::templates::platform::GetSystemErrorText(error);
    LogApiFailure(text.c_str());
  } catch (const std::bad_alloc&) {
    // No message without memory; the caller's result stands.
  }
}

}  // namespace pixfile
