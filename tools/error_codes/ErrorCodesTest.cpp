// The document of codes and the libraries' tables of codes: the committed document is what the
// tables say; every code that a public header names, and every code that a library answered of
// its own in the other tests of this run, has its row; and where a library notes the calls that
// answered its codes, the calls each row names are those that answered its code in the run.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "vexa/tools/codes/CodeNotes.h"
#include "vexa/tools/codes/StatusCodeTable.h"

namespace {

using vexa::error_codes::AllLibraryCodes;
using vexa::error_codes::CallGroup;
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

// What the libraries noted in the tests of this run (vexa/tools/codes/CodeNotes.h): per note key,
// the codes answered with the calls that answered them ("" where the library names no call), and
// the codes received from outside libraries. The notes hold the whole run's: the setup of every
// test run empties their folder, and this test requires every other test to run first.
struct Notes {
  std::map<std::string, std::map<int64_t, std::set<std::string>>> answered;
  std::map<std::string, std::set<int64_t>> received;
};

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

Notes ReadNotes() {
  Notes notes;
  const std::string suffix = vexa::tools::codes::kNoteSuffix;
  for (const auto& entry : std::filesystem::directory_iterator(Setting("VEXA_TEST_CODE_NOTES"))) {
    std::string name = entry.path().filename().string();
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    name.resize(name.size() - suffix.size());
    const std::vector<std::string> fields = SplitAt(name, ',');
    if (fields.size() < 3 || fields.size() > 4 ||
        (fields[1] != "answered" && fields[1] != "received")) {
      ADD_FAILURE() << "unreadable note " << entry.path();
      continue;
    }
    const int64_t code = std::stoll(fields[2]);
    if (fields[1] == "received") {
      notes.received[fields[0]].insert(code);
    } else {
      notes.answered[fields[0]][code].insert(fields.size() == 4 ? fields[3] : "");
    }
  }
  return notes;
}

const LibraryCodes* LibraryOfNoteKey(const std::vector<LibraryCodes>& libraries,
                                     const std::string& key) {
  for (const LibraryCodes& library : libraries) {
    for (const std::string& noteKey : library.noteKeys) {
      if (noteKey == key) return &library;
    }
  }
  return nullptr;
}

const CodeRow* RowOf(const LibraryCodes& library, int64_t code) {
  for (const CodeRow& row : library.rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// An entry of a row's calls: its text and the exports it names.
struct CallEntry {
  std::string text;
  std::set<std::string> calls;
};

// The calls of a library whose call lists are checked: its exports, its groups and the second
// names of its exports.
class LibraryCalls {
 public:
  explicit LibraryCalls(const LibraryCodes& library) : library_(library) {
    std::ifstream list(Setting("VEXA_SOURCE_DIR") + "/" + library.exportList);
    for (std::string word; list >> word;) {
      if (word[0] == '#') {
        std::getline(list, word);  // a comment line
        continue;
      }
      exports_.insert(word);
    }
  }

  const std::set<std::string>& Exports() const { return exports_; }

  // The export a noted call counts as.
  std::string ExportOf(const std::string& call) const {
    for (const auto& [second, exported] : library_.secondNames) {
      if (call == second) return exported;
    }
    return call;
  }

  // The entries of a row's calls (none for kNotAnswered); the text of an entry that names
  // neither an export nor a group goes to `unknown`.
  std::vector<CallEntry> Entries(const char* calls, std::vector<std::string>* unknown) const {
    std::vector<CallEntry> entries;
    if (std::string(calls) == vexa::tools::codes::kNotAnswered) return entries;
    for (const std::string& text : TopLevelEntries(calls)) {
      const std::string name = WithoutQualifier(text);
      CallEntry entry{text, {}};
      if (name == vexa::tools::codes::kEveryCall) {
        entry.calls = exports_;
      } else if (exports_.count(name) != 0) {
        entry.calls.insert(name);
      } else {
        for (const CallGroup& group : library_.callGroups) {
          if (group.name == name) entry.calls.insert(group.calls.begin(), group.calls.end());
        }
        if (entry.calls.empty()) unknown->push_back(text);
      }
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  // The entries of a list, separated by ", " or "; " outside parentheses.
  static std::vector<std::string> TopLevelEntries(const std::string& calls) {
    std::vector<std::string> entries;
    std::string current;
    int depth = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const char c = calls[i];
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (depth == 0 && (c == ',' || c == ';') && i + 1 < calls.size() && calls[i + 1] == ' ') {
        entries.push_back(current);
        current.clear();
        ++i;
        continue;
      }
      current += c;
    }
    entries.push_back(current);
    return entries;
  }

  // An entry without the words in parentheses that say when.
  static std::string WithoutQualifier(const std::string& entry) {
    const size_t open = entry.find(" (");
    return open != std::string::npos && entry.back() == ')' ? entry.substr(0, open) : entry;
  }

  const LibraryCodes& library_;
  std::set<std::string> exports_;
};

// The codes the libraries answered in the tests of this run: each is a row of its library's
// table, unless the library received it from an outside library and handed it on.
TEST(ErrorCodeTables, EveryCodeALibraryAnsweredOfItsOwnHasItsRow) {
  Notes notes = ReadNotes();
  const std::vector<LibraryCodes> libraries = AllLibraryCodes();
  for (const auto& [key, codes] : notes.answered) {
    const LibraryCodes* library = LibraryOfNoteKey(libraries, key);
    ASSERT_NE(nullptr, library) << "notes of an unknown library " << key;
    for (const auto& entry : codes) {
      const int64_t code = entry.first;
      EXPECT_TRUE(HasRow(*library, code) || notes.received[key].count(code) != 0)
          << key << " answered " << code << ", which the table of the " << library->title
          << " lacks";
    }
  }
}

// Every call list of a library whose calls are checked names its exports and groups only, and
// every group holds exports of the library.
TEST(ErrorCodeTables, EveryCallListNamesCallsOfItsLibrary) {
  for (const LibraryCodes& library : AllLibraryCodes()) {
    if (library.exportList == nullptr) continue;
    SCOPED_TRACE(library.title);
    const LibraryCalls calls(library);
    ASSERT_FALSE(calls.Exports().empty()) << library.exportList;
    for (const CallGroup& group : library.callGroups) {
      for (const std::string& call : group.calls) {
        EXPECT_EQ(1u, calls.Exports().count(call)) << group.name << " holds " << call;
      }
    }
    for (const CodeRow& row : library.rows) {
      std::vector<std::string> unknown;
      calls.Entries(row.calls, &unknown);
      for (const std::string& entry : unknown) {
        ADD_FAILURE() << "the calls of " << row.code << " name \"" << entry
                      << "\", which is neither a call nor a group of calls";
      }
    }
  }
}

// Every call that answered a code in this run is named in the calls of the code's row, unless
// the library received that code from an outside library (which it may pass on).
TEST(ErrorCodeTables, EveryCallThatAnsweredACodeIsNamedInItsRow) {
  Notes notes = ReadNotes();
  const std::vector<LibraryCodes> libraries = AllLibraryCodes();
  for (const auto& [key, codes] : notes.answered) {
    const LibraryCodes* library = LibraryOfNoteKey(libraries, key);
    ASSERT_NE(nullptr, library) << "notes of an unknown library " << key;
    if (library->exportList == nullptr) continue;
    const LibraryCalls calls(*library);
    const std::set<int64_t>& received = notes.received[key];
    for (const auto& [code, answering] : codes) {
      const CodeRow* row = RowOf(*library, code);
      if (row == nullptr || received.count(code) != 0) continue;
      std::vector<std::string> unknown;
      std::set<std::string> named;
      for (const CallEntry& entry : calls.Entries(row->calls, &unknown)) {
        named.insert(entry.calls.begin(), entry.calls.end());
      }
      for (const std::string& call : answering) {
        EXPECT_EQ(1u, named.count(calls.ExportOf(call)))
            << call << " answered " << code << ", which its row does not name: \"" << row->calls
            << "\"";
      }
    }
  }
}

// Entries of the rows' calls, taken from where the code is returned, that no test of the run
// reaches through the call: each with what it would take. An entry listed here that a test
// reaches, or that its row no longer names, fails the test below, so the list stays true.
struct Unreached {
  const char* library;
  int64_t code;
  const char* entry;
  const char* why;
};
const Unreached kUnreached[] = {
    {"Camera-control library", -1012, "the camera accesses (Camera Link HS)",
     "a camera that answers more data than was read: the simulated camera does not"},
    {"Camera-control library", -1019, "Vgc_LoadConnectionProfile",
     "a board lock that cannot be opened when the profile's board is initialised: the tests plant "
     "objects at the lock's name only for Vgc_initBoard"},
    {"Camera-control library", -1201, "Vgc_SaveBoardConfiguration",
     "a camera whose links the property calls set out of their slots, which the load refuses"},
    {"Camera-control library", -1212, "Vgc_SaveBoardConfiguration",
     "two cameras of the board with one master id: the simulated boards with several cameras "
     "give them their own"},
    {"Camera-control library", -1202, "the port scans (CoaXPress)",
     "a camera that refuses every link configuration of the scan's last step but none of the "
     "commands before it"},
    {"Camera-control library", -1207, "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)",
     "links that do not lock again at the new rate after the camera took it"},
    {"Camera-control library", -1207, "the port scans",
     "links that do not lock again at the rate the scan configured"},
    {"Camera-control library", -1212, "Vgc_LinkConnect",
     "a camera without master id or master port whose connection gets past the steps before"},
    {"Camera-control library", -1506, "the port scans (Camera Link HS)",
     "a Camera Link HS camera that refuses its device id but answers the reads before it"},
    {"Camera-control library", -1507, "the port scans (Camera Link HS)",
     "a Camera Link HS camera whose device id cannot be read back once written"},
    {"Camera-control library", -1603, "the camera accesses (Camera Link HS)",
     "a camera that acknowledges a write with another count of bytes: no simulated fault"},
    {"Camera-control library", -1611, "the camera accesses (Camera Link HS)",
     "a camera that answers with another kind of acknowledgment: no simulated fault"},
    {"Camera-control library", -1020, "Vgc_LinkConnect (CoaXPress)",
     "a link that counts 8b/10b errors once locked: the simulated transceivers count errors only "
     "while a link is not locked"},
    {"Camera-control library", -1020, "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)",
     "a link that counts 8b/10b errors once locked: the simulated transceivers count errors only "
     "while a link is not locked"},
    {"Camera-control library", -1020, "the port scans (CoaXPress)",
     "a link that counts 8b/10b errors once locked: the simulated transceivers count errors only "
     "while a link is not locked"},
    {"Camera-control library", -1997, "Vgc_LinkConnect (CoaXPress)",
     "a transceiver that does not report itself ready: the simulated ones always do"},
    {"Camera-control library", -1997, "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)",
     "a transceiver that does not report itself ready: the simulated ones always do"},
    {"Camera-control library", -1997, "the port scans (CoaXPress)",
     "a transceiver that does not report itself ready: the simulated ones always do"},
    {"Camera-control library", -1998, "Vgc_LinkConnect",
     "a link controller that refuses a step of the connection, or a board without record of its "
     "cameras' links"},
    {"Camera-control library", -2031, "Vgc_LinkConnect (CoaXPress)",
     "a design without CoaXPress transceiver control: every simulated design has it"},
    {"Camera-control library", -2031, "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)",
     "a design without CoaXPress transceiver control: every simulated design has it"},
    {"Camera-control library", -2031, "the port scans (CoaXPress)",
     "a design without CoaXPress transceiver control: every simulated design has it"},
    {"Camera-control library", -2075, "Vgc_LinkConnect (CoaXPress)",
     "a camera that takes a bit rate the board's transceivers do not run: the simulated cameras "
     "refuse rates above their own"},
    {"Camera-control library", -2075, "Vgc_setBoardPropertyWithType (SET_LINK_CONFIG_FREQ)",
     "a camera that takes a bit rate the board's transceivers do not run: the simulated cameras "
     "refuse rates above their own"},
    {"Camera-control library", -40019, "every call (through the forwarder libvexa_genicam.so)",
     "the forwarder notes no code it answers"},
    {"Camera-control library", -40020, "every call (through the forwarder libvexa_genicam.so)",
     "the forwarder notes no code it answers"},
};

const Unreached* FindUnreached(const LibraryCodes& library, int64_t code,
                               const std::string& entry) {
  for (const Unreached& unreached : kUnreached) {
    if (library.title == std::string(unreached.library) && unreached.code == code &&
        entry == unreached.entry) {
      return &unreached;
    }
  }
  return nullptr;
}

// Every entry of a row's calls answered the code in this run: a call named, or one call of a
// group named, unless kUnreached names it. A row of a code that no call answers says so
// (kNotAnswered), and no call answered it.
TEST(ErrorCodeTables, EveryCallARowNamesAnsweredItsCode) {
  Notes notes = ReadNotes();
  for (const LibraryCodes& library : AllLibraryCodes()) {
    if (library.exportList == nullptr) continue;
    SCOPED_TRACE(library.title);
    const LibraryCalls calls(library);
    // The calls that answered each code, by the exports they count as.
    std::map<int64_t, std::set<std::string>> answered;
    for (const std::string& key : library.noteKeys) {
      for (const auto& [code, answering] : notes.answered[key]) {
        for (const std::string& call : answering) answered[code].insert(calls.ExportOf(call));
      }
    }
    std::set<const Unreached*> named;
    for (const CodeRow& row : library.rows) {
      if (row.code == 0) continue;
      std::vector<std::string> unknown;
      const std::vector<CallEntry> entries = calls.Entries(row.calls, &unknown);
      const std::set<std::string>& seen = answered[row.code];
      if (entries.empty()) {
        EXPECT_TRUE(seen.empty()) << row.code << " is \"" << row.calls << "\", but "
                                  << *seen.begin() << " answered it";
        continue;
      }
      for (const CallEntry& entry : entries) {
        const bool met = std::any_of(entry.calls.begin(), entry.calls.end(),
                                     [&seen](const std::string& call) { return seen.count(call); });
        const Unreached* unreached = FindUnreached(library, row.code, entry.text);
        if (unreached != nullptr) named.insert(unreached);
        if (unreached != nullptr) {
          EXPECT_FALSE(met) << "the row of " << row.code << " names \"" << entry.text
                            << "\", which a test reaches now: take it out of kUnreached";
        } else {
          EXPECT_TRUE(met) << "the row of " << row.code << " names \"" << entry.text
                           << "\", but no such call answered it in the tests";
        }
      }
    }
    for (const Unreached& unreached : kUnreached) {
      if (library.title != std::string(unreached.library)) continue;
      EXPECT_EQ(1u, named.count(&unreached)) << "kUnreached names \"" << unreached.entry << "\" of "
                                             << unreached.code << ", which its row does not name";
    }
  }
}

}  // namespace
