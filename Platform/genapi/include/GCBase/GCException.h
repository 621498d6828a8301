// The exceptions of the node-map engine. As in the GenICam standard's interface they do not
// derive from std::exception: a caller that guards only standard exceptions does not take
// them. Every exception carries a description and the source file and line that raised it.
#pragma once

#include <GCBase/GCExport.h>
#include <GCBase/GCString.h>

#include <stdexcept>
#include <string>

namespace GenICam {

class GENICAM_API GenericException {
 public:
  GenericException(const gcstring& description, const char* sourceFile, unsigned sourceLine);
  virtual ~GenericException();

  // The plain description, without source position or kind.
  const char* GetDescription() const { return description_.c_str(); }
  const char* GetSourceFileName() const { return sourceFile_.c_str(); }
  unsigned GetSourceLine() const { return sourceLine_; }
  // The kind of the exception, for example "AccessException".
  virtual const char* GetExceptionType() const { return "GenericException"; }
  // The full message: kind, description and source position.
  const char* what() const;

 private:
  gcstring description_;
  gcstring sourceFile_;
  unsigned sourceLine_;
  mutable gcstring message_;
};

#define GENICAM_DECLARE_EXCEPTION(Kind)                             \
  class GENICAM_API Kind : public GenericException {                \
   public:                                                          \
    using GenericException::GenericException;                       \
    ~Kind() override;                                               \
    const char* GetExceptionType() const override { return #Kind; } \
  };

// A value outside a feature's range, or a buffer of the wrong size.
GENICAM_DECLARE_EXCEPTION(OutOfRangeException)
// A feature that is not implemented, not available, locked or of the wrong access mode, or
// a port that is not connected.
GENICAM_DECLARE_EXCEPTION(AccessException)
// An argument the call cannot use, for example an unknown enumeration entry.
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException)
// A property of a node that is missing or malformed.
GENICAM_DECLARE_EXCEPTION(PropertyException)
// A fault in the description or in the use of the interface (cycles, null pointers).
GENICAM_DECLARE_EXCEPTION(LogicalErrorException)
// A failure while running: a malformed description, a port failure, a formula fault.
GENICAM_DECLARE_EXCEPTION(RuntimeException)
GENICAM_DECLARE_EXCEPTION(TimeoutException)
GENICAM_DECLARE_EXCEPTION(BadAllocException)
GENICAM_DECLARE_EXCEPTION(DynamicCastException)

#undef GENICAM_DECLARE_EXCEPTION

// Raised when the register port fails a read or write with a standard exception (std::bad_alloc,
// memory that runs out, passes on as it is). It is a
// RuntimeException carrying the port's message as its description, and at the same time a
// std::runtime_error with the same text, so callers that guard feature access with
// catch (std::exception&) keep seeing the port's failure and its text.
class GENICAM_API PortFailureException : public RuntimeException, public std::runtime_error {
 public:
  PortFailureException(const gcstring& description, const char* sourceFile, unsigned sourceLine);
  ~PortFailureException() override;
  const char* GetExceptionType() const override { return "RuntimeException"; }
  using RuntimeException::what;
};

}  // namespace GenICam
