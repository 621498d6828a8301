// The pictures that a sequence file opened for reading holds, taken from the file itself: the
// counts of its header are those its writer recorded, checked against the file's length.
#pragma once

#include "sequence/SequenceFile.h"

namespace pixfile {

// Cuts the picture count of reader seq's header (nrOfImages) to the records that lie wholly in
// the file. The count is the one the writer recorded: the final one of a closed recording, or,
// in one cut short, the pictures it knew to be whole in the file; no record is read for it, and
// each record's frame header is checked when the record is read. Returns false when the file's
// length cannot be had.
bool CountRecordsInFile(SequenceFile& seq);

}  // namespace pixfile
