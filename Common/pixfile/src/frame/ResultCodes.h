// The image-file library's result codes (pixfile/pixfilert.h) with their texts, which
// IoGetErrorDescription gives, and what the document of codes (docs/error-codes.md) says of them.
#ifndef PIXFILE_FRAME_RESULTCODES_H
#define PIXFILE_FRAME_RESULTCODES_H

#include "vexa/tools/codes/StatusCodeTable.h"

namespace pixfile {

// Every result code, closed by a row whose text is null.
extern const vexa::tools::codes::StatusCodeRow kResultCodes[];

// The text IoGetErrorDescription answers for a code that is neither a result code nor a negated
// system error number.
inline constexpr const char* kUnknownResultText = "Unknown Error.";

// What IoGetErrorDescription answers: the text of a result code; for a negated system error
// number that a raw writer answers (-ENOENT, ...), the system's text of that error; else
// kUnknownResultText. Never null, never to be freed.
const char* ResultText(int32_t code);

}  // namespace pixfile

#endif  // PIXFILE_FRAME_RESULTCODES_H
