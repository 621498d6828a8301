// The hardware-applet runtime stand-in over design profiles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelrt_sim_control.h"
#include "outside/BoardTypes.h"
#include "outside/KelrtEntries.h"
#include "vexa_test/InstallTree.h"

// The macro keeps only the result, name and parameters of each entry of the runtime's entry list
// and declares that function as extern "C". Group, arguments and answer go unused.
#define VEXA_TEST_DECLARE_KELRT(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
// Expanding the list declares every runtime function once. The macro is undefined right after so
// that its name does not reach later code.
VEXA_KELRT_ENTRIES(VEXA_TEST_DECLARE_KELRT)
#undef VEXA_TEST_DECLARE_KELRT

namespace {

// The Camera Link Full board type, as the int32_t that the load calls take for their board type.
constexpr auto kClFull = static_cast<int32_t>(vexa::boards::kBoardTb1200ClFull);

class KelrtStandIn : public ::testing::Test {
 protected:
  // The open log and the count of opens to fail are reset before each test. Otherwise the log
  // would hold other tests' opens, and a failure request left over could refuse this test's loads.
  void SetUp() override {
    KelSimClearOpenLog();
    KelSimFailNextOpens(0);
  }
  // Writes the profile to one fixed file in the test's folder and loads it, so each call replaces
  // the previous text. An include naming a bare file name, such as leds.design, is looked up in
  // the same folder.
  KelDesign* Load(const std::string& text, int32_t boardType = 0) {
    vexa_test::WriteTextFile(folder_ / "design.design", text);
    return KelLoadKelFileWithType((folder_ / "design.design").c_str(), boardType);
  }
  // Reads the log in two calls: the first, with no buffer, answers the number of records and sizes
  // the vector; the second fills it.
  std::vector<KelSimOpenRecord> OpenLog() {
    std::vector<KelSimOpenRecord> records(static_cast<size_t>(KelSimReadOpenLog(nullptr, 0)));
    KelSimReadOpenLog(records.data(), static_cast<int32_t>(records.size()));
    return records;
  }
  vexa_test::TemporaryFolder folder_;
};

// Registers are numbered 1 to the count in file order for their names; everything else takes
// a register's index, which is its address.
TEST_F(KelrtStandIn, RegistersByNumberAndByIndex) {
  // Written next to design.design so that its bare-name include finds it.
  vexa_test::WriteTextFile(
      folder_ / "leds.design",
      "design leds\nboards TB-1200-CL-Base\nregister Led_0 0x30 width=8 dir=w\n");
  // In the C string each doubled backslash is one backslash, so the first register is named
  // Device1\Process0\Cam\FullMode.
  KelDesign* design = Load(
      "design   test_design   # comment\n"
      "version  2.1.0\n"
      "type     7\n"
      "boards   TB-1200-CL-Full 0xB231\n"
      "register Device1\\Process0\\Cam\\FullMode 0x10 width=1 pos=3 dir=r init=1\n"
      "include  leds.design\n"
      "register Wide 0x40 width=40\n",
      kClFull);
  ASSERT_NE(nullptr, design);
  // The included design's own name, version and boards are not the design's.
  EXPECT_STREQ("2.1.0", KelGetDesignVersion(design));
  // The value of the type statement, 7.
  EXPECT_EQ(7, KelGetDesignTyp(design));
  // Three registers: the included Led_0 takes number 2, between the main file's two registers,
  // because numbering follows the order the lines are reached.
  ASSERT_EQ(3, KelGetNrOfRegister(design));

  struct Row {
    int32_t number;
    const char* name;
    int32_t index;  // what KelGetRegisterByName answers
    int32_t width;
    int32_t direction;
    int32_t bitPosition;
    int64_t init;
  };
  // dir=r gives direction 0, dir=w gives 2, and a register without dir gives 3. Width, position
  // and init default to 1... rather, position and init default to 0.
  const Row kRows[] = {
      {1, "Device1\\Process0\\Cam\\FullMode", 0x10, 1, 0, 3, 1},
      {2, "Led_0", 0x30, 8, 2, 0, 0},
      {3, "Wide", 0x40, 40, 3, 0, 0},
  };
  // The number is used only to get the name. Every other getter takes the index found by name, and
  // the address getter answers that index back, since the index is the address.
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(row.name, KelGetRegisterName(design, row.number));
    EXPECT_EQ(row.index, KelGetRegisterByName(design, row.name));
    EXPECT_EQ(row.index, KelGetRegisterAddress(design, row.index));
    EXPECT_EQ(row.width, KelGetRegisterBitRange(design, row.index));
    EXPECT_EQ(row.direction, KelGetRegisterDirection(design, row.index));
    EXPECT_EQ(row.bitPosition, KelGetRegisterBitPos(design, row.index));
    EXPECT_EQ(row.init, KelGetRegisterInitValue(design, row.index));
  }
  // Numbers outside 1 to the count, and indices that are no register's address.
  for (int32_t number : {0, 4, -1}) EXPECT_EQ(nullptr, KelGetRegisterName(design, number));
  // 1 and 2 are valid register numbers but no register's address, and 0x11 is one past the address
  // 0x10. The direction 0 answered here is the same as dir=r's.
  for (int32_t index : {0, 1, 2, 0x11, -1}) {
    EXPECT_EQ(-1, KelGetRegisterBitRange(design, index)) << index;
    EXPECT_EQ(0, KelGetRegisterDirection(design, index)) << index;
  }
  // 0 can stand for "no such name" because a profile with a register at address 0 is refused.
  EXPECT_EQ(0, KelGetRegisterByName(design, "Led_1"));
  EXPECT_EQ(0, KelGetRegisterByName(design, nullptr));
  EXPECT_EQ(0, KelUnloadKelFile(design));
}

