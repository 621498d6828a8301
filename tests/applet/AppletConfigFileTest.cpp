// The applet's configuration files through Fg_saveConfig and Fg_loadConfig on the board record of
// the staged grabcore: the bytes saved, loads that restore every parameter, loads that do not
// fit and leave the parameters as they were, saves that cannot be written, that leave the file
// damaged or that fall short of a step after the rename, and decimal-comma process locales.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "ConfigFileTestSupport.h"
#include "vexa_test/DecimalCommaLocale.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"
#include "vexa_test/SystemCallStepper.h"

namespace applet_test {
namespace {

constexpr const char* kHeader =
    "[Kamerasektion]\r\n"
    "\r\n"
    "ConfigFileVersion=2.0;\r\n"
    "Hersteller='Quellmark';\r\n"
    "Typ='Grabmono';\r\n"
    "Version='1.0';\r\n"
    "LoadAppletId=0;\r\n"
    "AktivePort=0;\r\n"
    "\r\n"
    "[Port A]\r\n";

// The lines of a text cut at CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(text.size(), start) << "the text ends with a line end";
  return lines;
}

std::string WithLineFeeds(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

class AppletConfigFile : public BoardWithApplet {
 protected:
  void SetUp() override {
    BoardWithApplet::SetUp();
    open();
  }

  std::string path(const char* name) const { return folder_ / name; }

  // The value an operator of the board's design holds, read on the applet's inner handle.
  std::uint64_t operatorWord(const char* operatorPath) {
    Fg_Struct* inner = GrabcoreSimInnerHandle(record_);
    std::uint64_t value = 0;
    EXPECT_EQ(0, Fg_getParameterWithType(inner, Fg_getParameterIdByName(inner, operatorPath),
                                         &value, 0, 2))
        << operatorPath;
    return value;
  }

  // The value last written to an operator since the log was cleared; empty when none was.
  static std::string lastOperatorWrite(const char* operatorPath) {
    std::string value;
    for (const OperatorWrite& write : OperatorWrites()) {
      if (std::string("Device1_Process1_") + write.path == operatorPath) value = write.value;
    }
    return value;
  }
  std::int32_t save(const std::string& file) { return Fg_saveConfig(record_, file.c_str()); }
  std::int32_t load(const std::string& file) { return Fg_loadConfig(record_, file.c_str()); }

  // The parameters set to the saved settings with the simulator in a select mode; their values.
  std::map<std::string, std::string> applySaved(std::uint32_t mode) {
    ApplyAll(record_, SavedSettings());
    ApplyAll(record_, SimulatorSettings(mode));
    return LoadedParameters(record_);
  }

  // Every parameter that the saved settings set changed away from `saved`.
  void applyChanged(std::uint32_t mode, const std::map<std::string, std::string>& saved) {
    ApplyAll(record_, ChangedSettings());
    ApplyAll(record_, SimulatorSettings(mode));
    const std::map<std::string, std::string> changed = LoadedParameters(record_);
    for (const Setting& setting : SavedSettings()) {
      EXPECT_NE(saved.at(setting.name), changed.at(setting.name)) << setting.name;
    }
  }

  // The saved file's text after a save of the current values.
  std::string savedText(const char* name = "saved.mcf") {
    EXPECT_EQ(0, save(path(name)));
    EXPECT_EQ(0, Fg_getLastErrorNumber(record_));
    return vexa_test::ReadTextFile(path(name));
  }

  vexa_test::TemporaryFolder folder_{"grabmono-applet-config"};
};

TEST_F(AppletConfigFile, SavedFileHoldsTheHeaderAndEveryKeyInOrder) {
  const std::string text = savedText();
  ASSERT_EQ(0u, text.find(kHeader)) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
  const std::vector<std::string> lines = Lines(text.substr(std::strlen(kHeader)));
  ASSERT_EQ(SavedKeys().size(), lines.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SavedKey& key = SavedKeys()[i];
    const std::string prefix = std::string(key.name) + "=";
    ASSERT_EQ(0u, lines[i].find(prefix)) << lines[i];
    const std::string value = lines[i].substr(prefix.size());
    if (key.kind == Kind::Text) {
      EXPECT_EQ("'';", value) << key.name;
    } else if (key.kind == Kind::Integer) {
      EXPECT_EQ(std::string::npos, value.find_first_not_of("-0123456789;")) << lines[i];
    }
    EXPECT_EQ(';', value.back()) << lines[i];
  }
  EXPECT_NE(std::string::npos, text.find("\r\nFG_TIMEOUT=1000000;\r\n"));
  EXPECT_NE(std::string::npos, text.find("\r\nFG_TRIGGER_FRAMESPERSECOND=8;\r\n"));
}

// Line gap, active and passive count only with the pixel frequency, the frame gap not with the
// frame rate (the line rate keeps the gap applied before).
TEST_F(AppletConfigFile, SelectModesLeaveTheirUnusedSimulatorValuesAtZero) {
  struct Case {
    std::uint32_t mode;
    const char* lineGap;
    const char* frameGap;
    const char* active;
    const char* passive;
  };
  for (const Case& c : {Case{0, "64", "12", "80", "1920"}, Case{1, "0", "12", "0", "0"},
                        Case{2, "0", "0", "0", "0"}}) {
    SCOPED_TRACE(c.mode);
    ApplyAll(record_, SimulatorSettings(0));
    ApplyAll(record_, SimulatorSettings(c.mode));
    const std::string text = savedText();
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"FG_CAMERASIMULATOR_LINE_GAP", c.lineGap},
             {"FG_CAMERASIMULATOR_FRAME_GAP", c.frameGap},
             {"FG_CAMERASIMULATOR_ACTIVE", c.active},
             {"FG_CAMERASIMULATOR_PASSIVE", c.passive}}) {
      EXPECT_NE(std::string::npos, text.find("\r\n" + key + "=" + value + ";\r\n")) << key;
    }
  }
}

