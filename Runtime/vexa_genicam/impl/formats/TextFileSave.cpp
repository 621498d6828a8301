/*
 * Builds the library's error records for text files and runs their saves. SaveTextFile refuses
 * text over maxBytes before any disk access, otherwise hands it to filesave::SaveFileText and
 * turns the outcome into one of three answers. RecordNotSaved and NotSavedForMemory share the "not
 * saved" record text, and every record goes through RecordError, so a failing log never reaches
 * the caller.
 */
#include "formats/TextFileSave.h"

#include <string>

#include "GenICamLibrary.h"
#include "StatusCodes.h"
#include "filesave/FileReasons.h"
#include "filesave/FileSave.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {
namespace {

// Writes an error record of the library, its text composed here. Memory that runs out loses the
// record, never the caller's answer.
template <typename Compose>
void RecordError(const Compose& compose) noexcept {
  // compose() runs inside the try, so memory that runs out while building the text is swallowed as
  // well.
  try {
    tools::logging::LogThreadRecord(GetLibraryLogger(), tools::logging::kLevelError, compose());
  } catch (...) {
  }
}

// The text of the record of a file that is not saved.
std::string NotSavedText(const char* what, const char* path, const std::string& reason) {
  return std::string(what) + " not saved: file '" + path + "': " + reason;
}

}  // namespace

void RecordNotSaved(const char* what, const char* path, const char* reason) noexcept {
  RecordError([&] { return NotSavedText(what, path, reason); });
}

int NotSavedForMemory(const char* what, const char* path) noexcept {
  RecordNotSaved(what, path, "memory ran out before it was written");
  return status::kFileAccess;
}

TextFileSaved SaveTextFile(const char* what, const char* path, std::string_view text,
                           std::size_t maxBytes) {
  // Checked before the save is called, so an oversized text never touches the earlier file.
  if (text.size() > maxBytes) {
    RecordError([&] {
      return NotSavedText(what, path,
                          "its text would be larger than " + std::to_string(maxBytes) +
                              " bytes, the largest file its load reads");
    });
    return TextFileSaved::kNotSaved;
  }
  const filesave::SaveOutcome outcome =
      filesave::SaveFileText(path, text, {'\n', static_cast<off_t>(maxBytes), 0});
  // One record at most: a shortfall is reported even for a saved file and takes the place of the
  // not-saved reason.
  if (const char* shortfall = filesave::ShortfallText(outcome.shortfall)) {
    RecordError([&] { return std::string(what) + " '" + path + "' " + shortfall; });
  } else if (!outcome.saved) {
    RecordError([&] { return NotSavedText(what, path, filesave::SaveFailureReason(outcome)); });
  }
  if (outcome.saved) return TextFileSaved::kSaved;
  return outcome.notOpened ? TextFileSaved::kNotOpened : TextFileSaved::kNotSaved;
}

}  // namespace vexa::genicam
