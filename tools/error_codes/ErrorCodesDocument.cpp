/*
 * Builds the Markdown document of codes. ErrorCodesDocument writes a fixed heading and
 * introduction, then one section per library in the order AllLibraryCodes gives. A section holds
 * the library's heading, its introduction, its call groups if it has any, and a table with one
 * line per row. Every cell goes through Cell, so a pipe or line break in a table's text cannot
 * split the table.
 */
#include <string>

#include "CodeTables.h"

namespace vexa::error_codes {
namespace {

// A table cell: the text with the characters that would end the cell or the line escaped.
std::string Cell(const char* text) {
  std::string cell;
  // A null text gives an empty cell. For example, "a|b\nc" becomes "a\|b c".
  for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
    if (*c == '|') cell += '\\';
    cell += *c == '\n' ? ' ' : *c;
  }
  return cell;
}

bool HasNames(const LibraryCodes& library) {
  for (const CodeRow& row : library.rows) {
    if (row.name != nullptr) return true;
  }
  return false;
}

// The groups of calls that the last column names, one line each.
void AppendCallGroups(std::string& document, const LibraryCodes& library) {
  // A library without groups gets no list and no heading for one.
  if (library.callGroups.empty()) return;
  document += "The groups of calls that the last column names:\n\n";
  for (const CallGroup& group : library.callGroups) {
    document += "- " + group.name + ":";
    // The first call follows the colon after a space, and later ones after ", ". A group "Reads"
    // of f and g gives "- Reads: `f`, `g`".
    const char* separator = " ";
    for (const std::string& call : group.calls) {
      document += separator + ("`" + call + "`");
      separator = ", ";
    }
    document += "\n";
  }
  document += "\n";
}

void AppendSection(std::string& document, const LibraryCodes& library) {
  document += "\n## " + std::string(library.title) + "\n\n";
  document += std::string(library.introduction) + "\n\n";
  AppendCallGroups(document, library);
  // The Name column appears only when some row of the library has a name.
  const bool names = HasNames(library);
  document += names ? "| Code | Name | Text | Meaning | Answered by |\n|---|---|---|---|---|\n"
                    : "| Code | Text | Meaning | Answered by |\n|---|---|---|---|\n";
  for (const CodeRow& row : library.rows) {
    document += "| " + std::to_string(row.code) + " | ";
    // A row without a name still gets an empty Name cell, so its cells stay under their headings.
    if (names) document += (row.name != nullptr ? "`" + Cell(row.name) + "`" : "") + " | ";
    document +=
        "\"" + Cell(row.text) + "\" | " + Cell(row.meaning) + " | " + Cell(row.calls) + " |\n";
  }
}

}  // namespace

std::string ErrorCodesDocument() {
  std::string document =
      "# Error codes\n"
      "\n"
      "Every call of the run-time's libraries that can fail answers 0 for success or a negative "
      "code. Each library below lists every code it answers of its own: the text its description "
      "function gives at run time, what the code means, and the calls that answer it. Codes are "
      "a library's own: the same number can mean different things in two libraries (-1, -12, "
      "-2031 and -2075 do).\n"
      "\n"
      "This document is written from the libraries' own tables of codes "
      "(`cmake --build <build> --target error-codes-doc` writes it anew; the test "
      "`error_codes_test` fails while it is not current).\n";
  for (const LibraryCodes& library : AllLibraryCodes()) AppendSection(document, library);
  return document;
}

}  // namespace vexa::error_codes
