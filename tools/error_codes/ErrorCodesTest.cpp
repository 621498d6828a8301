// The document of codes and the libraries' tables of codes: the committed document is what the
// tables say, and every code that a public header names, and every code that a library answered
// of its own in the other tests of this run, has its row.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodeTables.h"

namespace {

using vexa::error_codes::AllLibraryCodes;
using vexa::error_codes::CodeRow;
using vexa::error_codes::LibraryCodes;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool HasRow(const LibraryCodes& library, int64_t code) {
  for (const CodeRow& row : library.rows) {
    if (row.code == code) return true;
  }
  return false;
}

bool Filled(const char* text) {
  return text != nullptr && *text != '\0';
}

// The negative numbers a text names: a minus sign that begins a word, followed by digits.
std::set<int64_t> NegativeNumbersIn(const std::string& text) {
  std::set<int64_t> numbers;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const bool startsWord = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                                        text[i - 1] == '_' || text[i - 1] == '.');
    if (text[i] != '-' || !startsWord || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    numbers.insert(-std::stoll(text.substr(i + 1, end - i - 1)));
    i = end;
  }
  return numbers;
}

TEST(ErrorCodesDocument, IsWhatTheTablesSay) {
  const std::string committed = ReadFile(Setting("VEXA_SOURCE_DIR") + "/docs/error-codes.md");
  EXPECT_EQ(vexa::error_codes::ErrorCodesDocument(), committed)
      << "docs/error-codes.md is not current: write it anew with "
         "`cmake --build <build> --target error-codes-doc`";
}

TEST(ErrorCodeTables, EveryRowIsWhole) {
  for (const LibraryCodes& library : AllLibraryCodes()) {
    SCOPED_TRACE(library.title);
    ASSERT_FALSE(library.rows.empty());
    EXPECT_EQ(0, library.rows.front().code);
    for (const CodeRow& row : library.rows) {
      SCOPED_TRACE(row.code);
      EXPECT_LE(row.code, 0);
      EXPECT_TRUE(Filled(row.text));
      EXPECT_TRUE(Filled(row.meaning));
      EXPECT_TRUE(Filled(row.calls));
    }
  }
}

TEST(ErrorCodeTables, EveryCodeAPublicHeaderNamesHasItsRow) {
  const std::filesystem::path include =
      std::filesystem::path(Setting("VEXA_STAGE_DIR")) / "include";
  for (const LibraryCodes& library : AllLibraryCodes()) {
    for (const std::string& header : library.headers) {
      const std::string text = ReadFile(include / header);
      ASSERT_FALSE(text.empty()) << include / header;
      for (const int64_t code : NegativeNumbersIn(text)) {
        EXPECT_TRUE(HasRow(library, code))
            << header << " names " << code << ", which the table of the " << library.title
            << " lacks";
      }
    }
  }
}

// The codes the libraries answered in the tests of this run (vexa/tools/codes/CodeNotes.h): each
// is a row of its library's table, unless the library received it from an outside library and
// handed it on. The notes read are removed once they pass, so that the next run starts afresh.
TEST(ErrorCodeTables, EveryCodeALibraryAnsweredOfItsOwnHasItsRow) {
  const std::filesystem::path folder = Setting("VEXA_TEST_CODE_NOTES");
  std::map<std::string, std::set<int64_t>> answered;
  std::map<std::string, std::set<int64_t>> received;
  std::vector<std::filesystem::path> notes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".notes") continue;
    notes.push_back(entry.path());
    std::istringstream lines(ReadFile(entry.path()));
    std::string key;
    std::string flow;
    int64_t code = 0;
    while (lines >> key >> flow >> code)
      (flow == "answered" ? answered : received)[key].insert(code);
  }
  const std::vector<LibraryCodes> libraries = AllLibraryCodes();
  for (const auto& [key, codes] : answered) {
    const LibraryCodes* library = nullptr;
    for (const LibraryCodes& candidate : libraries) {
      for (const std::string& noteKey : candidate.noteKeys) {
        if (noteKey == key) library = &candidate;
      }
    }
    ASSERT_NE(nullptr, library) << "notes of an unknown library " << key;
    for (const int64_t code : codes) {
      EXPECT_TRUE(HasRow(*library, code) || received[key].count(code) != 0)
          << key << " answered " << code << ", which the table of the " << library->title
          << " lacks";
    }
  }
  if (!HasFailure()) {
    for (const std::filesystem::path& path : notes) std::filesystem::remove(path);
  }
}

}  // namespace