TEST_F(KelrtStandIn, EventRecordsCarryIdNameAndKind) {
  KelDesign* design = Load(
      "design d\n"
      "event LinkChanged 0x1000\n"
      "event Overflow 7 kind=3\n"
      "event Negative 8 kind=-2\n");
  ASSERT_NE(nullptr, design);
  struct Row {
    intptr_t id;
    const char* name;
    int32_t kind;
  };
  // LinkChanged has no kind and takes 1. Kinds may be negative.
  const Row kRows[] = {{0x1000, "LinkChanged", 1}, {7, "Overflow", 3}, {8, "Negative", -2}};
  // Events are indexed from 0 in file order, unlike register numbers, which start at 1.
  for (int32_t index = 0; index < 3; ++index) {
    const KelEventRecord* record = KelGetEvent(design, index);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kRows[index].id, record->id);
    EXPECT_STREQ(kRows[index].name, record->name);
    EXPECT_EQ(kRows[index].kind, record->kind);
  }
  EXPECT_EQ(nullptr, KelGetEvent(design, 3));
  EXPECT_EQ(nullptr, KelGetEvent(design, -1));
  EXPECT_EQ(0, KelUnloadKelFile(design));
  // The handle is given up by the unload, and a query on it answers nullptr rather than the old
  // records.
  EXPECT_EQ(nullptr, KelGetEvent(design, 0));
}

TEST_F(KelrtStandIn, MalformedProfilesAndWrongBoardsAreRefused) {
  // Each text breaks one rule. Examples are a missing design statement, a duplicate register name
  // or address, a width over 64, an address beyond 32 bits, an unknown direction, board or
  // statement, an event without an id or with an extra field, and an operator whose type, limits,
  // init, access or size do not fit.
  const char* const kBad[] = {
      "register A 0x10\n",         // no design statement
      "design d\nregister A 0\n",  // address 0 means "absent"
      "design d\nregister A 0x10\nregister A 0x20\n",
      "design d\nregister A 0x10\nregister B 0x10\n",
      "design d\nregister A 0x10 width=65\n",
      "design d\nregister A 0x100000000\n",
      "design d\nregister A 0x10 dir=x\n",
      "design d\nboards TB-0\n",
      "design d\ninclude missing.design\n",
      "design d\nfrobnicate\n",
      "design d\nevent E\n",
      "design d\nevent E 1 kind=x\n",
      "design d\nevent E 1 kind=0x80000000\n",
      "design d\nevent E 1 2\n",
      "design d\noperator P\n",
      "design d\noperator P uint0\n",
      "design d\noperator P uint65\n",
      "design d\noperator P int16\n",
      "design d\noperator P float\n",
      "design d\noperator P uint8 init=256\n",
      "design d\noperator P uint8 max=300\n",
      "design d\noperator P uint8 min=3 max=9 init=10\n",
      "design d\noperator P int32 init=-2147483649\n",
      "design d\noperator P int64 init=x\n",
      "design d\noperator P double init=1.5x\n",
      "design d\noperator P text min=1\n",
      "design d\noperator P uint8 access=x\n",
      "design d\noperator P uint8 size=3\n",
      "design d\noperator P uint8\noperator P text\n",
  };
  for (const char* text : kBad) EXPECT_EQ(nullptr, Load(text)) << text;

  // self.design includes only itself, so following includes would never end unless the loader
  // refuses the repetition.
  vexa_test::WriteTextFile(folder_ / "self.design", "include self.design\n");
  EXPECT_EQ(nullptr, Load("design d\ninclude self.design\n"));  // endless include
  // /dev/zero is a device, not a regular file.
  EXPECT_EQ(nullptr, Load("design d\ninclude /dev/zero\n"));    // no regular file

  // The design lists only Camera Link Base, so loading it for Camera Link Full is refused.
  EXPECT_EQ(nullptr, Load("design d\nboards TB-1200-CL-Base\n", kClFull));
  // None of the refused loads left a design open.
  EXPECT_EQ(0, KelSimOpenDesignCount());
}

