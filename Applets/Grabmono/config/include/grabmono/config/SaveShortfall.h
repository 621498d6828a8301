// The shortfalls of a configuration save, which the applet records as errors.
#pragma once

namespace grabmono {

// What a save left short of what it should, beside its answer, for the applet's error record.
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

}  // namespace grabmono
