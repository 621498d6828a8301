/*
 * Maps each save shortfall to a sentence on the state of the saved file, worded to follow the
 * file's name; kNone gets nullptr.
 */
#include "filesave/SaveOutcome.h"

namespace filesave {

const char* ShortfallText(SaveShortfall shortfall) {
  switch (shortfall) {
    case SaveShortfall::kNone:
      break;
    case SaveShortfall::kDamaged:
      return "is damaged: the save failed while it wrote the file in place and could not give it "
             "back its old text";
    case SaveShortfall::kNotAllCarried:
      return "holds the saved text, but an owner, group, mode or extended attribute that the file "
             "got during the save could not all be given to it (it is no more open than it was)";
    case SaveShortfall::kNotFlushed:
      return "holds the saved text, but its folder could not be flushed to the disk: a power cut "
             "may still lose the save";
    case SaveShortfall::kReplacedLeft:
      return "holds the saved text, but the file it replaced could not be removed and stays "
             "beside it under a hidden name";
  }
  // Reached for kNone and for any value outside the enumerators.
  return nullptr;
}

}  // namespace filesave
