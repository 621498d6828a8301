// Saving and loading whole configuration files: the header as it is written byte for byte, the
// checks of a load, and saves that cannot be completed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"

namespace {

using grabmono::ConfigFileIdentity;
using grabmono::ConfigFileStatus;
using grabmono::Fg_ConfigFileParser;
using grabmono::loadConfigFile;
using grabmono::saveConfigFile;

const ConfigFileIdentity kIdentity{"Quellmark", "Grabmono", "1.0", 0};

const char kHeader[] =
    "[Kamerasektion]\r\n"
    "\r\n"
    "ConfigFileVersion=2.0;\r\n"
    "Hersteller='Quellmark';\r\n"
    "Typ='Grabmono';\r\n"
    "Version='1.0';\r\n"
    "LoadAppletId=0;\r\n"
    "AktivePort=0;\r\n";

// The parameter sections of these tests: one of each value kind in the section of port 0.
void WriteSections(Fg_ConfigFileParser& parser) {
  parser.writePortSection(0);
  parser.writeConfigFileIntKey("FG_WIDTH", 1024);
  parser.wrtiteConfigFileDoubleKey("FG_TRIGGERIN_DEBOUNCE", 0.0096);
  parser.writeConfigFile("FG_DEBUGFILE", "/tmp/debug.raw");
}

struct ReadValues {
  int32_t width = 0;
  double debounce = 0;
  std::string debugFile;
};

grabmono::ConfigSectionReader SectionReader(ReadValues& values, bool& called) {
  return [&values, &called](Fg_ConfigFileParser& parser) {
    called = true;
    return parser.parseIntKey(0, "FG_WIDTH", values.width) == 0 &&
           parser.parseDoubleKey(0, "FG_TRIGGERIN_DEBOUNCE", values.debounce) == 0 &&
           parser.parseKey(0, "FG_DEBUGFILE", values.debugFile) == 0;
  };
}

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileStatus Load(const char* path) {
    called_ = false;
    return loadConfigFile(path, "Grabmono", SectionReader(values_, called_));
  }

  vexa_test::TemporaryFolder folder_{"grabmono-config"};
  ReadValues values_;
  bool called_ = false;
};

TEST_F(ConfigFileTest, SavedFileHoldsTheHeaderBytesThenTheSections) {
  const std::string path = folder_ / "x.mcf";
  const ConfigFileStatus status = saveConfigFile(path.c_str(), kIdentity, WriteSections);
  EXPECT_EQ(0, status.result);
  EXPECT_EQ(0, status.lastError);
  EXPECT_EQ(std::string(kHeader) +
                "\r\n[Port A]\r\n"
                "FG_WIDTH=1024;\r\n"
                "FG_TRIGGERIN_DEBOUNCE=0.0096;\r\n"
                "FG_DEBUGFILE='/tmp/debug.raw';\r\n",
            vexa_test::ReadTextFile(path));

  const ConfigFileStatus loaded = Load(path.c_str());
  EXPECT_EQ(0, loaded.result);
  EXPECT_EQ(0, loaded.lastError);
  EXPECT_EQ(1024, values_.width);
  EXPECT_EQ(0.0096, values_.debounce);
  EXPECT_EQ("/tmp/debug.raw", values_.debugFile);
}