// An image in memory is profile text, a NUL byte and any bytes after it; the text alone is the
// design's data. Memory opens take flags and no board type.
TEST_F(KelrtStandIn, ImagesInMemoryEndAtTheirFirstNul) {
  std::string image = "design memory\nboards TB-1200-CL-Base\nregister AACamPortConfig 0x200\n";
  const size_t textLength = image.size();
  // The explicit length of 15 keeps the embedded NULs. The frobnicate line after the first NUL
  // would be refused if it were parsed.
  image += std::string("\0\xff\nfrobnicate\n\0", 15);
  KelDesign* design = KelLoadDesignFromBuffer(image.data(), image.size(), 1);
  ASSERT_NE(nullptr, design);
  EXPECT_EQ(0x200, KelGetRegisterByName(design, "AACamPortConfig"));
  EXPECT_EQ(static_cast<int64_t>(textLength), KelGetDesignLength(design));
  EXPECT_EQ(0, std::memcmp(image.data(), KelGetDesignData(design), textLength));
  EXPECT_EQ(1, KelSimOpenDesignCount());
  ASSERT_EQ(0, KelUnloadKelFile(design));
  // After the unload a name lookup answers 0, and a second unload answers -1.
  EXPECT_EQ(0, KelGetRegisterByName(design, "AACamPortConfig"));
  EXPECT_EQ(-1, KelUnloadKelFile(design));
  EXPECT_EQ(0, KelSimOpenDesignCount());

  // The same from a file: the bytes after the NUL are never parsed.
  vexa_test::WriteTextFile(folder_ / "image.kel", image);
  design = KelLoadKelFileWithTypeEx((folder_ / "image.kel").c_str(), kClFull, 1);
  EXPECT_EQ(nullptr, design);  // a Camera Link Base design refused for another board type
  design = KelLoadKelFileWithTypeEx((folder_ / "image.kel").c_str(),
                                    static_cast<int32_t>(vexa::boards::kBoardTb1200ClBase), 9);
  ASSERT_NE(nullptr, design);
  EXPECT_EQ(static_cast<int64_t>(textLength), KelGetDesignLength(design));
  EXPECT_EQ(0, KelUnloadKelFile(design));
}

TEST_F(KelrtStandIn, OpensAreLoggedAndFailOnRequest) {
  const std::string text = "design memory\n";
  vexa_test::WriteTextFile(folder_ / "plain.design", text);
  const std::string path = folder_ / "plain.design";

  // The next two opens fail whatever their source: here the memory open and the first file open.
  // Both are logged with opened 0.
  KelSimFailNextOpens(2);
  EXPECT_EQ(nullptr, KelLoadDesignFromBuffer(text.data(), text.size(), 1));
  EXPECT_EQ(nullptr, KelLoadKelFileWithTypeEx(path.c_str(), 2915, 1));
  KelDesign* first = KelLoadKelFileWithTypeEx(path.c_str(), 2915, 1);
  KelDesign* second = KelLoadKelFileWithType(path.c_str(), 0);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // A missing file is a failed open: it is logged but not counted as an open design.
  EXPECT_EQ(nullptr, KelLoadKelFileWithType((folder_ / "absent.design").c_str(), 5));
  EXPECT_EQ(2, KelSimOpenDesignCount());

  struct Row {
    int32_t source;
    const char* path;
    uint64_t length;
    int32_t boardType;
    uint32_t flags;
    int32_t opened;
  };
  // Held in a string that outlives kRows, so the c_str pointer in the table stays valid.
  const std::string absent = folder_ / "absent.design";
  // Memory opens log an empty path, their length and board type 0. File opens log length 0 and the
  // board type given. The call without Ex logs flags 0.
  const Row kRows[] = {
      {KEL_SIM_OPEN_MEMORY, "", text.size(), 0, 1, 0},
      {KEL_SIM_OPEN_FILE, path.c_str(), 0, 2915, 1, 0},
      {KEL_SIM_OPEN_FILE, path.c_str(), 0, 2915, 1, 1},
      {KEL_SIM_OPEN_FILE, path.c_str(), 0, 0, 0, 1},
      {KEL_SIM_OPEN_FILE, absent.c_str(), 0, 5, 0, 0},
  };
  const std::vector<KelSimOpenRecord> log = OpenLog();
  ASSERT_EQ(std::size(kRows), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kRows[i].source, log[i].source);
    EXPECT_STREQ(kRows[i].path, log[i].path);
    EXPECT_EQ(kRows[i].length, log[i].length);
    EXPECT_EQ(kRows[i].boardType, log[i].boardType);
    EXPECT_EQ(kRows[i].flags, log[i].flags);
    EXPECT_EQ(kRows[i].opened, log[i].opened);
  }
  EXPECT_EQ(0, KelUnloadKelFile(first));
  EXPECT_EQ(0, KelUnloadKelFile(second));
  EXPECT_EQ(0, KelSimOpenDesignCount());
  // Once cleared, a read with no buffer answers 0 records.
  KelSimClearOpenLog();
  EXPECT_EQ(0, KelSimReadOpenLog(nullptr, 0));
}

}  // namespace