TEST_F(AppletConfigFile, AKeyWhoseOperatorTheDesignLacksIsLeftOut) {
  GrabcoreSimOverrideOperator("Device1_Process0_Camera_Camera_Status", nullptr);
  open();
  const std::string text = savedText();
  EXPECT_EQ(std::string::npos, text.find("FG_CXP_STATUS")) << text;
  EXPECT_NE(std::string::npos,
            text.find("FG_CXP_TRIGGER_PACKET_MODE=0;\r\nFG_TRIGGER_EVENT_COUNT="))
      << text;
}

// Each select mode is saved, then every parameter is changed (the simulator into another mode),
// and the load gives back every value saved.
TEST_F(AppletConfigFile, LoadGivesBackEveryValueSaved) {
  for (std::uint32_t mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const std::map<std::string, std::string> saved = applySaved(mode);
    ASSERT_EQ(0, save(path("saved.mcf")));
    applyChanged((mode + 1) % 3, saved);
    EXPECT_EQ(0, load(path("saved.mcf")));
    EXPECT_EQ(0, Fg_getLastErrorNumber(record_));
    EXPECT_EQ(saved, LoadedParameters(record_));
  }
}

// One step is the debounce the design starts with; the file holds it with 12 digits.
TEST_F(AppletConfigFile, TheStartValuesAndADebounceOfOneStepLoadBack) {
  const std::map<std::string, std::string> saved = LoadedParameters(record_);
  const std::string text = savedText();
  EXPECT_NE(std::string::npos, text.find("\r\nFG_TRIGGERIN_DEBOUNCE=0.0096;\r\n")) << text;
  EXPECT_EQ(0, setDouble(300204, 0.6048));
  EXPECT_EQ(0, load(path("saved.mcf")));
  EXPECT_EQ(saved, LoadedParameters(record_));
}

