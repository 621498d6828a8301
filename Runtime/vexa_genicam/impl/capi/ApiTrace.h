// Call tracing and failure records of the C interface, all on the library logger
// "vexa.genicam.lib".
//
// A traced export writes an enter record when it starts and a leave record when it ends (level
// 1), both made of a key part, the export's argument text, "|" and a message:
//   enter: "source-file=<f>,source-line=<n>,thread-id=<tid>" + args + "|Entering <name>[; <extra>]"
//   leave: the same key part [+ ",handle=(<type>)<ptr>"] + ",return=<status>" + args +
//          "|Leaving <name>"
// Where an export detects a failure it writes "thread-id=<tid>" + args + "|" + message at level 5
// (exports without an argument text leave it out). Nothing is formatted while the level is off.
//
// Linux forms of the values (fixed here, used by every export):
//   pointers  16 upper-case hexadecimal digits with leading zeros, no prefix (null: 16 zeros)
//   types     the C declarations of the handle types, e.g. "struct VgcBoardHandle *"
//   source    the source path from "Runtime/" on, e.g. "Runtime/vexa_genicam/impl/capi/X.cpp"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "outside/GrabcoreEntries.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam::capi {

using Logger = tools::logging::Logger;

// Formats the call's arguments at the moment it is called (it refers to the export's own
// argument variables). Every argument text begins with ",".
using ApiArgumentFormatter = std::function<std::string()>;

// Type texts of the handles in argument texts.
inline constexpr const char* kBoardHandleType = "struct VgcBoardHandle *";
inline constexpr const char* kCameraHandleType = "struct VgcCameraHandle *";
inline constexpr const char* kCameraInfoType = "struct VgcCameraInfo *";
inline constexpr const char* kGrabberType = "struct Fg_Struct *";
inline constexpr const char* kConstGrabberType = "struct Fg_Struct const *";

// 16 upper-case hexadecimal digits.
std::string FormatPointer(const void* pointer);
// ",handle=(" + type + ")" + FormatPointer(pointer).
std::string FormatHandle(const char* type, const void* pointer);
// The default floating-point form of a standard stream: six significant digits, general.
std::string FormatFloat(double value);
// Text of a possibly null C string for extra texts: the text itself, or "(null)".
std::string FormatText(const char* text);
// The board description of a traced Vgc_initBoardEx: empty for null, else
// ",handle=(struct Fg_Struct const *)<ptr>,board-index=<n>,board-serial=<hex>,board-type=<hex>"
// from the HAL device of the record.
std::string FormatBoardDescription(const Fg_Struct* grabber);
// The path of a source file from its "Runtime/" folder on (the whole path when it has none).
std::string TraceSourceFile(const char* file);

// The tracer of one traced call: writes the enter record when made and the leave record when
// destroyed.
class ApiCallTracer {
 public:
  ApiCallTracer(Logger* logger, ApiArgumentFormatter formatter, std::string prefix,
                std::string functionName, std::string extraText = std::string());
  ~ApiCallTracer();
  ApiCallTracer(const ApiCallTracer&) = delete;
  ApiCallTracer& operator=(const ApiCallTracer&) = delete;

  void AppendToPrefix(const std::string& text) { prefix_ += text; }

 private:
  Logger* logger_;
  std::string prefix_;
  std::string functionName_;
  std::string extraText_;
  ApiArgumentFormatter formatter_;
};

// Scope guard of a traced export, declared first in the export so that it ends last. It holds
// the tracer (none while level 1 is off) and the call's status, and on destruction appends
// ",return=<status>" and ends the tracer. Nothing of it throws: a record that cannot be made (no
// memory) is left out, or written without the part that failed, and the call's result stays.
class ApiTraceGuard {
 public:
  ApiTraceGuard() = default;
  ~ApiTraceGuard();
  ApiTraceGuard(const ApiTraceGuard&) = delete;
  ApiTraceGuard& operator=(const ApiTraceGuard&) = delete;

  // Opens the call's trace when the library logger enables level 1: builds the prefix from
  // file and line, asks extra() for the extra text and writes the enter record.
  template <typename ExtraFn>
  void Open(const char* file, int line, const char* functionName,
            const ApiArgumentFormatter& formatter, ExtraFn&& extra);
  void Open(const char* file, int line, const char* functionName,
            const ApiArgumentFormatter& formatter) {
    Open(file, line, functionName, formatter, [] { return std::string(); });
  }

  // Appends the handed-out handle to the leave record; nothing while not tracing.
  void AppendHandle(const char* type, const void* handle) noexcept;

  // Stores the call's status and returns it.
  int32_t Return(int32_t status) {
    status_ = status;
    return status;
  }

 private:
  bool BeginTrace();
  void Start(const char* file, int line, const char* functionName,
             const ApiArgumentFormatter& formatter, std::string extraText);

  std::unique_ptr<ApiCallTracer> tracer_;
  int32_t status_ = 0;
};

template <typename ExtraFn>
void ApiTraceGuard::Open(const char* file, int line, const char* functionName,
                         const ApiArgumentFormatter& formatter, ExtraFn&& extra) {
  try {
    if (!BeginTrace()) return;
    Start(file, line, functionName, formatter, extra());
  } catch (...) {
    // No memory for the trace: the call runs untraced.
  }
}

// Writes "thread-id=<tid>" + formatter() + "|" + message() at level on the library logger, when
// it enables the level. formatter may be null (no argument text). Never throws: a record that
// cannot be made is left out.
void LogApiRecord(uint32_t level, const ApiArgumentFormatter* formatter,
                  const std::function<std::string()>& message);

// Failure records (level 5) with and without the argument text.
void LogFailure(const ApiArgumentFormatter& formatter, const char* message);
void LogFailure(const char* message);
// The same with a message composed only when the record is written.
void LogFailureWith(const ApiArgumentFormatter& formatter,
                    const std::function<std::string()>& message);

}  // namespace vexa::genicam::capi

// Opens the call trace of an export at the line of this statement.
#define VGC_TRACE_CALL(guard, name, ...) (guard).Open(__FILE__, __LINE__, name, __VA_ARGS__)
