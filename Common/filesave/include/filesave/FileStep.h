// A caller's work on one file that comes whole in the order of this process's saves and loads of
// the file: a save's snapshot of what it saves and its write, a load's read and what it makes of
// the text.
#pragma once

namespace filesave {

// Holds, among the saves and loads of this process, the turn of the name the path gives (in the
// folder it leads to, links followed) and the turn of the file that name gives (its device and
// inode), from its making to its end, whichever of the file's names the path gives (another hard
// link, a symbolic link, "./", "sub/../"); where the path names no file yet, only the name's, the
// name a save makes it under (a dangling link followed), which every name of the new file gives.
// Where the name gives another file once the turns are had, or once a save or load within the step
// opens it (a save before this step replaced the file by rename, or made it, or another program
// replaced it), the step keeps the name's turn and takes that file's instead: steps of one name
// keep the order in which they asked whatever files it gives, and steps of one file never overlap.
// The saves and loads that the thread makes meanwhile (SaveFileText, ReadBoundedFile) take their
// turns of the name and the file from it, so that a save whose snapshot is made within the step
// is never overwritten by a save of another thread whose snapshot is older, and a load that applies
// its text within the step applies what the file held at its turn.
//
// A step waits for the steps, saves and loads of the file and of the name that other threads of
// this process began before it, at most a minute (kWriterWaitSeconds) in all, as a load waits for
// another process's writer; a load step waits so for all but a save that holds no lock of the file
// (one that has not yet chosen its way, or replaces the file), which it waits for at most two
// seconds, after which its load reads what the path names, as a load of another process does.
// Where the minute passes, the saves and loads that the thread makes within the step answer
// kWriterStayed at once, touching nothing: so a step that waits for another thread's step, which in
// turn waits for a lock that the first thread holds (a caller's lock taken before its save), ends.
// A caller holds no lock of its own that other calls wait for across the waits of its step. A step
// within a step of the same thread joins the outer one, and so do the saves and loads of other
// files within it (they take the turns of their files only). Where the path's folder cannot be
// told, the step takes no turn, and its saves and loads take their own. Memory that runs out throws
// std::bad_alloc before anything is waited for (where it runs out after a wait, the turns had are
// kept).
class FileStep {
 public:
  enum class Kind { kSave, kLoad };

  FileStep(const char* path, Kind kind);
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
};

}  // namespace filesave
