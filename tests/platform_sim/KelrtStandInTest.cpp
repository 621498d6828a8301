// The hardware-applet runtime stand-in over design profiles.
#include <gtest/gtest.h>

#include <string>

#include "outside/BoardTypes.h"
#include "outside/KelrtEntries.h"
#include "vexa_test/InstallTree.h"

#define VEXA_TEST_DECLARE_KELRT(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_KELRT_ENTRIES(VEXA_TEST_DECLARE_KELRT)
#undef VEXA_TEST_DECLARE_KELRT

namespace {

class KelrtStandIn : public ::testing::Test {
 protected:
  KelDesign* Load(const std::string& text, int32_t boardType = 0) {
    vexa_test::WriteTextFile(folder_ / "design.design", text);
    return KelLoadKelFileWithType((folder_ / "design.design").c_str(), boardType);
  }
  vexa_test::TemporaryFolder folder_;
};

TEST_F(KelrtStandIn, RegistersAreFoundByNameAndByIndex) {
  vexa_test::WriteTextFile(folder_ / "leds.design", "register Led_0 0x30 width=8 dir=w\n");
  KelDesign* design = Load(
      "design   test_design   # comment\n"
      "version  2.1.0\n"
      "type     7\n"
      "boards   TB-1200-CL-Full 0xB231\n"
      "register Device1\\Process0\\Cam\\FullMode 0x10 width=1 pos=3 dir=r init=1\n"
      "include  leds.design\n"
      "event    LinkChanged 0x1000\n",
      static_cast<int32_t>(vexa::boards::kBoardTb1200ClFull));
  ASSERT_NE(nullptr, design);
  EXPECT_EQ(0x10, KelGetRegisterByName(design, "Device1\\Process0\\Cam\\FullMode"));
  EXPECT_EQ(0x30, KelGetRegisterByName(design, "Led_0"));
  EXPECT_EQ(0, KelGetRegisterByName(design, "Led_1"));
  EXPECT_EQ(0, KelGetRegisterByName(design, nullptr));

  ASSERT_EQ(2, KelGetNrOfRegister(design));
  EXPECT_STREQ("Led_0", KelGetRegisterName(design, 1));
  EXPECT_EQ(0x30, KelGetRegisterAddress(design, 1));
  EXPECT_EQ(8, KelGetRegisterBitRange(design, 1));
  EXPECT_EQ(2, KelGetRegisterDirection(design, 1));
  EXPECT_EQ(3, KelGetRegisterBitPos(design, 0));
  EXPECT_EQ(1, KelGetRegisterInitValue(design, 0));
  EXPECT_EQ(nullptr, KelGetRegisterName(design, 2));
  EXPECT_EQ(-1, KelGetRegisterAddress(design, -1));

  uint64_t id = 0;
  EXPECT_STREQ("LinkChanged", KelGetEvent(design, 0, &id));
  EXPECT_EQ(0x1000u, id);
  EXPECT_EQ(nullptr, KelGetEvent(design, 1, &id));
  EXPECT_STREQ("2.1.0", KelGetDesignVersion(design));
  EXPECT_EQ(7, KelGetDesignTyp(design));
  EXPECT_EQ(0, KelUnloadKelFile(design));
}

TEST_F(KelrtStandIn, MalformedProfilesAndWrongBoardsAreRefused) {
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
  };
  for (const char* text : kBad) EXPECT_EQ(nullptr, Load(text)) << text;

  vexa_test::WriteTextFile(folder_ / "self.design", "include self.design\n");
  EXPECT_EQ(nullptr, Load("design d\ninclude self.design\n"));  // endless include

  EXPECT_EQ(nullptr, Load("design d\nboards TB-1200-CL-Base\n",
                          static_cast<int32_t>(vexa::boards::kBoardTb1200ClFull)));
}

TEST_F(KelrtStandIn, ProfilesLoadFromMemoryAndStaleHandlesAreRefused) {
  const std::string text = "design memory\nregister AACamPortConfig 0x200\n";
  KelDesign* design = KelLoadDesignFromBuffer(text.data(), text.size(), 0);
  ASSERT_NE(nullptr, design);
  EXPECT_EQ(0x200, KelGetRegisterByName(design, "AACamPortConfig"));
  EXPECT_EQ(static_cast<int64_t>(text.size()), KelGetDesignLength(design));
  ASSERT_EQ(0, KelUnloadKelFile(design));
  EXPECT_EQ(0, KelGetRegisterByName(design, "AACamPortConfig"));
  EXPECT_EQ(-1, KelUnloadKelFile(design));
}

}  // namespace
