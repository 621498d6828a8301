// A caller's work on one file that comes whole in the order of this process's saves and loads of
// the file: a save's snapshot of what it saves and its write, a load's read and what it makes of
// the text.
#pragma once

namespace filesave {

// Holds the turn of the file the path names among the saves and loads of this process, from its
// making to its end: the turn of what identifies the file (its device and inode, links followed),
// whichever of its names the path gives (another hard link, a symbolic link, "./", "sub/../");
// where the path names no file yet, of the name a save makes it under in its folder (a dangling
// link followed), which every name of the new file gives. Where the path names another file once
// the turn is had (a save before this step replaced the file, or made it), the step takes that
// file's turn instead: steps of one file never overlap. The saves and loads that the thread makes
// meanwhile (SaveFileText, ReadBoundedFile) take their turns of the name and the file from it, so
// that a save whose snapshot is made within the step is never overwritten by a save of another
// thread whose snapshot is older, and a load that applies its text within the step applies what
// the file held at its turn.
//
// A step waits for the steps, saves and loads of the file that other threads of this process
// began before it, at most a minute (kWriterWaitSeconds), as a load waits for another process's
// writer; a load step waits so for all but a save that holds no lock of the file (one that has not
// yet chosen its way, or replaces the file), which it waits for at most two seconds, after which
// its load reads what the path names, as a load of another process does. Where the minute passes,
// the saves and loads that the thread makes within the step answer kWriterStayed at once, touching
// nothing: so a step that waits for another thread's step, which in turn waits for a lock that the
// first thread holds (a caller's lock taken before its save), ends. A step within a step of the
// same thread joins the outer one, and so do the saves and loads of other files within it (they
// take the turns of their files only). Where the path's folder cannot be told, the step takes no
// turn, and its saves and loads take their own. Memory that runs out throws std::bad_alloc before
// anything is waited for (a look at the path after a wait that runs out of memory keeps the turn
// had).
class FileStep {
 public:
  enum class Kind { kSave, kLoad };

  FileStep(const char* path, Kind kind);
  ~FileStep();
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;
};

}  // namespace filesave