// The example file of docs/applet-configuration.md is what a save of a board just opened writes
// (its lines ended with LF there), and it loads.
TEST_F(AppletConfigFile, TheDocumentsExampleIsASaveOfTheStartValuesAndLoads) {
  const std::string document = vexa_test::ReadTextFile(VEXA_DOCS_DIR "/applet-configuration.md");
  const std::string fence = "```ini\n";
  const std::size_t begin = document.find(fence);
  ASSERT_NE(std::string::npos, begin) << "no example file in the document";
  const std::size_t end = document.find("```\n", begin + fence.size());
  ASSERT_NE(std::string::npos, end);
  const std::string example = document.substr(begin + fence.size(), end - begin - fence.size());

  EXPECT_EQ(WithLineFeeds(savedText()), example);
  vexa_test::WriteTextFile(path("document.mcf"), example);
  EXPECT_EQ(0, load(path("document.mcf")));
}

TEST_F(AppletConfigFile, AFileWithLineFeedsOnlyLoads) {
  const std::map<std::string, std::string> saved = applySaved(0);
  vexa_test::WriteTextFile(path("lf.mcf"), WithLineFeeds(savedText()));
  applyChanged(2, saved);
  EXPECT_EQ(0, load(path("lf.mcf")));
  EXPECT_EQ(saved, LoadedParameters(record_));
}

// A file that lacks a key changes nothing: no parameter, no operator of the design.
TEST_F(AppletConfigFile, AFileWithoutItsLastKeyChangesNothing) {
  const std::map<std::string, std::string> saved = applySaved(0);
  const std::string text = savedText();
  const std::size_t last = text.rfind("FG_TRIGGEROUT_STATS_SOURCE=");
  ASSERT_NE(std::string::npos, last);
  vexa_test::WriteTextFile(path("cut.mcf"), text.substr(0, last));
  applyChanged(2, saved);
  const std::map<std::string, std::string> before = LoadedParameters(record_);
  GrabcoreSimClearLog();

  EXPECT_EQ(-5000, load(path("cut.mcf")));
  EXPECT_EQ(-5000, Fg_getLastErrorNumber(record_));
  EXPECT_EQ(std::vector<OperatorWrite>{}, OperatorWrites());
  EXPECT_EQ(before, LoadedParameters(record_));
}

// The width's setter refuses 1028 (not a multiple of 8): the load is put back whole, every
// parameter keeps the value it had before the load, and the error record names the width's line
// and the setter's code.
TEST_F(AppletConfigFile, AValueItsSetterRefusesLeavesEveryParameterAsBeforeTheLoad) {
  const std::map<std::string, std::string> saved = applySaved(1);
  const std::string text = ReplaceOnce(savedText(), "\r\nFG_WIDTH=2048;", "\r\nFG_WIDTH=1028;");
  vexa_test::WriteTextFile(path("width.mcf"), text);
  const std::vector<std::string> lines = Lines(text);
  const auto width = std::find(lines.begin(), lines.end(), "FG_WIDTH=1028;");
  ASSERT_NE(lines.end(), width);
  applyChanged(0, saved);
  const std::map<std::string, std::string> before = LoadedParameters(record_);
  capture_.Clear();

  EXPECT_EQ(-5000, load(path("width.mcf")));
  EXPECT_EQ(-5000, Fg_getLastErrorNumber(record_));
  EXPECT_EQ(before, LoadedParameters(record_));
  EXPECT_EQ(
      std::vector<std::string>{ThreadPrefix() + "configuration file '" + path("width.mcf") +
                               "' not loaded: line " + std::to_string(width - lines.begin() + 1) +
                               ": the applet refuses \"FG_WIDTH\" = \"1028\" (error -7080)"},
      records(5));
}

