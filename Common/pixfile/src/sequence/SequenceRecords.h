// The pictures that a sequence file opened for reading holds, taken from the file itself: the
// counts of its header are hints, checked against the file's length and records.
#pragma once

#include "sequence/SequenceFile.h"

namespace pixfile {

// Sets the counts of reader seq's header (nrOfImages, nrOfLostImages) to what the file holds
// whole. A closed recording keeps its counts, its picture count cut to the records that lie
// wholly in the file. A recording cut short (its header still kSequenceUnfinished, with the
// create's counts) is counted record by record from the start: a record counts while it lies
// wholly before the first hole of the file's tail and its frame header is that of its position
// (IsFrameHeaderOf); its lost images follow from the last record counted, as a close counts
// them. Returns false when the file's length cannot be had.
bool CountRecordsInFile(SequenceFile& seq);

}  // namespace pixfile
