/*
 * Formats the values and writes the trace and failure records declared in the header, all on the
 * library logger. An export's ApiTraceGuard first checks that the logger enables the trace level,
 * then builds the key prefix from source file, line and thread id and makes an ApiCallTracer,
 * whose constructor writes the enter record. AppendHandle and the guard's destructor append the
 * handle and return texts to that prefix before the tracer is destroyed and writes the leave
 * record. Failure records go through LogApiRecord, and every path swallows exceptions.
 */
#include "capi/ApiTrace.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "GenICamLibrary.h"
#include "bindings/HalBinding.h"
#include "outside/BoardRecord.h"
#include "vexa/templates/platform/ThreadId.h"

namespace vexa::genicam::capi {

namespace {

constexpr uint32_t kTraceLevel = tools::logging::kLevelTrace;
constexpr uint32_t kFailureLevel = tools::logging::kLevelError;

std::string ThreadIdText() {
  return std::to_string(templates::platform::CurrentThreadId());
}

std::string Hex(uint32_t value) {
  // Sixteen bytes hold the at most eight digits of a 32-bit value plus the terminator; digits are
  // lower-case without leading zeros, so 0x1A2B gives "1a2b".
  char text[16];
  std::snprintf(text, sizeof text, "%" PRIx32, value);
  return text;
}

}  // namespace

std::string FormatPointer(const void* pointer) {
  char text[24];
  // The pointer goes through uintptr_t and is widened to 64 bits, so a 32-bit build also prints 16
  // digits; 24 bytes hold them and the terminator.
  std::snprintf(text, sizeof text, "%016" PRIX64,
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

std::string FormatHandle(const char* type, const void* pointer) {
  return std::string(",handle=(") + type + ")" + FormatPointer(pointer);
}

std::string FormatFloat(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

std::string FormatText(const char* text) {
  return text != nullptr ? std::string(text) : std::string("(null)");
}

std::string FormatBoardDescription(const Fg_Struct* grabber) {
  if (grabber == nullptr) return std::string();
  VHalDevice* device = outside::BoardRecordDevice(grabber);
  return FormatHandle(kConstGrabberType, grabber) +
         ",board-index=" + std::to_string(VHalGetBoardIndex(device, 0)) +
         ",board-serial=" + Hex(VHalGetBoardInfoInt(device, "board/serial")) +
         ",board-type=" + Hex(VHalGetBoardInfoInt(device, "board/type"));
}

std::string TraceSourceFile(const char* file) {
  // The first "Runtime/" is kept, e.g. "/build/Runtime/vexa_genicam/x.cpp" gives
  // "Runtime/vexa_genicam/x.cpp"; the result is copied before the caller's string can go.
  const char* runtime = std::strstr(file, "Runtime/");
  return runtime != nullptr ? runtime : file;
}

ApiCallTracer::ApiCallTracer(Logger* logger, ApiArgumentFormatter formatter, std::string prefix,
                             std::string functionName, std::string extraText)
    : logger_(logger),
      prefix_(std::move(prefix)),
      functionName_(std::move(functionName)),
      extraText_(std::move(extraText)),
      formatter_(std::move(formatter)) {
  // The formatter runs here and again in the destructor, so the enter record shows the arguments
  // at entry and the leave record shows them at exit, out-parameters included.
  std::string record = prefix_ + formatter_() + "|Entering " + functionName_;
  if (!extraText_.empty()) record += "; " + extraText_;
  logger_->Log(kTraceLevel, record.c_str(), 0, 0);
}

ApiCallTracer::~ApiCallTracer() {
  try {
    const std::string record = prefix_ + formatter_() + "|Leaving " + functionName_;
    logger_->Log(kTraceLevel, record.c_str(), 0, 0);
  } catch (...) {
    // A record that cannot be formatted is dropped; tracing never changes a call's result.
  }
}

ApiTraceGuard::~ApiTraceGuard() {
  if (!tracer_) return;
  try {
    // Appended before the reset, because destroying the tracer is what writes the leave record; if
    // the append throws, that record still goes out without the status.
    tracer_->AppendToPrefix(",return=" + std::to_string(status_));
  } catch (...) {
  }
  tracer_.reset();
}

bool ApiTraceGuard::BeginTrace() {
  return GetLibraryLogger()->IsEnabled(kTraceLevel);
}

void ApiTraceGuard::Start(const char* file, int line, const char* functionName,
                          const ApiArgumentFormatter& formatter, std::string extraText) {
  try {
    std::string prefix = "source-file=" + TraceSourceFile(file) +
                         ",source-line=" + std::to_string(line) + ",thread-id=" + ThreadIdText();
    // If making the tracer or writing the enter record throws, no tracer is kept and no leave
    // record follows.
    tracer_ = std::make_unique<ApiCallTracer>(GetLibraryLogger(), formatter, std::move(prefix),
                                              functionName, std::move(extraText));
  } catch (...) {
    tracer_.reset();
  }
}

void ApiTraceGuard::AppendHandle(const char* type, const void* handle) noexcept {
  if (!tracer_) return;
  try {
    tracer_->AppendToPrefix(FormatHandle(type, handle));
  } catch (...) {
    // The leave record goes without the handle.
  }
}

void LogApiRecord(uint32_t level, const ApiArgumentFormatter* formatter,
                  const std::function<std::string()>& message) {
  try {
    Logger* logger = GetLibraryLogger();
    // Checked before any text is built, so a disabled level costs no formatting.
    if (!logger->IsEnabled(level)) return;
    std::string record = "thread-id=" + ThreadIdText();
    if (formatter != nullptr) record += (*formatter)();
    record += "|" + message();
    logger->Log(level, record.c_str(), 0, 0);
  } catch (...) {
    // Logging never changes a call's result.
  }
}

void LogFailure(const ApiArgumentFormatter& formatter, const char* message) {
  LogApiRecord(kFailureLevel, &formatter, [message] { return std::string(message); });
}

void LogFailure(const char* message) {
  LogApiRecord(kFailureLevel, nullptr, [message] { return std::string(message); });
}

void LogFailureWith(const ApiArgumentFormatter& formatter,
                    const std::function<std::string()>& message) {
  LogApiRecord(kFailureLevel, &formatter, message);
}

}  // namespace vexa::genicam::capi
