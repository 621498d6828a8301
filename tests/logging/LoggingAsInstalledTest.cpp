// What the logging back-end writes as installed, with none of its settings (LOGRELAY_LEVELS and
// LOGRELAY_OUTPUT unset): a program of the public headers (FileFailures.c) whose save or image
// write fails or whose load is refused leaves one error record on standard error, naming the
// file and the system's reason; one that a user's mistake stops (a board index, a feature name,
// an enumeration entry) leaves one naming what failed and why; one that reads a sequence to its
// end leaves none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexa_test/InstallTree.h"

extern char** environ;

namespace {

struct ProgramRun {
  std::string answer;              // what the program printed: the call's answer
  std::vector<std::string> lines;  // what reached standard error, a line each
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the program with `call` on `file`, in the test's environment without the back-end's
// settings, on the applet's board.
ProgramRun RunFileFailures(const vexa_test::TemporaryFolder& folder, const std::string& call,
                           const std::string& file) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LOGRELAY_", 9) != 0 &&
        std::strncmp(*entry, "VEXA_SIM_BOARDS=", 16) != 0)
      environment.emplace_back(*entry);
  }
  environment.push_back("VEXA_SIM_BOARDS=" + vexa_test::StageDir() + "/bin/boards/grabmono.boards");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string program = std::getenv("FILE_FAILURES_PROGRAM");
  const std::string output = folder / "output.txt";
  const std::string errors = folder / "errors.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    const char* argv[] = {program.c_str(), call.c_str(), file.c_str(), nullptr};
    execve(program.c_str(), const_cast<char**>(argv), envp.data());
    _exit(121);
  }
  int status = -1;
  EXPECT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << call << ": status " << status;
  ProgramRun run;
  std::istringstream answer(ReadFile(output));
  std::getline(answer, run.answer);
  std::istringstream lines(ReadFile(errors));
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

// One error record of the logger (a regular expression) as the back-end writes it to standard
// error, holding each of the texts. Records of the libraries' own begin with the thread's id;
// those of the simulated HAL, an outside library, with their message.
void ExpectOneRecordSaying(const ProgramRun& run, const std::string& logger,
                           const std::vector<std::string>& texts) {
  ASSERT_EQ(1u, run.lines.size()) << ::testing::PrintToString(run.lines);
  const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} 5 )" + logger +
                        (logger == "vexa_hal" ? " .*" : R"( thread-id=\d+[^|]*\|.*)"));
  EXPECT_TRUE(std::regex_match(run.lines[0], form)) << run.lines[0];
  for (const std::string& text : texts) {
    EXPECT_NE(std::string::npos, run.lines[0].find(text)) << run.lines[0];
  }
}

// One error record naming the file and why.
void ExpectOneRecord(const ProgramRun& run, const std::string& logger, const std::string& file,
                     const std::string& why) {
  ExpectOneRecordSaying(run, logger, {"'" + file + "'", why});
}

struct FileCase {
  const char* call;
  const char* logger;
  const char* why;
};

constexpr char kCameraLibrary[] = "vexa\\.genicam\\.lib";
constexpr char kApplet[] = "vexa\\.wrapper\\.Grabmono";
constexpr char kImageLibrary[] = "vexa\\.pixfilert\\.lib";
constexpr char kNotWritten[] = "not saved";
constexpr char kNoFolder[] = "(No such file or directory)";

TEST(LoggingAsInstalled, AFailedSaveLeavesOneRecordNamingTheFileAndWhy) {
  vexa_test::TemporaryFolder folder;
  const FileCase cases[] = {{"save-board", kCameraLibrary, "it cannot be written"},
                            {"save-parameters", kCameraLibrary, "it cannot be written"},
                            {"store-links", kCameraLibrary, "it cannot be written"},
                            {"save-applet", kApplet, "it cannot be written"}};
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string file = folder / (std::string("missing/") + c.call + ".mcf");
    const ProgramRun run = RunFileFailures(folder, c.call, file);
    EXPECT_LT(std::atoi(run.answer.c_str()), 0) << run.answer;
    ExpectOneRecord(run, c.logger, file, std::string(c.why) + " " + kNoFolder);
    if (!run.lines.empty()) {
      EXPECT_NE(std::string::npos, run.lines[0].find(kNotWritten)) << run.lines[0];
    }
  }
}

