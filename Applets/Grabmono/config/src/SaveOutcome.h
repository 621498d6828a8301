// What a save of a file's text did.
#pragma once

#include "grabmono/config/SaveShortfall.h"

namespace grabmono {

struct SaveOutcome {
  // True once the whole text is in the file.
  bool saved;
  // What the save left short: with `saved`, what a step after the text took the file's name
  // could not do where the old file could not be given its name back; without, kDamaged where a
  // write in place could not give the file its old text back.
  SaveShortfall shortfall;
};

// The whole text is in the file and flushed to the disk, the folder too where its file system
// can flush folders.
constexpr SaveOutcome kSaveDone{true, SaveShortfall::kNone};
// The text could not be put there: a failed replacement, a write lock that stayed all through
// the wait, and a write in place that failed leave the file as it was (a replacement that failed
// once the new file had the name gave the name back to the old file, a write in place that
// changed it gave the old text back byte for byte); a failed save of a new file leaves none, and
// no file of the save's own is left.
constexpr SaveOutcome kSaveFailed{false, SaveShortfall::kNone};
// A write in place failed and the old text could not be given back whole (WriteOver): the file
// holds neither text whole.
constexpr SaveOutcome kSaveDamaged{false, SaveShortfall::kDamaged};

}  // namespace grabmono
