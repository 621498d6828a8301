// The texts of the frame-grabber library's status codes: its own (grabcore.h) and those it shares
// with its applets (outside/FrameGrabberCodes.h). The document of codes (docs/error-codes.md) is
// written from the same table.
#pragma once

#include <cstdint>

namespace vexa::grabcore {

// One of the library's own codes: its name in grabcore.h, its text, and for the document its
// meaning and the calls that answer it.
struct OwnCode {
  int32_t code;
  const char* name;
  const char* text;
  const char* meaning;
  const char* calls;
};

// The library's own codes, closed by a row whose text is null.
extern const OwnCode kOwnCodes[];

// The logger of the library's error records: each names a caller's mistake that a code answers,
// and why.
inline constexpr char kLoggerName[] = "grabcore";

// The text a description answers for a code that is neither the library's nor its applets'.
inline constexpr const char* kUnknownCodeText = "Unknown Error.";

// The text of a code: the library's own first, then the codes its applets answer; else
// kUnknownCodeText. Never null.
const char* DescribeCode(int32_t code);

}  // namespace vexa::grabcore
