// What a save of a file's text did.
#pragma once

namespace filesave {

// What a save left short of what it should, beside its answer, for the caller's error record.
enum class SaveShortfall {
  kNone,
  // The save failed while it wrote the file in place and could not give it back its old text:
  // the file holds neither that text nor the new one whole.
  kDamaged,
  // The save put the whole text in the file's place, and a later step failed where the file's old
  // text could not be given its name back (on a file system that exchanges no names, or where the
  // exchange back failed too):
  // an owner, group, mode or extended attribute that the file got during the save could not all
  // be given to the saved file, which is no more open than the file was;
  kNotAllCarried,
  // its folder could not be flushed to the disk, so a power cut may still lose the save;
  kNotFlushed,
  // the file it replaced could not be removed and stays beside it under a hidden name.
  kReplacedLeft,
};

// What an error record of a save that fell short says after the file's name ("is damaged: ...",
// "holds the saved text, but ..."); null for kNone.
const char* ShortfallText(SaveShortfall shortfall);

// Why a save put no text in the file (filesave/FileReasons.h gives the words of an error record).
enum class NotSavedBecause {
  // A call of the system failed: SaveOutcome::systemError tells its error (0 where none was set).
  kSystemError,
  // The path names a folder, a FIFO, a device or a socket.
  kNoRegularFile,
  // Someone else kept a write lock of the file all through the wait.
  kWriterStayed,
  // Other saves replaced the file each time this one began.
  kKeptReplaced,
  // The folder, there and open, takes no new file: the kernel answers "no such file" for the
  // name in it (a folder of /proc, or one removed meanwhile).
  kFolderTakesNoFile,
  // The file was to be written in place, and its old bytes, kept aside until the new ones are
  // whole, could not be: no room for them where they are kept (a folder for temporary files on a
  // disk, else the file's own folder), or they could not be read. SaveOutcome::systemError tells
  // the error of the last place tried (0 where none could be tried).
  kOldBytesNotKept,
};

struct SaveOutcome {
  // True once the whole text is in the file.
  bool saved;
  // What the save left short: with `saved`, what a step after the text took the file's name
  // could not do where the old file could not be given its name back; without, kDamaged where a
  // write in place could not give the file its old text back.
  SaveShortfall shortfall;
  // Without `saved`: true where nothing was opened for writing because the file could not be
  // opened or made: the path names a folder or leads into no folder, or the kernel refused the
  // open or the making of a new file (no permission, a read-only file system, no room for a new
  // file, ...). A path that names no regular file (a FIFO, a device) is not of these.
  bool notOpened = false;
  // Without `saved`, why.
  NotSavedBecause because = NotSavedBecause::kSystemError;
  // Without `saved`, where `because` is kSystemError: the error (errno) of the call that failed.
  int systemError = 0;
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
// As kSaveFailed, where the file could not be opened or made (`notOpened`).
constexpr SaveOutcome kNotOpened{false, SaveShortfall::kNone, true};
// As kNotOpened, where the path names a folder.
constexpr SaveOutcome kFolderAtPath{false, SaveShortfall::kNone, true,
                                    NotSavedBecause::kNoRegularFile};
// As kSaveFailed, where the path names no regular file (a FIFO, a device or a socket).
constexpr SaveOutcome kNoRegularFile{false, SaveShortfall::kNone, false,
                                     NotSavedBecause::kNoRegularFile};
// As kNotOpened, where the file's folder takes no new file.
constexpr SaveOutcome kFolderTakesNoFile{false, SaveShortfall::kNone, true,
                                         NotSavedBecause::kFolderTakesNoFile};
// As kSaveFailed, where someone else kept a write lock of the file all through the wait.
constexpr SaveOutcome kWriterStayed{false, SaveShortfall::kNone, false,
                                    NotSavedBecause::kWriterStayed};
// As kSaveFailed, where other saves replaced the file each time this one began.
constexpr SaveOutcome kKeptReplaced{false, SaveShortfall::kNone, false,
                                    NotSavedBecause::kKeptReplaced};
// As kSaveFailed, where a write in place could not keep the old bytes aside, nothing changed.
constexpr SaveOutcome kOldBytesNotKept{false, SaveShortfall::kNone, false,
                                       NotSavedBecause::kOldBytesNotKept};
// A write in place failed and the old text could not be given back whole (WriteOver): the file
// holds neither text whole.
constexpr SaveOutcome kSaveDamaged{false, SaveShortfall::kDamaged};

}  // namespace filesave
