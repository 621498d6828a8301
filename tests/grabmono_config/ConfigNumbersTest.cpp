// The number texts of configuration files against the C library's own conversions, run in the
// C locale (the test program never changes it).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "grabmono/config/ConfigNumbers.h"

namespace {

using grabmono::FormatConfigDouble;
using grabmono::FormatConfigInt;
using grabmono::ParseConfigDouble;
using grabmono::ParseConfigInt;

// "%.*g" takes the 12 as its precision, matching "%.12g"; the longest text, 19 characters for
// -DBL_MAX, fits the 64-byte buffer.
std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, 12, value);
  return text;
}

TEST(ConfigNumbersTest, DoublesAreWrittenAsPrintfPrecision12) {
  // 123456789012 has 12 digits and prints whole, while 1234567890123 switches %g to exponent form;
  // 1e-4 prints as 0.0001 but 1e-5 as 1e-05; 0.009600000000000001 rounds back to 0.0096 at 12
  // digits.
  const double values[] = {0.0096,
                           1.0,
                           0.1,
                           -2.5,
                           0.0,
                           -0.0,
                           8.0,
                           1e15,
                           123456789012.0,
                           1234567890123.0,
                           1e-5,
                           1e-4,
                           0.009600000000000001,
                           0.6048000000000001,
                           0.07275957614183425,
                           31249999.999999996,
                           DBL_MAX,
                           DBL_MIN,
                           std::numeric_limits<double>::denorm_min(),
                           -DBL_MAX,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double value : values) {
    EXPECT_EQ(Printf("%.*g", value), FormatConfigDouble(value)) << value;
  }
  // The loop only checks agreement with snprintf; these pin the texts themselves, since %g drops
  // trailing zeros and 1.0 gives "1".
  EXPECT_EQ("0.0096", FormatConfigDouble(0.0096));
  EXPECT_EQ("1", FormatConfigDouble(1.0));
}

TEST(ConfigNumbersTest, IntegersAreWrittenAsPrintfD) {
  for (int32_t value : {0, 1, -1, 2040, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(std::to_string(value), FormatConfigInt(value));
  }
}

TEST(ConfigNumbersTest, IntegersAreReadAsAtoiAndStrtolCutTo32Bits) {
  const char* texts[] = {"12",
                         "12abc",
                         "  -7",
                         "\t\n+5;",
                         "abc",
                         "",
                         "-",
                         "0x10",
                         " 12 34",
                         "2147483647",
                         "-2147483648",
                         "2147483648",
                         "4294967297",
                         "-4294967297",
                         "1e3",
                         "99999999999999999999",
                         "-99999999999999999999",
                         "007",
                         "3.9"};
  for (const char* text : texts) {
    // The reference is strtol rather than atoi because atoi has no defined result out of range,
    // while strtol clamps to LONG_MIN or LONG_MAX. The cast keeps the low 32 bits, so with the
    // 64-bit long these expectations assume, 2147483648 becomes INT32_MIN and 4294967297 becomes
    // 1.
    const auto expected = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    EXPECT_EQ(expected, ParseConfigInt(text)) << '"' << text << '"';
  }
  EXPECT_EQ(12, ParseConfigInt("12abc"));
  EXPECT_EQ(0, ParseConfigInt("abc"));
  EXPECT_EQ(INT32_MIN, ParseConfigInt("2147483648"));
  // strtol clamps to LONG_MAX, whose low 32 bits are all ones, so the cut value is -1.
  EXPECT_EQ(-1, ParseConfigInt("99999999999999999999"));
  // A null text, which strtol cannot be given, reads as 0.
  EXPECT_EQ(0, ParseConfigInt(nullptr));
}

TEST(ConfigNumbersTest, DoublesAreReadAsAtof) {
  const char* texts[] = {"0.0096", "1",      "  3.5e2xyz", "1,5", ",5",   "abc", "",
                         "+2.5",   "-0",     "0x1p3",      "inf", "-INF", "nan", "1e400",
                         "-1e400", "1e-400", ".5",         "5.",  "\t7;", "e5",  "1e+"};
  for (const char* text : texts) {
    const double expected = std::atof(text);
    const double read = ParseConfigDouble(text);
    // NaN never equals itself, so a NaN reference is only checked to come back as NaN.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(read)) << '"' << text << '"';
    } else {
      EXPECT_EQ(expected, read) << '"' << text << '"';
      // 0.0 equals -0.0, so the sign is checked apart, as "-0" needs.
      EXPECT_EQ(std::signbit(expected), std::signbit(read)) << '"' << text << '"';
    }
  }
  // The comma ends the number in the C locale.
  EXPECT_EQ(1.0, ParseConfigDouble("1,5"));
  EXPECT_EQ(0.0, ParseConfigDouble(nullptr));
}

}  // namespace
