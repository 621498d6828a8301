/*
 * Turns a save's outcome, or a bounded read's result, into a short reason for the user, empty on
 * success. Each case picks a fixed text, and cases with a system error add the system's text of it
 * in brackets through WithSystemError.
 */
#include "filesave/FileReasons.h"

#include <cerrno>

#include "vexa/templates/platform/Environment.h"

namespace filesave {
namespace {

// Both a save and a load give this text when a writer's lock outlasted the wait.
constexpr const char* kWriterStayedText = "someone else kept it locked for writing for a minute";
constexpr const char* kNoRegularFileText = "it is no regular file (a FIFO, a device or a socket)";

// "<what>", followed by the system's text of `error` in brackets where there is one.
std::string WithSystemError(const char* what, int error) {
  // Zero means no error was recorded: the bare text stands alone.
  if (error == 0) return what;
  return std::string(what) + " (" + vexa::templates::platform::GetSystemErrorText(error) + ")";
}

}  // namespace

std::string SaveFailureReason(const SaveOutcome& outcome) {
  if (outcome.saved) return std::string();
  switch (outcome.because) {
    case NotSavedBecause::kSystemError:
      break;
    case NotSavedBecause::kNoRegularFile:
      // notOpened tells a folder at the path from a FIFO, device or socket.
      return outcome.notOpened ? "it is a folder" : kNoRegularFileText;
    case NotSavedBecause::kWriterStayed:
      return kWriterStayedText;
    case NotSavedBecause::kKeptReplaced:
      return "other saves kept replacing it";
    case NotSavedBecause::kFolderTakesNoFile:
      // The error here is always ENOENT, whatever the outcome recorded.
      return WithSystemError("its folder takes no new file", ENOENT);
    case NotSavedBecause::kOldBytesNotKept:
      return WithSystemError(
          "it is written in place, and its old bytes, kept aside until the new ones are whole, "
          "could not be kept in the folder for temporary files ($TMPDIR, else /tmp, where it is "
          "on a disk) nor in its own folder",
          outcome.systemError);
  }
  // kSystemError ends here, with the error the save recorded.
  return WithSystemError("it cannot be written", outcome.systemError);
}

std::string ReadFailureReason(BoundedReadResult result, int systemError, std::size_t maxBytes) {
  switch (result) {
    case BoundedReadResult::kRead:
      break;
    case BoundedReadResult::kNoFile:
      // A zero error means a folder was found; otherwise the open or fstat failed.
      return systemError == 0 ? "it is a folder"
                              : WithSystemError("it cannot be opened", systemError);
    case BoundedReadResult::kNotRegular:
      return kNoRegularFileText;
    case BoundedReadResult::kTooLarge:
      return "it is larger than " + std::to_string(maxBytes) + " bytes";
    case BoundedReadResult::kReadFailed:
      // A zero error means every attempt found the file replaced, with no failed call.
      return systemError == 0 ? "saves kept replacing it while it was read"
                              : WithSystemError("it cannot be read", systemError);
    case BoundedReadResult::kWriterStayed:
      return kWriterStayedText;
  }
  // Reached only for kRead, whose reason is empty.
  return std::string();
}

}  // namespace filesave