// The application holds a lockf lock on its own file, taken on another thread too: its own lock
// is no one else's, so the save and the load go on as a plain write and read do (they answer 0,
// not after a wait of a minute), for a file that a save replaces and one it writes in place (a
// second name). The save's and the load's close of the file drops the application's record lock,
// as any close of the file in the process does.
TEST_F(AppletConfigFile, AFileTheApplicationLocksSavesAndLoads) {
  const std::map<std::string, std::string> saved = applySaved(0);
  const std::string text = savedText();
  ASSERT_EQ(0, link(path("saved.mcf").c_str(), path("second.mcf").c_str()));
  for (const bool onAnotherThread : {false, true}) {
    for (const char* name : {"one.mcf", "saved.mcf"}) {
      SCOPED_TRACE(std::string(name) + (onAnotherThread ? ", locked on another thread" : ""));
      const std::string file = path(name);
      vexa_test::WriteTextFile(file, text);
      const int locked = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_LE(0, locked);
      const auto lock = [&] {
        int taken = -1;
        if (onAnotherThread) {
          std::thread([&] { taken = lockf(locked, F_TLOCK, 0); }).join();
        } else {
          taken = lockf(locked, F_TLOCK, 0);
        }
        return taken;
      };
      ASSERT_EQ(0, lock());
      applyChanged(2, saved);
      EXPECT_EQ(0, load(file));
      EXPECT_EQ(saved, LoadedParameters(record_));
      ASSERT_EQ(0, lock());
      applyChanged(2, saved);
      EXPECT_EQ(0, save(file));
      EXPECT_NE(text, vexa_test::ReadTextFile(file)) << "the changed values were not saved";
      ::close(locked);
    }
  }
  EXPECT_EQ(vexa_test::ReadTextFile(path("saved.mcf")), vexa_test::ReadTextFile(path("second.mcf")))
      << "not written in place";
}

// A save written in place (the file has a second name) over a shorter text, whose every cut
// fails: the longer text stays beyond the old text written back, so the file can be given its old
// text no more. Fg_saveConfig answers -5001, a save's code (never -5000, a load's), keeps it as
// the last error, and the applet object's logger writes an error record that names the damaged
// file. In a child process, as the failing
// cut cannot be undone; it ends with 0 when all of that held.
TEST_F(AppletConfigFile, ASaveThatLeavesTheFileDamagedAnswersAndRecordsIt) {
  const std::string file = path("damaged.mcf");
  vexa_test::WriteTextFile(file, std::string(kHeader) + "FG_WIDTH=1024;\r\n");
  ASSERT_EQ(0, link(file.c_str(), path("second.mcf").c_str()));
  vexa_test::ForkedChild saver([&](vexa_test::ForkedChild::Channel&) {
    capture_.SetLevel("vexa.wrapper.Grabmono", 5);
    if (!vexa_test::FailSystemCall(__NR_ftruncate, EIO)) return 1;
    if (save(file) != -5001) return 2;
    if (Fg_getLastErrorNumber(record_) != -5001) return 3;
    for (const std::string& text : records(5)) {
      if (text.find("configuration file '" + file + "' is damaged") != std::string::npos) return 0;
    }
    return 4;
  });
  EXPECT_EQ(0, saver.Wait()) << "2: another answer; 3: another last error; 4: no record";
}

