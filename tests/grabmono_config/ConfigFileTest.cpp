// Saving and loading whole configuration files: the header as it is written byte for byte, the
// checks of a load, and saves that cannot be completed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SaveSupport.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa_test/InstallTree.h"

namespace {

using grabmono::ConfigFileIdentity;
using grabmono::ConfigFileStatus;
using grabmono::Fg_ConfigFileParser;
using grabmono::loadConfigFile;
using grabmono::saveConfigFile;

using grabmono_config_test::kIdentity;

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

// A save that is refused or fails on the way leaves the file that was there byte for byte and
// nothing of its own in the folder.
TEST_F(ConfigFileTest, FailedSavesLeaveTheEarlierFileAlone) {
  const std::string path = folder_ / "x.mcf";
  const std::string earlier = "earlier content\r\n";
  const auto refusedText = [](Fg_ConfigFileParser& parser) {
    parser.writePortSection(0);
    parser.writeConfigFile("FG_DEBUGFILE", "/tmp/a;FG_WIDTH=1");
    parser.writeConfigFileIntKey("FG_WIDTH", 64);
  };
  const auto longLine = [](Fg_ConfigFileParser& parser) {
    parser.writeConfigFile("FG_DEBUGFILE", std::string(2000, 'a').c_str());
  };
  // From here to the end of the save, writes beyond 100 bytes fail (EFBIG), as on a full disk.
  const auto cutShort = [](Fg_ConfigFileParser& parser) {
    const rlimit limit{100, RLIM_INFINITY};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    WriteSections(parser);
  };
  const rlimit noLimit{RLIM_INFINITY, RLIM_INFINITY};
  std::signal(SIGXFSZ, SIG_IGN);
  for (const auto& [what, writer] :
       std::vector<std::pair<const char*, grabmono::ConfigSectionWriter>>{
           {"refused text", refusedText}, {"line too long", longLine}, {"write fails", cutShort}}) {
    vexa_test::WriteTextFile(path, earlier);
    const ConfigFileStatus status = saveConfigFile(path.c_str(), kIdentity, writer);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &noLimit));
    EXPECT_EQ(-5001, status.result) << what;
    EXPECT_EQ(-5001, status.lastError) << what;
    EXPECT_EQ(earlier, vexa_test::ReadTextFile(path)) << what;
    EXPECT_EQ(std::vector<std::string>{"x.mcf"}, vexa_test::FolderEntries(folder_.Path())) << what;
  }
  std::signal(SIGXFSZ, SIG_DFL);
}

// What a save cannot write: devices behind links, a directory, a FIFO without reader (the save
// does not wait for one).
TEST_F(ConfigFileTest, SaveOverWhatIsNoRegularFileFails) {
  ASSERT_EQ(0, symlink("/dev/full", (folder_ / "full.mcf").c_str()));
  ASSERT_EQ(0, symlink("/dev/null", (folder_ / "null.mcf").c_str()));
  vexa_test::MakeDirectories(folder_ / "folder.mcf");
  ASSERT_EQ(0, mkfifo((folder_ / "fifo.mcf").c_str(), 0600));
  for (const char* name : {"full.mcf", "null.mcf", "folder.mcf", "fifo.mcf"}) {
    const ConfigFileStatus status =
        saveConfigFile((folder_ / name).c_str(), kIdentity, WriteSections);
    EXPECT_EQ(-5001, status.result) << name;
    EXPECT_EQ(-5001, status.lastError) << name;
  }
  EXPECT_EQ((std::vector<std::string>{"fifo.mcf", "folder.mcf", "full.mcf", "null.mcf"}),
            vexa_test::FolderEntries(folder_.Path()));
}

// A text of exactly `bytes` bytes: the header, the section of port 0 and text lines of at most
// 1000 bytes.
grabmono::ConfigSectionWriter TextOfBytes(std::size_t bytes) {
  return [bytes](Fg_ConfigFileParser& parser) {
    std::size_t written = std::string(kHeader).size();
    parser.writePortSection(0);
    written += std::string("\r\n[Port A]\r\n").size();
    for (int line = 0; written < bytes; ++line) {
      const std::string key = "FG_PAD" + std::to_string(line);
      // key='...'; and CR LF around the text; the last two lines share what is left.
      const std::size_t frame = key.size() + 6;
      const std::size_t left = bytes - written;
      const std::size_t size = left > 2000 ? 1000 : left > 1000 ? left / 2 : left;
      parser.writeConfigFile(key.c_str(), std::string(size - frame, 'p').c_str());
      written += size;
    }
  };
}

// The largest text a load reads (kMaxFileBytes) is the largest a save writes: a byte more and
// the save answers -5001 before it opens the path, leaving the earlier file as it was.
TEST_F(ConfigFileTest, ASaveWritesNoTextLargerThanALoadReads) {
  const std::string path = folder_ / "x.mcf";
  const std::string earlier = "earlier content\r\n";
  vexa_test::WriteTextFile(path, earlier);
  const auto anyText = [](Fg_ConfigFileParser&) { return true; };
  ASSERT_EQ(-5001, saveConfigFile(path.c_str(), kIdentity,
                                  TextOfBytes(Fg_ConfigFileParser::kMaxFileBytes + 1))
                       .result);
  EXPECT_EQ(earlier, vexa_test::ReadTextFile(path));
  ASSERT_EQ(0,
            saveConfigFile(path.c_str(), kIdentity, TextOfBytes(Fg_ConfigFileParser::kMaxFileBytes))
                .result);
  EXPECT_EQ(Fg_ConfigFileParser::kMaxFileBytes, vexa_test::ReadTextFile(path).size());
  EXPECT_EQ(0, loadConfigFile(path.c_str(), "Grabmono", anyText).result);
}

// A save through a link writes the file the link names and keeps the link; the file keeps its
// permissions.
TEST_F(ConfigFileTest, SaveThroughALinkReplacesTheLinkedFile) {
  vexa_test::MakeDirectories(folder_ / "real");
  const std::string real = folder_ / "real/x.mcf";
  vexa_test::WriteTextFile(real, "earlier");
  ASSERT_EQ(0, chmod(real.c_str(), 0640));
  ASSERT_EQ(0, symlink("real/x.mcf", (folder_ / "link.mcf").c_str()));
  ASSERT_EQ(0, saveConfigFile((folder_ / "link.mcf").c_str(), kIdentity, WriteSections).result);

  struct stat status;
  ASSERT_EQ(0, lstat((folder_ / "link.mcf").c_str(), &status));
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(0, stat(real.c_str(), &status));
  EXPECT_EQ(0640u, status.st_mode & 07777);
  EXPECT_EQ(0u, vexa_test::ReadTextFile(real).find(kHeader));
  EXPECT_EQ((std::vector<std::string>{"link.mcf", "real"}),
            vexa_test::FolderEntries(folder_.Path()));
}

}  // namespace
