#include "formats/TextFileSave.h"

#include <string>

#include "GenICamLibrary.h"
#include "filesave/FileSave.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::genicam {
namespace {

// Writes the failure record of a save that fell short. Memory that runs out loses the record,
// never the save's answer.
void RecordShortfall(const char* path, filesave::SaveShortfall shortfall) noexcept {
  const char* text = filesave::ShortfallText(shortfall);
  if (text == nullptr) return;
  try {
    tools::logging::LogThreadRecord(GetLibraryLogger(), tools::logging::kLevelError,
                                    std::string("File '") + path + "' " + text);
  } catch (...) {
  }
}

}  // namespace

TextFileSaved SaveTextFile(const char* path, std::string_view text, std::size_t maxBytes) {
  if (text.size() > maxBytes) return TextFileSaved::kNotSaved;
  const filesave::SaveOutcome outcome =
      filesave::SaveFileText(path, text, {'\n', static_cast<off_t>(maxBytes)});
  RecordShortfall(path, outcome.shortfall);
  if (outcome.saved) return TextFileSaved::kSaved;
  return outcome.notOpened ? TextFileSaved::kNotOpened : TextFileSaved::kNotSaved;
}

}  // namespace vexa::genicam
