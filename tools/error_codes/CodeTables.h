// Every library's table of status codes, in one form: what the document of codes
// (docs/error-codes.md) is written from, and what its test checks the libraries against.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// A name that the "calls" column gives several calls of a library.
struct CallGroup {
  std::string name;
  std::vector<std::string> calls;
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
  // Where the library notes the export that answered each code, its rows' "calls" are checked
  // against the notes (tools/error_codes/ErrorCodesTest.cpp), in the grammar StatusCodeTable.h
  // gives: the file of the source tree that lists its exports, one a line (null: its calls are
  // not checked), the groups its "calls" name, and the exports that are another export under a
  // second name ({second name, export}; a note of the second name counts as the export's).
  const char* exportList = nullptr;
  std::vector<CallGroup> callGroups;
  std::vector<std::pair<std::string, std::string>> secondNames;
};

// Every library that answers codes, in the document's order.
std::vector<LibraryCodes> AllLibraryCodes();

// The document of codes, in Markdown.
std::string ErrorCodesDocument();

}  // namespace vexa::error_codes