// A save by rename where the file system exchanges no names (renameat2 refused with EINVAL, as
// such a file system answers), whose flush of the folder after the rename fails: nothing can give
// the old file its name back, so Fg_saveConfig answers 0 with the new text, and the applet
// object's logger writes an error record that names the file and tells the folder was not
// flushed. The save's calls are counted once, then it runs again with the flush failing.
TEST_F(AppletConfigFile, ASaveWhoseFolderIsNotFlushedAfterARenameAnswersZeroAndRecordsIt) {
  const std::string file = path("unflushed.mcf");
  const std::string earlier = std::string(kHeader) + "FG_WIDTH=1024;\r\n";
  vexa_test::WriteTextFile(file, earlier);
  const std::string record = "configuration file '" + file + "' holds the saved text, but its " +
                             "folder could not be flushed to the disk";
  enum Status { kRecorded, kNotFiltered, kNotSaved, kNoRecord };
  const auto saveWithoutExchanges = [&] {
    capture_.SetLevel("vexa.wrapper.Grabmono", 5);
    if (!vexa_test::FailSystemCall(__NR_renameat2, EINVAL)) return kNotFiltered;
    if (save(file) != 0 || Fg_getLastErrorNumber(record_) != 0) return kNotSaved;
    for (const std::string& text : records(5)) {
      if (text.find(record) != std::string::npos) return kRecorded;
    }
    return kNoRecord;
  };
  const vexa_test::SteppedRun counted = vexa_test::StopAtCall(
      SIZE_MAX, [](long) { return 0; }, [&] { return static_cast<int>(saveWithoutExchanges()); });
  ASSERT_TRUE(counted.exited);
  ASSERT_EQ(kNoRecord, counted.status) << "a save without failures";
  const auto rename = std::find_if(counted.numbers.begin(), counted.numbers.end(), [](long n) {
    return n == __NR_rename || n == __NR_renameat || n == __NR_renameat2;
  });
  const auto flush = std::find(rename, counted.numbers.end(), __NR_fsync);
  ASSERT_NE(counted.numbers.end(), flush) << "no flush after the rename";

  vexa_test::WriteTextFile(file, earlier);
  const vexa_test::SteppedRun failed = vexa_test::StopAtCall(
      flush - counted.numbers.begin(), [](long) { return EIO; },
      [&] { return static_cast<int>(saveWithoutExchanges()); });
  ASSERT_EQ(__NR_fsync, failed.stoppedAt);
  EXPECT_TRUE(failed.exited);
  EXPECT_EQ(kRecorded, failed.status) << "1: no filter; 2: another answer; 3: no record";
  EXPECT_EQ(savedText("second.mcf"), vexa_test::ReadTextFile(file));
}

// The debug entry's operators cannot be read during the save: the debug file is saved from its
// cached value (loads need it), the input enable is left out (loads do not read it).
TEST_F(AppletConfigFile, AFileSavedWhileTheDebugEntryCannotBeReadLoads) {
  EXPECT_EQ(0, Fg_setParameterWithType(record_, 900000, "kept.raw", 0, 6));
  GrabcoreSimFailOperator("Device1_Process0_Debug_CameraInject_DebugFile", -1, 1);
  GrabcoreSimFailOperator("Device1_Process0_Debug_CameraInject_OperationMode", -1, 1);
  const std::string text = savedText();
  EXPECT_NE(std::string::npos, text.find("\r\nFG_DEBUGFILE='kept.raw';\r\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("FG_DEBUGINENABLE")) << text;

  EXPECT_EQ(0, Fg_setParameterWithType(record_, 900000, "other.raw", 0, 6));
  EXPECT_EQ(0, load(path("saved.mcf")));
  EXPECT_EQ("kept.raw", getText(900000));
}

// A text that would read back cut short or as further keys is not written: the save fails and
// the file saved before stays byte for byte, with nothing else beside it.
TEST_F(AppletConfigFile, ADebugFileThatCannotBeSavedFailsTheSaveAndKeepsTheEarlierFile) {
  const std::string earlier = savedText("text.mcf");
  const std::string tooLong(1020, 'a');  // its line would be longer than a load reads
  for (const char* text : {"a;b", "it's", "a=b", "a\rb", "a\nb", tooLong.c_str()}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(0, Fg_setParameterWithType(record_, 900000, text, 0, 6));
    EXPECT_EQ(-5001, save(path("text.mcf")));
    EXPECT_EQ(-5001, Fg_getLastErrorNumber(record_));
    EXPECT_EQ(earlier, vexa_test::ReadTextFile(path("text.mcf")));
    EXPECT_EQ(std::vector<std::string>{"text.mcf"}, vexa_test::FolderEntries(folder_.Path()));
  }
  EXPECT_EQ(0, load(path("text.mcf")));
}

// A debug file longer than a look-up once read (the design's text answers only short ones, so
// the save takes the cached one) is written whole and loads back whole into the design.
TEST_F(AppletConfigFile, ALongDebugFileLoadsBackWhole) {
  const std::string longText = "/data/" + std::string(400, 'd') + ".raw";
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 900000, longText.c_str(), 0, 6));
  EXPECT_NE(std::string::npos, savedText().find("FG_DEBUGFILE='" + longText + "';\r\n"));
  ASSERT_EQ(0, Fg_setParameterWithType(record_, 900000, "other.raw", 0, 6));
  GrabcoreSimClearLog();

  EXPECT_EQ(0, load(path("saved.mcf")));
  std::string written;
  for (const OperatorWrite& write : OperatorWrites()) {
    if (write.path.find("_DebugFile") != std::string::npos) written = write.value;
  }
  EXPECT_EQ(longText, written);
}

