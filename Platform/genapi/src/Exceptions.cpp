/*
 * Defines the GenICam exception bodies. The base stores the description, source file and line.
 * what() builds the full message on its first call and keeps it in message_, so the returned
 * pointer refers to that member. The subclass destructors are defaulted here. PortFailureException
 * also derives from std::runtime_error, carrying the same description.
 */
#include <GCBase/GCException.h>

namespace GenICam {

GenericException::GenericException(const gcstring& description, const char* sourceFile,
                                   unsigned sourceLine)
    : description_(description),
      sourceFile_(sourceFile ? sourceFile : ""),
      sourceLine_(sourceLine) {}

GenericException::~GenericException() = default;

const char* GenericException::what() const {
  // The message is built lazily, once; later calls return the cached text.
  if (message_.empty())
    message_ = gcstring(GetExceptionType()) + ": " + description_ + " : thrown in " + sourceFile_ +
               ", line " + std::to_string(sourceLine_);
  return message_.c_str();
}

OutOfRangeException::~OutOfRangeException() = default;
AccessException::~AccessException() = default;
InvalidArgumentException::~InvalidArgumentException() = default;
PropertyException::~PropertyException() = default;
LogicalErrorException::~LogicalErrorException() = default;
RuntimeException::~RuntimeException() = default;
TimeoutException::~TimeoutException() = default;
BadAllocException::~BadAllocException() = default;
DynamicCastException::~DynamicCastException() = default;

PortFailureException::PortFailureException(const gcstring& description, const char* sourceFile,
                                           unsigned sourceLine)
    : RuntimeException(description, sourceFile, sourceLine),
      std::runtime_error(description.str()) {}

PortFailureException::~PortFailureException() = default;

}  // namespace GenICam
