// Configuration files that the applet did not write as they stand, loaded through the board
// record: each answers a clear code in bounded time; a file that is refused changes no parameter,
// writes no operator of the design and gets one error record that names it, the line to blame
// and why; one that loads sets every parameter to the file's value and gets none.
// The files are the seed corpus of the configuration fuzz target; those too large or too odd to
// keep in the repository are made here.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "ConfigFileTestSupport.h"

namespace applet_test {
namespace {

// Generous bound for one load; a load that never ends exceeds it by far.
constexpr auto kLoadBound = std::chrono::seconds(120);

std::string CorpusFile(const char* name) {
  return std::string(GRABMONO_CONFIG_CORPUS) + "/" + name;
}

class AppletConfigFileHostile : public BoardWithApplet {
 protected:
  void SetUp() override {
    BoardWithApplet::SetUp();
    open();
  }

  // Fg_loadConfig on another thread; a load that does not return within the bound ends the test
  // program, as a hang would end it much later.
  std::int32_t boundedLoad(const std::string& file) {
    auto result = std::async(std::launch::async,
                             [this, file] { return Fg_loadConfig(record_, file.c_str()); });
    if (result.wait_for(kLoadBound) != std::future_status::ready) {
      std::fprintf(stderr, "the load of %s did not return\n", file.c_str());
      std::_Exit(1);
    }
    return result.get();
  }

  // Every parameter that a load sets away from the file's values.
  void changeParameters() {
    ApplyAll(record_, ChangedSettings());
    ApplyAll(record_, SimulatorSettings(2));
  }

