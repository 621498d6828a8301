// Call tracing and failure records of the library's exports.
//
// Every traced export opens an ApiCallTraceScope on entry. While the library logger is enabled at
// level 1 the scope writes an Entering record at once and a Leaving record when it ends:
//   source-file=<file>,source-line=<line>,thread-id=<tid><arguments>|Entering <function>
//   source-file=<file>,source-line=<line>,thread-id=<tid>,return=<status><arguments>|Leaving <f>
// where <arguments> is ",label=value" for each traced argument, formatted from the argument
// variables as they are at that moment. While level 1 is off, the scope costs one level test.
//
// LogApiFailure writes a failure record "thread-id=<tid><arguments>|<message>" at level 5 (it
// does not depend on the trace), using the arguments of the calling thread's outermost open scope
// but its output pointers, so the format code below an export only names its message. One call
// of an export writes one failure record: the messages given during the call, by the export and
// by everything it calls (other exports, the format routines, libtiff), are gathered and written
// when the export's scope ends, before its Leaving record, the latest first, each followed by
// ": " and the one before it, so a failure reads first as what failed and then why:
//   ...|Failed to save image: IoWriteBmp failed: cannot write /x/a.bmp: No space left on device
#ifndef PIXFILE_FRAME_APICALLTRACE_H
#define PIXFILE_FRAME_APICALLTRACE_H

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

namespace pixfile {

// Where an export opens its trace: the source file as the build names it and the line.
struct SourceLocation {
  const char* file;
  int line;
};

#define PIXFILE_HERE (::pixfile::SourceLocation{__FILE__, __LINE__})

// Appends one argument value in the record form: narrow and wide names as text (a null name as
// "NULL"), integers in signed decimal, doubles as a text stream writes them by default, bools as
// "0" or "1", other pointers as 16 upper-case hexadecimal digits.
void AppendArgumentValue(std::string& text, const char* name);
void AppendArgumentValue(std::string& text, const wchar_t* name);
void AppendArgumentValue(std::string& text, int32_t value);
void AppendArgumentValue(std::string& text, double value);
void AppendArgumentValue(std::string& text, bool value);
void AppendArgumentValue(std::string& text, const void* pointer);

// Which record the arguments are formatted for: a trace record shows every traced argument, a
// failure record all but the output pointers (IoOpenAVI's), whose addresses tell its reader
// nothing.
enum class ArgumentRecord { kTrace, kFailure };

// Formats the traced arguments of one call.
class ArgumentFormatter {
 public:
  virtual void AppendTo(std::string& text, ArgumentRecord record) const = 0;

 protected:
  ~ArgumentFormatter() = default;
};

// One traced argument: its label and a reference to the caller's variable.
template <typename T>
struct TraceArg {
  const char* label;
  const T& value;
};

template <typename T>
TraceArg<T> Arg(const char* label, const T& value) {
  return TraceArg<T>{label, value};
}

template <typename... T>
class TraceArguments final : public ArgumentFormatter {
 public:
  explicit TraceArguments(TraceArg<T>... arguments) : arguments_(arguments...) {}

  void AppendTo(std::string& text, ArgumentRecord record) const override {
    std::apply([&](const auto&... argument) { (Append(text, record, argument), ...); }, arguments_);
  }

 private:
  template <typename U>
  static void Append(std::string& text, ArgumentRecord record, const TraceArg<U>& argument) {
    if constexpr (std::is_pointer_v<U> && !std::is_same_v<U, const char*> &&
                  !std::is_same_v<U, const wchar_t*>) {
      if (record == ArgumentRecord::kFailure) return;
    }
    text += ',';
    text += argument.label;
    text += '=';
    AppendArgumentValue(text, argument.value);
  }

  std::tuple<TraceArg<T>...> arguments_;
};

// The formatter of a call's arguments: TraceArgs(Arg("filename", filename), Arg("width", width)).
template <typename... T>
TraceArguments<T...> TraceArgs(TraceArg<T>... arguments) {
  return TraceArguments<T...>(arguments...);
}

// The formatter of a call that traces no arguments.
const ArgumentFormatter& NoArguments();

class ApiCallTracer;

// The trace of one call, from its construction to the end of its scope. Scopes nest per thread.
// A negative status is noted at the end (vexa/tools/codes/CodeNotes.h).
class ApiCallTraceScope {
 public:
  ApiCallTraceScope(const char* function, SourceLocation where, const ArgumentFormatter& arguments);
  ~ApiCallTraceScope();
  ApiCallTraceScope(const ApiCallTraceScope&) = delete;
  ApiCallTraceScope& operator=(const ApiCallTraceScope&) = delete;

  // Sets the status that the Leaving record shows after ",return=" (0 until set).
  void RecordStatus(int32_t status) { status_ = status; }

  // Records status and hands it back, for `return trace.Return(status);`.
  int32_t Return(int32_t status) {
    status_ = status;
    return status;
  }

  const ArgumentFormatter& Arguments() const { return arguments_; }

 private:
  friend void LogApiFailure(const char* message, uint32_t level);

  // The calling thread's outermost open scope, or null.
  static ApiCallTraceScope* Outermost();
  // Puts message in front of the failure messages gathered so far.
  void AddFailure(const char* message) noexcept;

  const ArgumentFormatter& arguments_;
  ApiCallTraceScope* enclosing_;
  std::unique_ptr<ApiCallTracer> tracer_;
  int32_t status_ = 0;
  std::string failure_;  // the outermost scope's: the call's failure messages, the latest first
};

// Gives a failure message (level 5) to the calling thread's outermost trace scope, which writes
// the call's one failure record when it ends; without a scope, the record is written at once.
// Records of other levels (2 for progress, 4 for warnings) are written at once, with the
// innermost scope's arguments. Nothing is composed unless the library logger is enabled at the
// level.
void LogApiFailure(const char* message, uint32_t level = 5);

// Gives LogApiFailure (level 5) the message of a file operation that the system refused:
// "cannot <action> <path>: <the system's text of error>", for example "cannot open /x/a.rsd: No
// such file or directory" (without the reason where error is 0). Nothing is composed unless the
// library logger is enabled at that level.
void LogFileFailure(const char* action, const char* path, int error);

// Writes a progress record of message at level 2, in the form of a failure record.
inline void LogApiProgress(const char* message) {
  LogApiFailure(message, 2);
}

// Gives message to the call's failure record (LogApiFailure, level 5) and hands code back, for an
// export body's
// `return ApiFailure("Invalid buffer", IO_ERROR_INVALID_PARAMETER);`.
inline int32_t ApiFailure(const char* message, int32_t code) {
  LogApiFailure(message);
  return code;
}

}  // namespace pixfile

#endif  // PIXFILE_FRAME_APICALLTRACE_H