TEST_F(ConfigFileTest, LoadChecksPathHeaderAndSections) {
  const std::string sections =
      "\r\n[Port A]\r\nFG_WIDTH=64;\r\nFG_TRIGGERIN_DEBOUNCE=0.0096;\r\nFG_DEBUGFILE='';\r\n";
  const std::string valid = kHeader + sections;
  auto replaced = [&valid](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  auto withLf = [&valid] {
    std::string text;
    for (char c : valid) {
      if (c != '\r') text += c;
    }
    return text;
  };
  const struct {
    const char* name;
    const char* fileName;  // null: no file is written
    std::string content;
    int32_t result;
    int32_t lastError;
    bool sectionsRead;
  } cases[] = {
      {"valid file", "a.mcf", valid, 0, 0, true},
      {"LF line ends", "a.mcf", withLf(), 0, 0, true},
      {".mcf inside the name", "a.mcf.bak", valid, 0, 0, true},
      {"missing file", nullptr, "", -2076, -5000, false},
      {"not an .mcf path", "a.txt", valid, -2076, -5000, false},
      {"another applet's name", "a.mcf", replaced("'Grabmono'", "'Grabcolor'"), -5000, -5000,
       false},
      {"name without apostrophes", "a.mcf", replaced("'Grabmono'", "Grabmono"), -5000, -5000,
       false},
      {"name with a longer tail", "a.mcf", replaced("'Grabmono'", "'Grabmono2'"), -5000, -5000,
       false},
      {"blank before AktivePort's =", "a.mcf", replaced("AktivePort=", "AktivePort ="), -5000,
       -5000, false},
      {"no Hersteller", "a.mcf", replaced("Hersteller='Quellmark';\r\n", ""), -5000, -5000, false},
      {"blank after the header bracket", "a.mcf", replaced("[Kamerasektion]", "[Kamerasektion] "),
       -5000, -5000, false},
      {"sections unfit", "a.mcf", replaced("FG_WIDTH=64;\r\n", ""), -5000, -5000, true},
      {"empty file", "a.mcf", "", -5000, -5000, false},
  };
  for (const auto& c : cases) {
    std::string path = folder_ / (c.fileName ? c.fileName : "never.mcf");
    if (c.fileName) {
      vexa_test::WriteTextFile(path, c.content);
    }
    const ConfigFileStatus status = Load(path.c_str());
    EXPECT_EQ(c.result, status.result) << c.name;
    EXPECT_EQ(c.lastError, status.lastError) << c.name;
    EXPECT_EQ(c.sectionsRead, called_) << c.name;
  }
  const ConfigFileStatus status = Load(nullptr);
  EXPECT_EQ(-2076, status.result);
  EXPECT_EQ(-5000, status.lastError);
}

TEST_F(ConfigFileTest, SaveThatCannotOpenItsFileWritesNothing) {
  for (const std::string name : {"x.txt", "missing/x.mcf"}) {
    const ConfigFileStatus status =
        saveConfigFile((folder_ / name).c_str(), kIdentity, WriteSections);
    EXPECT_EQ(-5001, status.result) << name;
    EXPECT_EQ(-5001, status.lastError) << name;
    EXPECT_FALSE(vexa_test::PathExists(folder_ / name)) << name;
  }
}

TEST_F(ConfigFileTest, SaveToAFullDeviceFails) {
  const std::string link = folder_ / "x.mcf";
  ASSERT_EQ(0, symlink("/dev/full", link.c_str()));
  const ConfigFileStatus status = saveConfigFile(link.c_str(), kIdentity, WriteSections);
  EXPECT_EQ(-5001, status.result);
  EXPECT_EQ(-5001, status.lastError);
}

TEST_F(ConfigFileTest, SaveWithAnUnwritableTextFailsAndLeavesItOut) {
  const std::string path = folder_ / "x.mcf";
  const ConfigFileStatus status =
      saveConfigFile(path.c_str(), kIdentity, [](Fg_ConfigFileParser& parser) {
        parser.writePortSection(0);
        parser.writeConfigFile("FG_DEBUGFILE", "/tmp/a;FG_WIDTH=1");
        parser.writeConfigFileIntKey("FG_WIDTH", 64);
      });
  EXPECT_EQ(-5001, status.result);
  EXPECT_EQ(-5001, status.lastError);
  EXPECT_EQ(std::string(kHeader) + "\r\n[Port A]\r\nFG_WIDTH=64;\r\n",
            vexa_test::ReadTextFile(path));
}

}  // namespace