// The debounce's operator cannot be read during the save of a board whose debounce was never
// set: the file holds what the design starts with, which loads.
TEST_F(AppletConfigFile, ADebounceThatCannotBeReadIsSavedAsOneThatLoads) {
  GrabcoreSimFailOperator("Device1_Process1_Trigger_TriggerInput_Debounce8_Prescale_Period", -1, 1);
  const std::string text = savedText();
  EXPECT_NE(std::string::npos, text.find("\r\nFG_TRIGGERIN_DEBOUNCE=0.0096;\r\n")) << text;
  EXPECT_EQ(0, load(path("saved.mcf")));
  EXPECT_EQ(1u, operatorWord("Device1_Process1_Trigger_TriggerInput_Debounce8_Prescale_Period"));
}

// A file saved at 10 kHz loads at once on a board whose pulse delay does not fit that rate's
// period: the timing checks take the file's delays, not the design's.
TEST_F(AppletConfigFile, AFileLoadsWhateverPulseTimingTheBoardHolds) {
  const char* kDelay =
      "Device1_Process1_Trigger_TriggerCam0_PulseFormGenerators_PulseFormGenerator0_Delay_Delay_"
      "Width";
  const char* kMinimumPeriod =
      "Device1_Process1_Trigger_TriggerCam0_Generators_Generator_MinimumPeriod_Number";
  ApplyAll(record_, {{"FG_TRIGGER_FRAMESPERSECOND", 10000.0},
                     {"FG_TRIGGER_PULSEFORMGEN0_DELAY", 10.0},
                     {"FG_TRIGGER_PULSEFORMGEN0_WIDTH", 20.0}});
  const std::map<std::string, std::string> saved = LoadedParameters(record_);
  ASSERT_EQ(0, save(path("fast.mcf")));
  GrabcoreSimClearLog();
  ASSERT_EQ(0, load(path("fast.mcf")));
  const std::string minimumPeriod = lastOperatorWrite(kMinimumPeriod);
  ApplyAll(record_,
           {{"FG_TRIGGER_FRAMESPERSECOND", 8.0}, {"FG_TRIGGER_PULSEFORMGEN0_DELAY", 50000.0}});
  GrabcoreSimClearLog();

  EXPECT_EQ(0, load(path("fast.mcf")));
  EXPECT_EQ(saved, LoadedParameters(record_));
  EXPECT_EQ(minimumPeriod, lastOperatorWrite(kMinimumPeriod));
  EXPECT_EQ(3125u, operatorWord(kDelay));  // 10 us
}

TEST_F(AppletConfigFile, ASaveToAFullDeviceFails) {
  ASSERT_EQ(0, symlink("/dev/full", path("x.mcf").c_str()));
  EXPECT_EQ(-5001, save(path("x.mcf")));
  EXPECT_EQ(-5001, Fg_getLastErrorNumber(record_));
}

