// The simulated HAL: board descriptions, board information, the design's register map,
// fault injection and the access log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HalDeclarations.h"
#include "outside/BoardTypes.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"
#include "vexa_test/Subprocess.h"

namespace {

class HalStandIn : public ::testing::Test {
 protected:
  // Configures the boards from a description file's text; returns VexaSimConfigure's result.
  int32_t Configure(const std::string& text) {
    vexa_test::WriteTextFile(folder_ / "boards.txt", text);
    return VexaSimConfigure((folder_ / "boards.txt").c_str());
  }
  void TearDown() override {
    for (VHalDevice* device : devices_) VHalFreeDevice(device);
  }
  VHalDevice* Open(uint32_t index) {
    VHalDevice* device = VHalInitDevice(index, nullptr);
    if (device != nullptr) devices_.push_back(device);
    return device;
  }
  std::vector<VexaSimAccess> Log(uint32_t board) {
    std::vector<VexaSimAccess> entries(64);
    const int32_t count = VexaSimReadAccessLog(board, entries.data(), 64);
    entries.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return entries;
  }

  vexa_test::TemporaryFolder folder_;
  std::vector<VHalDevice*> devices_;
};

TEST_F(HalStandIn, WithoutDescriptionOneCoaXPressBoardAtIndexZero) {
  ASSERT_EQ(1, VexaSimConfigure(nullptr)) << VexaSimLastError();
  VHalDevice* device = Open(0);
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(nullptr, VHalInitDevice(1, nullptr));
  EXPECT_TRUE(vexa::boards::IsCoaXPressBoard(VHalGetBoardInfoInt(device, "board/type")));
  EXPECT_EQ(0u, VHalGetBoardIndex(device, 0));
}

// A board index beyond the boards opens nothing and leaves one error record of the logger
// "vexa_hal" naming the index, where the boards come from and how many there are.
TEST_F(HalStandIn, AnIndexBeyondTheBoardsIsRecordedWithTheBoardsThereAre) {
  vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  const std::string file = folder_ / "boards.txt";
  const struct {
    std::function<int32_t()> configure;
    uint32_t index;
    std::string text;
  } cases[] = {
      {[&] {
         return Configure("[board]\ntype = TB-1200-CL-Full\n[board]\ntype = TB-1200-CL-Base\n");
       },
       2, "board 2 cannot be opened: the board file " + file + " describes 2 boards (0 to 1)"},
      {[&] { return Configure("[board]\ntype = TB-1200-CL-Full\n"); }, 1,
       "board 1 cannot be opened: the board file " + file + " describes one board (0)"},
      {[&] { return Configure("# nothing yet\n"); }, 0,
       "board 0 cannot be opened: the board file " + file + " describes no board"},
      {[] { return VexaSimConfigure(nullptr); }, 1,
       "board 1 cannot be opened: no board file is named (VEXA_SIM_BOARDS), and the default set "
       "has one board (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_GE(c.configure(), 0) << VexaSimLastError();
    records.Clear();
    EXPECT_EQ(nullptr, VHalInitDevice(c.index, nullptr));
    EXPECT_EQ(std::vector<std::string>{c.text}, records.Texts("vexa_hal", 5));
  }
}

// A board file refused at the first use leaves no board: an index then names that file as
// refused, not a default set of no board. A later configuration with no file (the default set)
// is named as that. In a fresh process, whose first use reads VEXA_SIM_BOARDS.
TEST_F(HalStandIn, AnIndexAfterARefusedBoardFileNamesTheFile) {
  const std::string missing = folder_ / "no such.boards";
  EXPECT_TRUE(vexa_test::RunInFreshProcess(
      [] {
        vexa_test::LogCapture records(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
        const std::string file = std::getenv("VEXA_SIM_BOARDS");
        EXPECT_EQ(nullptr, VHalInitDevice(0, nullptr));
        const std::vector<std::string> texts = records.Texts("vexa_hal", 5);
        ASSERT_EQ(2u, texts.size()) << ::testing::PrintToString(texts);
        EXPECT_EQ("board 0 cannot be opened: the board file " + file +
                      " was refused for its mistake (named when it was read), so there is no board",
                  texts[1]);
        unsetenv("VEXA_SIM_BOARDS");
        ASSERT_EQ(1, VexaSimConfigure(nullptr)) << VexaSimLastError();
        records.Clear();
        EXPECT_EQ(nullptr, VHalInitDevice(1, nullptr));
        EXPECT_EQ(
            std::vector<std::string>{"board 1 cannot be opened: no board file is named "
                                     "(VEXA_SIM_BOARDS), and the default set has one board (0)"},
            records.Texts("vexa_hal", 5));
      },
      {{{"VEXA_SIM_BOARDS", missing}}, {}}));
}

TEST_F(HalStandIn, VexaSimBoardsNamesTheDescriptionFile) {
  vexa_test::WriteTextFile(folder_ / "named.txt",
                           "[board]\ntype = TB-1200-CL-Full\n[board]\ntype = TB-1200-CL-Base\n");
  setenv("VEXA_SIM_BOARDS", (folder_ / "named.txt").c_str(), 1);
  const int32_t named = VexaSimConfigure(nullptr);
  unsetenv("VEXA_SIM_BOARDS");
  ASSERT_EQ(2, named) << VexaSimLastError();
  VHalDevice* second = Open(1);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(vexa::boards::kBoardTb1200ClBase, VHalGetBoardInfoInt(second, "board/type"));
}

TEST_F(HalStandIn, DescriptionGivesBoardInformationAndDesign) {
  ASSERT_EQ(2, Configure("# two boards\n"
                         "[board]\n"
                         "type = TB-1200-CL-Full\n"
                         "serial = 0xC0FFEE\n"
                         "firmware = 2.11\n"
                         "\n"
                         "[board]\n"
                         "type = 0xB231\n"
                         "design = cl_base\n"
                         "clserial.ports = 2\n"))
      << VexaSimLastError();
  VHalDevice* first = Open(0);
  VHalDevice* second = Open(1);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(vexa::boards::kBoardTb1200ClFull, VHalGetBoardInfoInt(first, "board/type"));
  EXPECT_EQ(0xC0FFEEu, VHalGetBoardInfoInt(first, "board/serial"));
  EXPECT_EQ(2u, VHalGetBoardInfoInt(first, "firmware/major"));
  EXPECT_EQ(11u, VHalGetBoardInfoInt(first, "firmware/minor"));
  EXPECT_EQ(0x12000001u, VHalGetBoardInfoInt(second, "board/serial"));
  EXPECT_EQ(1u, VHalGetBoardIndex(second, 0));

  char text[64];
  ASSERT_EQ(0, VHalGetBoardInfoString(second, "design/name", text, sizeof text));
  EXPECT_STREQ("cl_base", text);
  EXPECT_EQ(-2, VHalGetBoardInfoString(second, "design/name", text, 4));  // never cut

  // The design's initial values fill the register file: cl_full's AACamPortConfig is 2.
  uint64_t value = 0;
  ASSERT_EQ(0, VHalRegisterRead(first, 0x200, &value));
  EXPECT_EQ(2u, value);
}

TEST_F(HalStandIn, MalformedDescriptionsAreRefusedAndKeepTheBoards) {
  ASSERT_EQ(1, Configure("[board]\ntype = TB-1200-CL-Full\n")) << VexaSimLastError();
  // Each text with what the error names: the file and the line where it can be named.
  const struct {
    const char* text;
    const char* error;
  } kBad[] = {
      {"type = TB-1200-CL-Full\n", "boards.txt:1: key before the first [board]"},
      {"# none\n[board]\n", "boards.txt:2: board 0 has no type"},
      {"[board]\ntype = TB-9999\n", "boards.txt:2: unknown board type 'TB-9999'"},
      // Names compare as written; the error lists those that exist.
      {"[board]\n\ntype = TB-1200-CXP12-X1\n",
       "boards.txt:3: unknown board type 'TB-1200-CXP12-X1' (the types are TB-1200-CXP6-x4, "
       "TB-1200-CXP6-x2, TB-1200-CXP12-x4, TB-1200-CXP12-x1, TB-1200-CL-Full, TB-1200-CL-Base, "
       "TB-1200-CLHS-x2, TB-1200-CLHS-x2-PHY, written as here, or a type id such as 0xB210)"},
      {"[board]\ntype = TB-1200-CL-Full\ncolour = red\n", "boards.txt:3: unknown key 'colour'"},
      {"[board]\ntype = TB-1200-CL-Full\nfirmware = 2.300\n",
       "boards.txt:3: firmware is <major>.<minor>"},
      {"[board]\ntype = TB-1200-CL-Full\nserial = 0x1FFFFFFFF\n", "boards.txt:3: bad serial"},
      {"[board]\ntype = TB-1200-CL-Full\ndesign = no_such_design\n", "no_such_design"},
      {"[board]\ntype = TB-1200-CL-Full\ndesign = cl_base\n", "cl_base"},  // another board's
      {"[cameras]\n", "boards.txt:1: expected [board] or key = value"},
  };
  for (const auto& bad : kBad) {
    EXPECT_EQ(VEXA_SIM_E_BOARDS_FILE, Configure(bad.text)) << bad.text;
    EXPECT_NE(std::string::npos, std::string(VexaSimLastError()).find(bad.error))
        << bad.text << "\n"
        << VexaSimLastError();
  }
  EXPECT_EQ(1, VexaSimBoardCount());
}

TEST_F(HalStandIn, BoardFilesThatCannotBeReadSayWhy) {
  ASSERT_EQ(1, Configure("[board]\ntype = TB-1200-CL-Full\n")) << VexaSimLastError();
  const std::string missing = folder_ / "missing.boards";
  const std::string folder = folder_.Path();
  const struct {
    std::string path;
    std::string error;
  } kUnreadable[] = {
      {missing, missing + ": cannot read the board description file (No such file or directory)"},
      {folder, folder + ": cannot read the board description file (not a regular file)"},
  };
  for (const auto& file : kUnreadable) {
    EXPECT_EQ(VEXA_SIM_E_BOARDS_FILE, VexaSimConfigure(file.path.c_str()));
    EXPECT_EQ(file.error, VexaSimLastError());
  }
  EXPECT_EQ(1, VexaSimBoardCount());
}

// Mistakes that leave the file in use: the boards are those of the file, and each mistake is
// named with its file and line.
TEST_F(HalStandIn, MistakesOfAFileInUseAreNamed) {
  const struct {
    const char* text;
    int32_t boards;
    const char* note;
  } kCases[] = {
      {"", 0, "boards.txt:1: no [board] in the file: it describes no board"},
      {"# a comment\n\n", 0, "boards.txt:2: no [board] in the file: it describes no board"},
      // A misspelt key is taken for none.
      {"[board]\ntype = TB-1200-CXP12-x1\ncxp.camras = 0\n", 1,
       "boards.txt:3: unknown key 'cxp.camras' (no module of board 0, a TB-1200-CXP12-x1, reads "
       "it)"},
      {"[board]\ntype = TB-1200-CL-Base\n[board]\ntype = TB-1200-CL-Full\ncxp.cameras = 1\n", 2,
       "boards.txt:5: unknown key 'cxp.cameras' (no module of board 1, a TB-1200-CL-Full, reads "
       "it)"},
      {"[board]\ntype = TB-1200-CXP6-x4\ncxp.cameras = 1\ncxp.camera1.port = 1\n", 1,
       "boards.txt:4: unknown key 'cxp.camera1.port' (no module of board 0, a TB-1200-CXP6-x4, "
       "reads it)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.boards, Configure(c.text)) << c.text;
    const std::string note = VexaSimLastError();
    EXPECT_EQ(folder_ / c.note, note) << c.text;
  }
  // Several, one a line in the order of the file.
  ASSERT_EQ(1, Configure("[board]\ntype = TB-1200-CL-Full\nclserial.port0.camra = 1\n"
                         "cxp.cameras = 1\n"));
  EXPECT_EQ(folder_ /
                    "boards.txt:3: unknown key 'clserial.port0.camra' (no module of board 0, a "
                    "TB-1200-CL-Full, reads it)\n" +
                folder_ /
                    "boards.txt:4: unknown key 'cxp.cameras' (no module of board 0, a "
                    "TB-1200-CL-Full, reads it)",
            VexaSimLastError());
}

// Every key of the installed board files is read by a module of its board.
TEST_F(HalStandIn, InstalledBoardFilesHaveNoMistakes) {
  const std::string folder = vexa_test::StageDir() + "/bin/boards";
  const auto files = vexa_test::FolderEntries(folder);
  ASSERT_FALSE(files.empty()) << folder;
  for (const std::string& file : files) {
    EXPECT_GT(VexaSimConfigure((folder + "/" + file).c_str()), 0) << file;
    EXPECT_STREQ("", VexaSimLastError()) << file;
  }
}

TEST_F(HalStandIn, InjectedFaultsReachTheCaller) {
  ASSERT_EQ(1, Configure("[board]\ntype = TB-1200-CL-Full\nmodules = none\n"));
  VHalDevice* device = Open(0);
  ASSERT_NE(nullptr, device);
  uint64_t value = 0;

  // An address fault on reads: one read passes, the next two fail, then it is disarmed.
  VexaSimFault readFault{};
  readFault.kind = VEXA_SIM_FAULT_ADDRESS;
  readFault.address = 0x400;
  readFault.access = VEXA_SIM_READ;
  readFault.status = -77;
  readFault.skip = 1;
  readFault.times = 2;
  ASSERT_GE(VexaSimInjectFault(&readFault), 0);
  EXPECT_EQ(0, VHalRegisterWrite(device, 0x400, 5));
  EXPECT_EQ(0, VHalRegisterRead(device, 0x400, &value));
  value = 99;
  EXPECT_EQ(-77, VHalRegisterRead(device, 0x400, &value));
  EXPECT_EQ(99u, value);  // a failed read leaves the caller's value
  EXPECT_EQ(-77, VHalRegisterRead(device, 0x400, &value));
  EXPECT_EQ(0, VHalRegisterRead(device, 0x400, &value));
  EXPECT_EQ(5u, value);

  // A call fault fails every call of that function.
  VexaSimFault callFault{};
  callFault.kind = VEXA_SIM_FAULT_CALL;
  callFault.call = "VHalRegisterWrite";
  callFault.status = -28;
  ASSERT_GE(VexaSimInjectFault(&callFault), 0);
  EXPECT_EQ(-28, VHalRegisterWrite(device, 0x408, 1));
  EXPECT_EQ(0, VHalRegisterRead(device, 0x408, &value));
  EXPECT_EQ(0u, value);

  // Stuck bits never set, whatever is written.
  ASSERT_EQ(0, VexaSimClearFaults(0));
  VexaSimFault stuck{};
  stuck.kind = VEXA_SIM_FAULT_STUCK_BITS;
  stuck.address = 0x410;
  stuck.mask = 0x100;
  ASSERT_GE(VexaSimInjectFault(&stuck), 0);
  ASSERT_EQ(0, VHalRegisterWrite(device, 0x410, 0x1FF));
  ASSERT_EQ(0, VHalRegisterRead(device, 0x410, &value));
  EXPECT_EQ(0xFFu, value);

  // The access log holds what the caller saw, in order.
  const auto log = Log(0);
  ASSERT_EQ(8u, log.size());  // the call fault kept its write from the register file
  EXPECT_EQ(static_cast<uint32_t>(VEXA_SIM_READ), log[2].kind);
  EXPECT_EQ(-77, log[2].status);
  EXPECT_EQ(static_cast<uint32_t>(VEXA_SIM_WRITE), log[0].kind);
  EXPECT_EQ(5u, log[0].value);
  EXPECT_EQ(0xFFu, log.back().value);
}

TEST_F(HalStandIn, HandlesThatAreNotOpenAreRefused) {
  ASSERT_EQ(1, VexaSimConfigure(nullptr));
  VHalDevice* device = VHalInitDevice(0, nullptr);
  ASSERT_NE(nullptr, device);
  ASSERT_EQ(0, VHalFreeDevice(device));
  uint64_t value = 0;
  EXPECT_EQ(-1, VHalRegisterRead(device, 0x10, &value));
  EXPECT_EQ(-1, VHalFreeDevice(device));
  EXPECT_EQ(0xFFFFFFFFu, VHalGetBoardIndex(device, 0));
  int32_t status = 0;
  EXPECT_EQ(nullptr, VHalInitDevice(7, &status));
  EXPECT_EQ(-5, status);
}

}  // namespace
