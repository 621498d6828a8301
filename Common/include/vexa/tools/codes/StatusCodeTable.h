// A library's table of its status codes: what its description function answers for each code,
// and what the document of codes (docs/error-codes.md, written from these tables) says of it.
#pragma once

#include <cstdint>

namespace vexa::tools::codes {

// The calls of a row whose code no call answers, and the entry that names every call.
inline constexpr char kNotAnswered[] = "none: the run-time does not answer it";
inline constexpr char kEveryCall[] = "every call";

// One row: a code, its English text, and for the document its meaning and the calls that answer
// it. A table is an array of rows closed by a row whose text is null (that row is not a code).
// The calls are a list of entries separated by ", " or "; ": an export's name, or a group of
// calls (CallGroup), either followed by a blank and words in parentheses that say when; "every
// call"; or, alone, "none: the run-time does not answer it" (kNotAnswered).
struct StatusCodeRow {
  int32_t code;
  const char* text;
  const char* meaning = nullptr;
  const char* calls = nullptr;
  const char* name = nullptr;  // the code's name in the library's public header, if it has one
};

// A name that the "calls" of a table's rows give several calls of the library: the calls, each
// an export's name, separated by blanks. A list of groups is closed by a group whose name is
// null.
struct CallGroup {
  const char* name;
  const char* calls;
};

// The text of the first row of `table` whose code is `code`, else `unknown`. Takes no lock and
// keeps no state.
const char* FindStatusText(const StatusCodeRow* table, int32_t code, const char* unknown) noexcept;

}  // namespace vexa::tools::codes