// What the applet object answers and keeps as last error for paths and headers (the header's
// other checks are the file library's own tests).
TEST_F(AppletConfigFile, PathsAndHeadersGiveTheirResultAndLastError) {
  const std::string text = savedText("good.mcf");
  vexa_test::WriteTextFile(path("good.mcf.bak"), text);
  vexa_test::WriteTextFile(path("good.txt"), text);
  vexa_test::WriteTextFile(path("other.mcf"),
                           ReplaceOnce(text, "Typ='Grabmono';", "Typ='Grabcolor';"));
  struct Case {
    const char* what;
    bool isSave;
    const char* file;
    std::int32_t result;
    std::int32_t lastError;
  };
  for (const Case& c : {
           Case{"save without .mcf", true, "x.txt", -5001, -5001},
           Case{"save into a missing folder", true, "missing/x.mcf", -5001, -5001},
           Case{"load of a missing file", false, "missing.mcf", -2076, -5000},
           Case{"load without .mcf", false, "good.txt", -2076, -5000},
           Case{".mcf inside the name", false, "good.mcf.bak", 0, 0},
           Case{"another applet's name", false, "other.mcf", -5000, -5000},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.isSave ? save(path(c.file)) : load(path(c.file)));
    EXPECT_EQ(c.lastError, Fg_getLastErrorNumber(record_));
  }
  EXPECT_FALSE(vexa_test::PathExists(path("x.txt")));
  EXPECT_EQ(-2076, Fg_loadConfig(record_, nullptr));
  EXPECT_EQ(-5001, Fg_saveConfig(record_, nullptr));
}

// A decimal-comma process locale: files hold decimal points and move between locales, and saves
// and loads leave the process locale alone.
class AppletConfigFileInLocales : public AppletConfigFile {
 protected:
  static void SetUpTestSuite() { locale_ = std::make_unique<vexa_test::DecimalCommaLocale>(); }
  static void TearDownTestSuite() { locale_.reset(); }

  void SetUp() override {
    if (!locale_->available()) GTEST_SKIP() << "localedef (package locales) is needed";
    AppletConfigFile::SetUp();
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    AppletConfigFile::TearDown();
  }

  static void useLocale(const char* name) {
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, name)) << name;
  }
  static std::string processLocale() { return std::setlocale(LC_ALL, nullptr); }

  static std::unique_ptr<vexa_test::DecimalCommaLocale> locale_;
};

std::unique_ptr<vexa_test::DecimalCommaLocale> AppletConfigFileInLocales::locale_;

TEST_F(AppletConfigFileInLocales, FilesHoldDecimalPointsAndLoadBackUnderADecimalComma) {
  const std::map<std::string, std::string> saved = applySaved(0);
  useLocale(vexa_test::DecimalCommaLocale::kName);
  const std::string locale = processLocale();
  const std::string text = savedText();
  EXPECT_EQ(locale, processLocale());
  EXPECT_EQ(std::string::npos, text.find(',')) << text;
  EXPECT_NE(std::string::npos, text.find("\r\nFG_TRIGGERIN_DEBOUNCE=0.096;\r\n")) << text;

  applyChanged(2, saved);
  EXPECT_EQ(0, load(path("saved.mcf")));
  EXPECT_EQ(locale, processLocale());
  EXPECT_EQ(saved, LoadedParameters(record_));
}

TEST_F(AppletConfigFileInLocales, FilesMoveBetweenTheCAndADecimalCommaLocale) {
  const std::map<std::string, std::string> saved = applySaved(1);
  useLocale(vexa_test::DecimalCommaLocale::kName);
  const std::string commaText = savedText("comma.mcf");
  useLocale("C");
  const std::string pointText = savedText("point.mcf");
  EXPECT_EQ(commaText, pointText);

  applyChanged(2, saved);
  EXPECT_EQ(0, load(path("comma.mcf")));
  EXPECT_EQ(saved, LoadedParameters(record_));

  applyChanged(2, saved);
  useLocale(vexa_test::DecimalCommaLocale::kName);
  EXPECT_EQ(0, load(path("point.mcf")));
  EXPECT_EQ(saved, LoadedParameters(record_));
}

}  // namespace
}  // namespace applet_test