TEST(LoggingAsInstalled, ARefusedLoadLeavesOneRecordNamingTheFileAndWhy) {
  vexa_test::TemporaryFolder folder;
  const FileCase cases[] = {{"load-board", kCameraLibrary, "it cannot be opened"},
                            {"load-parameters", kCameraLibrary, "it cannot be opened"},
                            {"restore-links", kCameraLibrary, "it cannot be opened"},
                            {"load-applet", kApplet, "it cannot be opened"}};
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string file = folder / (std::string("missing-") + c.call + ".mcf");
    const ProgramRun run = RunFileFailures(folder, c.call, file);
    EXPECT_LT(std::atoi(run.answer.c_str()), 0) << run.answer;
    ExpectOneRecord(run, c.logger, file, std::string(c.why) + " " + kNoFolder);
  }
}

// An image write onto a file in a missing folder: the call's answer, and one record of the
// image-file library whose message names the file and the system's reason (IO_ERROR_OPEN_FAILED
// for a TIFF or BMP, IO_ERROR_FAILED for an AVI). convert-avi converts a sequence of two
// pictures, recorded in the test's folder, into the AVI.
TEST(LoggingAsInstalled, AFailedImageWriteLeavesOneRecordNamingTheFileAndWhy) {
  vexa_test::TemporaryFolder folder;
  struct Case {
    const char* call;
    const char* name;
    const char* answer;
  };
  const Case cases[] = {{"write-tiff", "image.tif", "-1000002"},
                        {"write-bmp", "image.bmp", "-1000002"},
                        {"save-image", "image.bmp", "-1000002"},
                        {"save-image", "image.tif", "-1000002"},
                        {"convert-avi", "recording.avi", "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.name);
    const std::string file = folder / (std::string("missing/") + c.name);
    const std::string argument =
        std::string(c.call) == "convert-avi" ? folder / "recording.rsd" + "=" + file : file;
    const ProgramRun run = RunFileFailures(folder, c.call, argument);
    EXPECT_EQ(c.answer, run.answer);
    ExpectOneRecordSaying(run, kImageLibrary, {file + ": " + std::strerror(ENOENT)});
  }
}

// A board index beyond the board file's boards, a feature name and an enumeration entry the camera
// does not have: the code the header gives, and one record naming what failed and why.
TEST(LoggingAsInstalled, AUsersMistakeLeavesOneRecordNamingWhatFailedAndWhy) {
  vexa_test::TemporaryFolder folder;
  const std::string boards = vexa_test::StageDir() + "/bin/boards/grabmono.boards";
  struct Case {
    const char* call;
    const char* argument;
    const char* answer;
    const char* logger;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"open-board",
       "3",
       "-101",
       "vexa_hal",
       {"board 3 cannot be opened: the board file " + boards + " describes one board (0)"}},
      {"read-feature",
       "Widht",
       "-1102",
       kCameraLibrary,
       {"|Failed to get feature Widht: the camera's description has no feature of that name"}},
      {"set-entry",
       "PixelFormat=Mono9",
       "-1991",
       kCameraLibrary,
       {"|Invalid enum value: the enumeration PixelFormat has no entry Mono9 (its entries: Mono8, "
        "Mono10, Mono12, BayerRG8)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const ProgramRun run = RunFileFailures(folder, c.call, c.argument);
    EXPECT_EQ(c.answer, run.answer);
    ExpectOneRecordSaying(run, c.logger, c.texts);
  }
}

// A save into a folder of /proc, which is there but whose file system makes no file in it (the
// kernel answers "No such file or directory" to root; another user is refused the folder): one
// record saying that the folder takes no new file.
TEST(LoggingAsInstalled, ASaveIntoAFolderThatTakesNoFileSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "only root is let try to make a file in /proc";
  vexa_test::TemporaryFolder folder;
  const ProgramRun run = RunFileFailures(folder, "save-board", "/proc/board.xml");
  EXPECT_EQ("-1006", run.answer);
  ExpectOneRecord(run, kCameraLibrary, "/proc/board.xml",
                  "its folder takes no new file (No such file or directory)");
}

TEST(LoggingAsInstalled, TheEndOfASequenceLeavesNoRecord) {
  vexa_test::TemporaryFolder folder;
  const ProgramRun run = RunFileFailures(folder, "read-sequence", folder / "recording.rsd");
  EXPECT_EQ("-1", run.answer);
  EXPECT_EQ(std::vector<std::string>{}, run.lines);
}

}  // namespace
