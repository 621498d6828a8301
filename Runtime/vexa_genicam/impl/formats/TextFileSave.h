// Saving the camera-control library's text files (link profiles, low-level link profiles, camera
// parameter files) through the run-time's one save (filesave/FileSave.h): the whole text made in
// memory first, then put in the file's place so that every failure leaves the earlier file as it
// was.
#pragma once

#include <cstddef>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>

namespace vexa::genicam {

// A stream that makes a file's text in memory. Memory that runs out throws std::bad_alloc
// through it, where a plain string stream would only mark itself bad and keep a text cut short.
class TextInMemory : public std::ostringstream {
 public:
  TextInMemory() { exceptions(std::ios::badbit); }
};

// What SaveTextFile came to.
enum class TextFileSaved {
  kSaved,      // the file holds the text whole
  kNotOpened,  // the file could not be opened or made: nothing opened (filesave `notOpened`)
  kNotSaved,   // the text could not be put there, or is longer than `maxBytes`
};

// Saves `text` at `path` where it is at most `maxBytes` long, the largest file the format's
// load reads (so a save never writes what its load refuses); where the file is written in place,
// the rest of a longer old text is blanked with line ends, which every format's reader skips.
// kNotSaved leaves the earlier file byte for byte (where none was, none is), except where a
// write in place failed and could not give the file its old text back (a disk that fails every
// write). A save that puts no text in the file writes one error record, "<what> not saved: file
// '<path>': " and why (RecordNotSaved); a damaged file, and a saved one that a step after the
// text left short (its folder not flushed, ...), get an error record "<what> '<path>' " and what
// it left. `what` names the kind of file: "Board configuration", "Camera parameter file", ...
// Memory that runs out throws std::bad_alloc, the file as it was.
TextFileSaved SaveTextFile(const char* what, const char* path, std::string_view text,
                           std::size_t maxBytes);

// Writes the one error record (level 5, "vexa.genicam.lib") of a file of kind `what` that is not
// saved: "<what> not saved: file '<path>': <reason>". Memory that runs out loses the record.
void RecordNotSaved(const char* what, const char* path, const char* reason) noexcept;

// The answer of a save of a board's file (a board configuration, a low-level link profile) whose
// memory ran out: -1006, a file that could not be written (the earlier file as it was), with the
// one record of a file of kind `what` at `path` (not null) that is not saved.
int NotSavedForMemory(const char* what, const char* path) noexcept;

}  // namespace vexa::genicam