  vexa_test::TemporaryFolder folder_{"grabmono-config-hostile"};
};

struct HostileFile {
  const char* what;
  // The file: one of the corpus, or one made into the test folder (its path returned).
  std::function<std::string(const vexa_test::TemporaryFolder&)> file;
  std::int32_t result;
  // Why a refused file is not loaded, as its error record says after the file's name.
  std::string refusal;
};

HostileFile FromCorpus(const char* what, const char* name, std::int32_t result,
                       std::string refusal = "") {
  return {what, [name](const vexa_test::TemporaryFolder&) { return CorpusFile(name); }, result,
          std::move(refusal)};
}

HostileFile Made(const char* what,
                 std::function<std::string(const vexa_test::TemporaryFolder&)> make,
                 std::int32_t result, std::string refusal) {
  return {what, std::move(make), result, std::move(refusal)};
}

// The corpus's saved file with `tail` after it, at `name` in the folder.
std::string SavedFileWith(const vexa_test::TemporaryFolder& folder, const char* name,
                          const std::string& tail) {
  const std::string path = folder / name;
  vexa_test::WriteTextFile(path, vexa_test::ReadTextFile(CorpusFile("hostile-base.mcf")) + tail);
  return path;
}

// The corpus's saved file with one text replaced, at `name` in the folder.
std::string Edited(const vexa_test::TemporaryFolder& folder, const char* name,
                   const std::string& from, const std::string& to) {
  std::string text = vexa_test::ReadTextFile(CorpusFile("hostile-base.mcf"));
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  const std::string path = folder / name;
  vexa_test::WriteTextFile(path, text);
  return path;
}

TEST_F(AppletConfigFileHostile, EachFileEndsInAClearCodeAndARefusedOneChangesNothing) {
  const HostileFile files[] = {
      FromCorpus("the applet's own file", "hostile-base.mcf", 0),
      FromCorpus("LF line ends", "hostile-lf.mcf", 0),
      FromCorpus("unknown keys and a key twice (the first counts)", "hostile-extra-keys.mcf", 0),
      FromCorpus("a port B section with other values first", "hostile-port-b-first.mcf", 0),
      FromCorpus("the port section before the header", "hostile-sections-swapped.mcf", 0),
      FromCorpus("lines of binary bytes among the keys", "hostile-binary-lines.mcf", 0),
      FromCorpus("a key missing", "hostile-missing-key.mcf", -5000,
                 "no line \"FG_HEIGHT=\" after the line \"[Port A]\""),
      FromCorpus("FG_WIDTH beyond 32 bits", "hostile-width-beyond-32-bits.mcf", -5000,
                 "line 22: \"FG_WIDTH\" holds \"4294968320\", not a whole number from 0 to "
                 "2147483647"),
      FromCorpus("FG_TIMEOUT beyond 64 bits", "hostile-timeout-beyond-64-bits.mcf", -5000,
                 "line 11: \"FG_TIMEOUT\" holds \"99999999999999999999\", not a whole number "
                 "from 0 to 2147483647"),
      FromCorpus("FG_YOFFSET negative", "hostile-negative-yoffset.mcf", -5000,
                 "line 25: \"FG_YOFFSET\" holds \"-1\", not a whole number from 0 to 2147483647"),
      FromCorpus("FG_TRIGGERQUEUE_MODE negative", "hostile-negative-queue-mode.mcf", -5000,
                 "line 55: \"FG_TRIGGERQUEUE_MODE\" holds \"-1\", not a whole number from 0 to "
                 "2147483647"),
      FromCorpus("FG_TRIGGER_FRAMESPERSECOND not a number", "hostile-nan-rate.mcf", -5000,
                 "line 46: \"FG_TRIGGER_FRAMESPERSECOND\" holds \"nan\", not a finite number"),
      FromCorpus("a delay beyond double", "hostile-infinite-delay.mcf", -5000,
                 "line 58: \"FG_TRIGGER_PULSEFORMGEN0_DELAY\" holds \"1e999\", not a finite "
                 "number"),
      FromCorpus("binary bytes in place of the header", "hostile-binary-header.mcf", -5000,
                 "no line holds \"Typ\""),
      FromCorpus("a line longer than a load reads", "hostile-long-line.mcf", -5000,
                 "line 24: longer than 1024 bytes"),
      Made(
          "a line of 10 MB",
          [](const vexa_test::TemporaryFolder& folder) {
            return SavedFileWith(folder, "long.mcf", std::string(10 << 20, 'x') + "\r\n");
          },
          -5000, "line 76: longer than 1024 bytes"),
      Made(
          "a file beyond 16 MiB",
          [](const vexa_test::TemporaryFolder& folder) {
            const std::string path = SavedFileWith(folder, "large.mcf", "");
            EXPECT_EQ(0, truncate(path.c_str(), (16 << 20) + 1));
            return path;
          },
          -5000, "it is larger than 16777216 bytes"),
      Made(
          "a link to /dev/zero",
          [](const vexa_test::TemporaryFolder& folder) {
            EXPECT_EQ(0, symlink("/dev/zero", (folder / "zero.mcf").c_str()));
            return folder / "zero.mcf";
          },
          -5000, "it is no regular file (a FIFO, a device or a socket)"),
      Made(
          "a FIFO",
          [](const vexa_test::TemporaryFolder& folder) {
            EXPECT_EQ(0, mkfifo((folder / "fifo.mcf").c_str(), 0600));
            return folder / "fifo.mcf";
          },
          -5000, "it is no regular file (a FIFO, a device or a socket)"),
      Made(
          "another applet's name",
          [](const vexa_test::TemporaryFolder& folder) {
            return Edited(folder, "other.mcf", "Typ='Grabmono';", "Typ='Grab\x01mono';");
          },
          -5000, "line 5: \"Typ\" names the applet \"Grab\\x01mono\", not \"Grabmono\""),
      Made(
          "no maker",
          [](const vexa_test::TemporaryFolder& folder) {
            return Edited(folder, "maker.mcf", "Hersteller='Quellmark';\r\n", "");
          },
          -5000, "no line holds \"Hersteller\""),
      Made(
          "AktivePort beyond 32 bits",
          [](const vexa_test::TemporaryFolder& folder) {
            return Edited(folder, "port.mcf", "AktivePort=0;", "AktivePort=4294967296;");
          },
          -5000, "line 8: \"AktivePort\" holds \"4294967296\", not a whole number of 32 bits"),
      Made(
          "AktivePort outside the header's section",
          [](const vexa_test::TemporaryFolder& folder) {
            return Edited(folder, "section.mcf", "[Kamerasektion]\r\n", "[Kamerasektion] \r\n");
          },
          -5000, "no line \"[Kamerasektion]\""),
      Made(
          "no port section",
          [](const vexa_test::TemporaryFolder& folder) {
            return Edited(folder, "ports.mcf", "[Port A]", "[Port a]");
          },
          -5000, "no line \"[Port A]\""),
      Made(
          "a directory",
          [](const vexa_test::TemporaryFolder& folder) {
            vexa_test::MakeDirectories(folder / "folder.mcf");
            return folder / "folder.mcf";
          },
          -2076, "it is a folder"),
      Made(
          "a missing file",
          [](const vexa_test::TemporaryFolder& folder) { return folder / "missing.mcf"; }, -2076,
          "it cannot be opened (No such file or directory)"),
  };

  ASSERT_EQ(0, boundedLoad(CorpusFile("hostile-base.mcf")));
  const std::map<std::string, std::string> fileValues = LoadedParameters(record_);
  for (const HostileFile& file : files) {
    SCOPED_TRACE(file.what);
    changeParameters();
    const std::map<std::string, std::string> before = LoadedParameters(record_);
    const std::string path = file.file(folder_);
    GrabcoreSimClearLog();
    capture_.Clear();

    EXPECT_EQ(file.result, boundedLoad(path));
    EXPECT_EQ(file.result == 0 ? 0 : -5000, Fg_getLastErrorNumber(record_));
    std::vector<std::string> said;
    for (const std::string& text : records(5)) said.push_back(text.substr(text.find('|') + 1));
    EXPECT_EQ(file.result == 0 ? std::vector<std::string>{}
                               : std::vector<std::string>{"configuration file '" + path +
                                                          "' not loaded: " + file.refusal},
              said);
    if (file.result == 0) {
      EXPECT_EQ(fileValues, LoadedParameters(record_));
    } else {
      EXPECT_EQ(std::vector<OperatorWrite>{}, OperatorWrites());
      EXPECT_EQ(before, LoadedParameters(record_));
    }
  }
}

}  // namespace
}  // namespace applet_test
