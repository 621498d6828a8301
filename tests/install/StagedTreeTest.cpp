// The staged installation tree holds what an installation holds, and nothing that only tests
// use; every library in it exports exactly the names of its export list; every document in it
// links only to what the tree holds.

#include <cxxabi.h>
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "vexa_test/InstallTree.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> StagedLibraries() {
  std::vector<std::string> libraries;
  for (const auto& entry : fs::recursive_directory_iterator(vexa_test::StageDir())) {
    if (entry.is_regular_file() && entry.path().extension() == ".so") {
      libraries.push_back(fs::relative(entry.path(), vexa_test::StageDir()).string());
    }
  }
  return libraries;
}

TEST(StagedTreeTest, HoldsNoTestOnlyLibrary) {
  ASSERT_TRUE(fs::is_directory(vexa_test::StageDir()));
  std::vector<std::string> testLibraries;
  for (const std::string& library : StagedLibraries()) {
    if (fs::path(library).filename().string().rfind("libvexa_test_", 0) == 0) {
      testLibraries.push_back(library);
    }
  }
  EXPECT_EQ(std::vector<std::string>{}, testLibraries);
}

// The build's table: staged path of each library -> its export list.
std::map<std::string, std::string> ExportTable() {
  std::map<std::string, std::string> table;
  const char* file = std::getenv("VEXA_EXPORT_TABLE");
  std::ifstream in(file != nullptr ? file : "");
  for (std::string row; std::getline(in, row);) {
    const auto bar = row.find('|');
    if (bar != std::string::npos) table[row.substr(0, bar)] = row.substr(bar + 1);
  }
  return table;
}

// The entries of an export list: C names (literal or with wildcards) and C++ patterns over
// demangled names (those with "::").
struct ExportList {
  std::vector<std::string> cNames;
  std::vector<std::string> cxxPatterns;
};

ExportList ReadExportList(const std::string& path) {
  ExportList list;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const std::string entry = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    (entry.find("::") != std::string::npos ? list.cxxPatterns : list.cNames).push_back(entry);
  }
  return list;
}

// The defined dynamic symbols of a library, as nm lists them.
std::vector<std::string> DynamicSymbols(const std::string& library) {
  const std::string command = "/usr/bin/nm -D --defined-only --format=posix '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> symbols;
  if (!pipe) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    const std::string text(line);
    symbols.push_back(text.substr(0, text.find(' ')));
  }
  return symbols;
}

std::string Demangled(const std::string& symbol) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : symbol;
}

bool Matches(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

TEST(StagedTreeTest, EveryStagedLibraryHasAnExportList) {
  const auto table = ExportTable();
  ASSERT_FALSE(table.empty());
  for (const std::string& library : StagedLibraries()) {
    EXPECT_EQ(1u, table.count(library)) << library << " is staged without an export list";
  }
}

TEST(StagedTreeTest, EveryStagedLibraryExportsExactlyItsList) {
  for (const auto& [library, listPath] : ExportTable()) {
    SCOPED_TRACE(library);
    const std::string path = vexa_test::StageDir() + "/" + library;
    ASSERT_TRUE(fs::exists(path));
    const ExportList list = ReadExportList(listPath);
    std::set<std::string> unmatchedEntries(list.cNames.begin(), list.cNames.end());
    unmatchedEntries.insert(list.cxxPatterns.begin(), list.cxxPatterns.end());
    std::vector<std::string> unlisted;
    for (const std::string& symbol : DynamicSymbols(path)) {
      const bool cxx = symbol.rfind("_Z", 0) == 0;
      const std::string name = cxx ? Demangled(symbol) : symbol;
      bool listed = false;
      for (const std::string& entry : cxx ? list.cxxPatterns : list.cNames) {
        if (Matches(entry, name)) {
          listed = true;
          unmatchedEntries.erase(entry);
        }
      }
      if (!listed) unlisted.push_back(name);
    }
    EXPECT_TRUE(unlisted.empty()) << unlisted.size() << " exported but not listed, e.g. "
                                  << unlisted.front();
    EXPECT_EQ(std::set<std::string>{}, unmatchedEntries) << "listed but not exported";
  }
}

// The anchor of a heading as document viewers make it: lower case, blanks to hyphens, every
// other character but letters, digits, hyphens and underscores dropped.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char character : heading) {
    const auto c = static_cast<unsigned char>(character);
    if (std::isalnum(c) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of a document's headings.
std::set<std::string> Anchors(const fs::path& document) {
  std::set<std::string> anchors;
  std::ifstream in(document);
  const std::regex heading(R"(^#+\s+(.*\S)\s*$)");
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, heading)) anchors.insert(Anchor(match[1]));
  }
  return anchors;
}

// The targets of a document's links, as written ("file.md#anchor", "#anchor", "https://...").
std::vector<std::string> LinkTargets(const fs::path& document) {
  std::ifstream in(document);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex link(R"(\]\(([^)\s]+)\))");
  std::vector<std::string> targets;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator();
       ++it) {
    targets.push_back((*it)[1]);
  }
  return targets;
}

// What a link of an installed document names must be in the installation: a file of the tree
// (a link out of it, to the sources' README say, leads nowhere in a prefix), and the heading its
// anchor names.
TEST(StagedTreeTest, EveryDocumentLinksOnlyToWhatTheTreeHolds) {
  const fs::path stage = fs::canonical(vexa_test::StageDir());
  std::size_t documents = 0;
  for (const auto& entry : fs::recursive_directory_iterator(stage)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    ++documents;
    for (const std::string& target : LinkTargets(entry.path())) {
      SCOPED_TRACE(fs::relative(entry.path(), stage).string() + " links to " + target);
      if (target.rfind("https://", 0) == 0 || target.rfind("http://", 0) == 0) continue;
      const std::size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path linked =
          file.empty() ? entry.path() : fs::weakly_canonical(entry.path().parent_path() / file);
      const std::string relative = fs::relative(linked, stage).string();
      EXPECT_TRUE(relative.rfind("..", 0) != 0 && fs::exists(linked)) << "not in the installation";
      if (hash != std::string::npos && fs::is_regular_file(linked)) {
        EXPECT_EQ(1u, Anchors(linked).count(target.substr(hash + 1))) << "no such heading";
      }
    }
  }
  EXPECT_GT(documents, 0u);
}

}  // namespace
