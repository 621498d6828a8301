// A library's table of its status codes: what its description function answers for each code,
// and what the document of codes (docs/error-codes.md, written from these tables) says of it.
#pragma once

#include <cstdint>

namespace vexa::tools::codes {

// One row: a code, its English text, and for the document its meaning and the calls that answer
// it. A table is an array of rows closed by a row whose text is null (that row is not a code).
struct StatusCodeRow {
  int32_t code;
  const char* text;
  const char* meaning = nullptr;
  const char* calls = nullptr;
  const char* name = nullptr;  // the code's name in the library's public header, if it has one
};

// The text of the first row of `table` whose code is `code`, else `unknown`. Takes no lock and
// keeps no state.
const char* FindStatusText(const StatusCodeRow* table, int32_t code, const char* unknown) noexcept;

}  // namespace vexa::tools::codes
