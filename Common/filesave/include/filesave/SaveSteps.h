// The steps of a save, and a hook that tests set to act between two of them (and one after a
// load's read): a race that a busy machine makes now and then is made certain by acting at a
// chosen step.
#pragma once

#include <functional>

namespace filesave {

// The points a save passes, in order; a save that starts again passes them again.
enum class SaveStep {
  kTargetOpened,      // the path's file is open, or, where no file is, its folder
  kFolderNamed,       // the opened file's folder is named (links resolved), not yet opened
  kFolderChecked,     // the folder is open and holds the opened file under its name
  kLeftoversChecked,  // leftovers of killed saves of the target are removed (looked for once)
  kNewFileMade,       // the new file exists, without its text
  kNewFileWritten,    // the new file holds the whole text, flushed
  kNewFileNamed,      // the new file has its hidden name, before the check that precedes the rename
  kNewFileInPlace,    // the path names the new file (renamed or linked), the folder not yet flushed
  kInPlaceLocked,     // a write in place holds the file's lock (where it got one), nothing read yet
};

// Called on the saving thread at every step of every save, until replaced; an empty hook (the
// default) does nothing. For tests only.
using SaveStepHook = std::function<void(SaveStep)>;
void SetSaveStepHook(SaveStepHook hook);

// Called on a loading thread once a load (ReadBoundedFile) has read a whole text that the path
// still gives, before it hands the text to its caller, until replaced; an empty hook (the
// default) does nothing. For tests only: to hold a load between its read and what its caller
// makes of the text.
using LoadReadHook = std::function<void()>;
void SetLoadReadHook(LoadReadHook hook);

}  // namespace filesave
