// Configuration files under a decimal-comma process locale: de_DE.UTF-8, compiled with localedef
// into a temporary folder and chosen through LOCPATH. The files hold decimal points, read back
// the same values in any locale, and saving or loading leaves the process locale as it was.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "SaveSupport.h"
#include "grabmono/config/ConfigFile.h"
#include "grabmono/config/ConfigNumbers.h"
#include "vexa_test/DecimalCommaLocale.h"
#include "vexa_test/InstallTree.h"

namespace {

using grabmono::ConfigFileIdentity;
using grabmono::Fg_ConfigFileParser;

constexpr const char* kDecimalCommaLocale = vexa_test::DecimalCommaLocale::kName;
using grabmono_config_test::kIdentity;

struct Values {
  int32_t width;
  double rate;
  double debounce;
  double delay;
};

// Each double has a fraction, so a printf that followed the locale would write commas; all fit in
// 12 significant digits, so their texts read back as the same doubles.
const Values kSaved{-1024, 31249999.5, 0.0096, 124999.9968};

void WriteValues(Fg_ConfigFileParser& parser) {
  parser.writePortSection(0);
  parser.writeConfigFileIntKey("FG_WIDTH", kSaved.width);
  parser.wrtiteConfigFileDoubleKey("FG_TRIGGER_FRAMESPERSECOND", kSaved.rate);
  parser.wrtiteConfigFileDoubleKey("FG_TRIGGERIN_DEBOUNCE", kSaved.debounce);
  parser.wrtiteConfigFileDoubleKey("FG_TRIGGER_PULSEFORMGEN0_DELAY", kSaved.delay);
}

// Loads a file and checks that it holds kSaved.
void ExpectLoadsSavedValues(const std::string& path) {
  Values read{};
  const grabmono::ConfigFileStatus status =
      grabmono::loadConfigFile(path.c_str(), "Grabmono", [&read](Fg_ConfigFileParser& parser) {
        // && stops at the first key whose parse does not answer 0, which leaves the later fields
        // of read at 0.
        return parser.parseIntKey(0, "FG_WIDTH", read.width) == 0 &&
               parser.parseDoubleKey(0, "FG_TRIGGER_FRAMESPERSECOND", read.rate) == 0 &&
               parser.parseDoubleKey(0, "FG_TRIGGERIN_DEBOUNCE", read.debounce) == 0 &&
               parser.parseDoubleKey(0, "FG_TRIGGER_PULSEFORMGEN0_DELAY", read.delay) == 0;
      });
  EXPECT_EQ(0, status.result);
  EXPECT_EQ(kSaved.width, read.width);
  EXPECT_EQ(kSaved.rate, read.rate);
  EXPECT_EQ(kSaved.debounce, read.debounce);
  EXPECT_EQ(kSaved.delay, read.delay);
}

std::string ProcessLocale() {
  // A null name only queries; the returned text is copied because a later setlocale call may
  // overwrite it.
  return std::setlocale(LC_ALL, nullptr);
}

class DecimalCommaLocaleTest : public ::testing::Test {
 protected:
  // The decimal-comma locale is made once for the whole suite and dropped in TearDownTestSuite.
  static void SetUpTestSuite() { locale_ = std::make_unique<vexa_test::DecimalCommaLocale>(); }

  static void TearDownTestSuite() { locale_.reset(); }

  void SetUp() override {
    if (!locale_->available()) GTEST_SKIP() << "localedef (package locales) is needed";
    UseLocale(kDecimalCommaLocale);
  }
  // Back to "C", so the tests that follow run under the locale ConfigNumbersTest compares against.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  static void UseLocale(const char* name) {
    // setlocale answers null when the named locale cannot be had, as when LOCPATH does not reach
    // the compiled one.
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, name)) << name;
  }

  static std::unique_ptr<vexa_test::DecimalCommaLocale> locale_;
  vexa_test::TemporaryFolder folder_{"grabmono-config"};
};

std::unique_ptr<vexa_test::DecimalCommaLocale> DecimalCommaLocaleTest::locale_;

TEST_F(DecimalCommaLocaleTest, TheLocaleReallyUsesADecimalComma) {
  // The locale took: the C library itself now reads "0,5" as 0.5 and stops at the point of "0.5".
  EXPECT_STREQ(",", std::localeconv()->decimal_point);
  EXPECT_EQ(0.5, std::atof("0,5"));
  EXPECT_EQ(0.0, std::atof("0.5"));
  // The configuration parser ignores the locale: it reads a point as the decimal separator and
  // stops at a comma.
  EXPECT_EQ(0.5, grabmono::ParseConfigDouble("0.5"));
  EXPECT_EQ(0.0, grabmono::ParseConfigDouble(",5"));
  EXPECT_EQ("0.0096", grabmono::FormatConfigDouble(0.0096));
}

TEST_F(DecimalCommaLocaleTest, FilesHoldDecimalPointsAndReadBackUnderTheSameLocale) {
  const std::string path = folder_ / "x.mcf";
  // Kept as a string to compare after the save and the load, which must leave the process locale
  // as it was.
  const std::string before = ProcessLocale();
  EXPECT_EQ(0, grabmono::saveConfigFile(path.c_str(), kIdentity, WriteValues).result);
  EXPECT_EQ(before, ProcessLocale());

  const std::string text = vexa_test::ReadTextFile(path);
  // Key lines end in ";\r\n" and carry points, the 12-digit texts of kSaved's doubles.
  EXPECT_NE(std::string::npos, text.find("FG_TRIGGER_FRAMESPERSECOND=31249999.5;\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("FG_TRIGGERIN_DEBOUNCE=0.0096;\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("FG_TRIGGER_PULSEFORMGEN0_DELAY=124999.9968;\r\n"));
  // No comma anywhere in the file, not only in the three double keys.
  EXPECT_EQ(std::string::npos, text.find(',')) << text;

  ExpectLoadsSavedValues(path);
  EXPECT_EQ(before, ProcessLocale());
}

TEST_F(DecimalCommaLocaleTest, FilesMoveBetweenLocales) {
  const std::string commaSaved = folder_ / "comma.mcf";
  EXPECT_EQ(0, grabmono::saveConfigFile(commaSaved.c_str(), kIdentity, WriteValues).result);
  // SetUp chose the comma locale, so the first file was saved under it and is now loaded under C;
  // the second goes the other way.
  UseLocale("C");
  ExpectLoadsSavedValues(commaSaved);

  const std::string pointSaved = folder_ / "point.mcf";
  EXPECT_EQ(0, grabmono::saveConfigFile(pointSaved.c_str(), kIdentity, WriteValues).result);
  UseLocale(kDecimalCommaLocale);
  ExpectLoadsSavedValues(pointSaved);
  // Both saves wrote the same bytes, whichever locale they ran under.
  EXPECT_EQ(vexa_test::ReadTextFile(commaSaved), vexa_test::ReadTextFile(pointSaved));
}

}  // namespace
