// Why a save or a load of a file did not take place, in the words of an error record: one text
// for every caller of the one save, which writes it with the file's name on its own logger.
#pragma once

#include <cstddef>
#include <string>

#include "filesave/BoundedFileRead.h"
#include "filesave/SaveOutcome.h"

namespace filesave {

// Why a save put no text in the file, as a record says it after the file's name and "not
// saved: ": "it cannot be written (No space left on device)", "it is a folder", "it is no regular
// file (a FIFO, a device or a socket)", "someone else kept it locked for writing for a minute",
// "other saves kept replacing it". Empty for a save that put the text in the file (what such a
// save left short has its own words: ShortfallText).
std::string SaveFailureReason(const SaveOutcome& outcome);

// Why a load read no whole text from a file (ReadBoundedFile's result and system error, and the
// bound it was given), as a record says it: "it cannot be opened (No such file or directory)",
// "it is a folder", "it is no regular file (a FIFO, a device or a socket)", "it is larger than
// <maxBytes> bytes", "it cannot be read (Input/output error)", "saves kept replacing it while it
// was read", "someone else kept it locked for writing for a minute". Empty for kRead.
std::string ReadFailureReason(BoundedReadResult result, int systemError, std::size_t maxBytes);

}  // namespace filesave
