// Every library's table of status codes, in one form: what the document of codes
// (docs/error-codes.md) is written from, and what its test checks the libraries against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa::error_codes {

// One code of a library.
struct CodeRow {
  int32_t code;
  const char* name;  // its name in the library's public header, or null
  const char* text;  // what the library's description function answers
  const char* meaning;
  const char* calls;  // the calls that answer it
};

// The codes of one library.
struct LibraryCodes {
  const char* title;         // the section's heading
  const char* introduction;  // Markdown: the library, where its texts come from at run time
  // The names under which the library notes the codes it answers (vexa/tools/codes/CodeNotes.h).
  std::vector<std::string> noteKeys;
  // Its public headers that name codes, as they stand in the installation's include folder.
  std::vector<std::string> headers;
  std::vector<CodeRow> rows;  // one per code (the first row of a code its table holds), 0 first
};

// Every library that answers codes, in the document's order.
std::vector<LibraryCodes> AllLibraryCodes();

// The document of codes, in Markdown.
std::string ErrorCodesDocument();

}  // namespace vexa::error_codes
