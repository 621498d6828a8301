// What the tests of saves in place save and check: texts of padded lines that tell whether a load
// read one of them whole, and a saved file with a second name, which saves write in place.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SaveSupport.h"
#include "ScratchPlaces.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"

namespace grabmono_config_test {

constexpr int kLineBytes = 900;

// A text of `lines` lines of 900 bytes `pad` each between FG_LINES and FG_END, which both tell
// how many.
inline grabmono::ConfigSectionWriter PaddedText(int lines, char pad) {
  return [lines, pad](grabmono::Fg_ConfigFileParser& parser) {
    parser.writePortSection(0);
    parser.writeConfigFileIntKey("FG_LINES", lines);
    const std::string padding(kLineBytes, pad);
    for (int line = 0; line < lines; ++line) {
      parser.writeConfigFile(("FG_PAD" + std::to_string(line)).c_str(), padding.c_str());
    }
    parser.writeConfigFileIntKey("FG_END", lines);
  };
}

// What a load of a padded text read.
struct PaddedValues {
  std::int32_t lines = -1;
  char pad = 0;
};

// Pad lines looked for beyond a text's own: a text cut short over a longer one holds the longer
// one's last pad lines.
constexpr int kPadLinesBeyond = 16;

// True when the file read holds one whole padded text: FG_LINES and FG_END agree, each of that
// many pad lines holds 900 bytes of one pad, which `read` then tells, and the pad lines that
// follow in a longer text are missing. The pad lines are looked up in one pass.
inline bool ReadPaddedValues(grabmono::Fg_ConfigFileParser& parser, PaddedValues& read) {
  std::int32_t lines = 0;
  std::int32_t end = 0;
  if (parser.parseIntKey(0, "FG_LINES", lines) != 0 || parser.parseIntKey(0, "FG_END", end) != 0 ||
      lines != end || lines < 0) {
    return false;
  }
  std::vector<std::string> keys;
  for (int line = 0; line < lines + kPadLinesBeyond; ++line) {
    keys.push_back("FG_PAD" + std::to_string(line));
  }
  std::vector<grabmono::Fg_ConfigFileParser::KeyLookup> lookups(keys.size());
  for (std::size_t line = 0; line < keys.size(); ++line) lookups[line].key = keys[line].c_str();
  parser.parseKeys(0, lookups);
  const char pad = lines > 0 ? lookups[0].value.front() : 0;
  for (std::size_t line = 0; line < lookups.size(); ++line) {
    const bool own = line < static_cast<std::size_t>(lines);
    if (own != (lookups[line].status == 0)) return false;
    if (own && lookups[line].value != std::string(kLineBytes, pad)) return false;
  }
  read = {lines, pad};
  return true;
}

inline bool ReadsAPaddedText(grabmono::Fg_ConfigFileParser& parser) {
  PaddedValues ignored;
  return ReadPaddedValues(parser, ignored);
}

inline grabmono::ConfigFileStatus SaveStatus(const std::string& path, int lines, char pad) {
  return grabmono::saveConfigFile(path.c_str(), kIdentity, PaddedText(lines, pad));
}

inline std::int32_t Save(const std::string& path, int lines, char pad) {
  return SaveStatus(path, lines, pad).result;
}

inline std::int32_t Load(const std::string& path) {
  return grabmono::loadConfigFile(path.c_str(), "Grabmono", ReadsAPaddedText).result;
}

// The exit status of a child that saved: kAnsweredZero, kAnsweredRefused (-5001, the old text
// left), kAnsweredDamaged (-5001 with the shortfall kDamaged, the damaged-file answer: neither
// text whole) or kAnsweredOther. A child whose exit was stopped ends otherwise, its answer lost.
constexpr int kAnsweredZero = 0;
constexpr int kAnsweredRefused = 5;
constexpr int kAnsweredOther = 6;
constexpr int kAnsweredDamaged = 7;

inline int Answered(const grabmono::ConfigFileStatus& status) {
  switch (status.result) {
    case 0:
      return kAnsweredZero;
    case grabmono::kConfigFileUnwritable:
      return status.shortfall == grabmono::SaveShortfall::kDamaged ? kAnsweredDamaged
                                                                   : kAnsweredRefused;
    default:
      return kAnsweredOther;
  }
}

// The same of a save's result alone, where the save's shortfall is not at hand: a damaged file
// answers as refused, and only its text tells them apart.
inline int Answered(std::int32_t result) {
  return Answered(grabmono::ConfigFileStatus{result, result});
}

inline int SaveInChild(const std::string& path, int lines, char pad) {
  return Answered(SaveStatus(path, lines, pad));
}

// What a save of `lines` lines of `pad` writes, as a save of a new path leaves it.
inline std::string TextOf(int lines, char pad) {
  const vexa_test::TemporaryFolder folder("grabmono-in-place-text");
  EXPECT_EQ(0, Save(folder / "x.mcf", lines, pad));
  return vexa_test::ReadTextFile(folder / "x.mcf");
}

inline ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Texts shorter and longer than the old one, in lines of 900 bytes.
struct Lengths {
  const char* what;
  int oldLines;
  int newLines;
};
constexpr Lengths kLengths[] = {{"a longer text", 2, 5}, {"a shorter text", 5, 2}};

// A saved file x.mcf in a folder of its own, with the second name second.mcf where asked.
struct SavedFile {
  SavedFile(const std::string& folder, int lines, bool secondName, char pad = 'o')
      : folder(folder) {
    std::filesystem::remove_all(folder);
    vexa_test::MakeDirectories(folder);
    EXPECT_EQ(0, Save(path(), lines, pad));
    if (secondName) {
      EXPECT_EQ(0, link(path().c_str(), (folder + "/second.mcf").c_str()));
    }
    names = vexa_test::FolderEntries(folder);
    text = vexa_test::ReadTextFile(path());
    inode = InodeOf(path());
  }

  std::string path() const { return folder + "/x.mcf"; }

  // The save ended with `status` (Answered): the file holds the new text after 0, its old text
  // byte for byte after -5001, one of them whole where the answer was lost; the next load reads
  // it; no name came or went. Neither the damaged-file answer nor another is expected.
  void expectOldOrNew(int status, const std::string& newText) const {
    const std::string now = vexa_test::ReadTextFile(path());
    EXPECT_NE(kAnsweredOther, status);
    EXPECT_NE(kAnsweredDamaged, status);
    if (status == kAnsweredZero) {
      EXPECT_EQ(newText.size(), now.size());
      EXPECT_TRUE(newText == now) << "the new text is not whole";
    } else if (status == kAnsweredRefused) {
      EXPECT_EQ(text.size(), now.size());
      EXPECT_TRUE(text == now) << "the old text is not whole";
    } else {
      EXPECT_TRUE(text == now || newText == now) << "neither text is whole";
    }
    EXPECT_EQ(0, Load(path()));
    EXPECT_EQ(names, vexa_test::FolderEntries(folder));
    if (names.size() == 2) {
      EXPECT_EQ(InodeOf(path()), InodeOf(folder + "/second.mcf"));
    }
  }

  std::string folder;
  std::vector<std::string> names;
  std::string text;
  ino_t inode = 0;
};

}  // namespace grabmono_config_test
