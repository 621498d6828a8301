// The configuration-file parser on files written by hand: look-ups by section and key, the
// header look-ups, number reading, line ends, the files and lines it does not take, and what its
// writer puts out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "grabmono/config/ConfigFileParser.h"
#include "vexa_test/InstallTree.h"

namespace {

using grabmono::Fg_ConfigFileParser;

// Each TEST_F gets a fresh fixture, so every test writes into its own temporary folder and no test
// reads files that another test left behind.
class ConfigFileParserTest : public ::testing::Test {
 protected:
  // Writes `content` into a file of the test folder and returns its path.
  std::string File(const std::string& content, const std::string& name = "x.mcf") {
    // With the default name every call rewrites the same x.mcf, which the loops below allow only
    // because each case builds its parser right after writing its file.
    const std::string path = folder_ / name;
    vexa_test::WriteTextFile(path, content);
    return path;
  }

  vexa_test::TemporaryFolder folder_{"grabmono-config"};
};

// One hand-written file with its expected result: status 0 with the value found, or -8000 with the
// output set to "Error", never left as it was.
struct LookupCase {
  const char* name;
  std::string content;
  const char* key;
  int32_t status;
  std::string value;
};

// parseKey in the section of port 0.
TEST_F(ConfigFileParserTest, PortSectionLookups) {
  // A 1000-byte value gives a line of 1009 bytes, well past the 300 bytes of the "key inside a
  // long line" case but within the line bound.
  const std::string longText(1000, 'a');
  // Port 0 names the line "[Port A]", and the search runs on past later sections. A key counts
  // only at the start of a line and directly before "=". CR LF reads as "\n", so a value without
  // ";" keeps "5\n". The NUL case passes its length, 26, because a char* constructor would stop at
  // the NUL.
  const LookupCase cases[] = {
      {"value line", "[Port A]\r\nFG_WIDTH=1024;\r\n", "FG_WIDTH", 0, "1024"},
      {"text line", "[Port A]\r\nFG_DEBUGFILE='/tmp/a b';\r\n", "FG_DEBUGFILE", 0, "/tmp/a b"},
      {"empty text", "[Port A]\r\nFG_DEBUGFILE='';\r\n", "FG_DEBUGFILE", 0, ""},
      {"text cut at its semicolon", "[Port A]\r\nFG_DEBUGFILE='a;b';\r\n", "FG_DEBUGFILE", 0, "a"},
      {"value without semicolon keeps its line end", "[Port A]\r\nFG_WIDTH=5\r\n", "FG_WIDTH", 0,
       "5\n"},
      {"LF line ends", "[Port A]\nFG_WIDTH=7;\n", "FG_WIDTH", 0, "7"},
      {"key found in a later port's section", "[Port A]\r\nFG_X=1;\r\n\r\n[Port B]\r\nFG_Y=2;\r\n",
       "FG_Y", 0, "2"},
      {"key only before the section", "FG_Y=2;\r\n[Port A]\r\nFG_X=1;\r\n", "FG_Y", -8000, "Error"},
      {"section missing", "[Port B]\r\nFG_X=1;\r\n", "FG_X", -8000, "Error"},
      {"first of two lines counts", "[Port A]\r\nFG_X=1;\r\nFG_X=2;\r\n", "FG_X", 0, "1"},
      {"blank before the =", "[Port A]\r\nFG_X =1;\r\n", "FG_X", -8000, "Error"},
      {"longer key with the same start", "[Port A]\r\nFG_WIDTH_MAX=9;\r\nFG_WIDTH=8;\r\n",
       "FG_WIDTH", 0, "8"},
      {"= and line end give an empty value", "[Port A]\r\nFG_X=\r\n", "FG_X", 0, ""},
      {"file ends right after the =", "[Port A]\r\nFG_X=", "FG_X", -8000, "Error"},
      {"file ends after = and ;", "[Port A]\r\nFG_X=;", "FG_X", -8000, "Error"},
      {"file ends after the value", "[Port A]\r\nFG_X=15", "FG_X", 0, "15"},
      {"nothing beyond the cut line is read", "[Port A]\r\nFG_X=\r\nFG_Y=3;\r\n", "FG_X", 0, ""},
      {"a long line is read whole", "[Port A]\r\nFG_A='" + longText + "';\r\n", "FG_A", 0,
       longText},
      {"a key inside a long line is no key", "[Port A]\r\n" + std::string(300, 'x') + "FG_C=4;\r\n",
       "FG_C", -8000, "Error"},
      {"text after a NUL byte is not part of the line",
       std::string("[Port A]\r\nFG_X=1\0FG_Y=2;\r\n", 26), "FG_Y", -8000, "Error"},
  };
  for (const LookupCase& c : cases) {
    Fg_ConfigFileParser parser(File(c.content).c_str());
    // The sentinel shows that parseKey always writes its output, with the value or with "Error".
    std::string value = "untouched";
    EXPECT_EQ(c.status, parser.parseKey(0, c.key, value)) << c.name;
    EXPECT_EQ(c.value, value) << c.name;
  }
  // All keys of the cases at once, each case's key asked twice, in a file of every case.
  std::string everyCase;
  // Each KeyLookup starts with only its key set; parseKeys fills in its status and value.
  std::vector<Fg_ConfigFileParser::KeyLookup> lookups;
  for (const LookupCase& c : cases) {
    everyCase += c.content;
    lookups.push_back({c.key});
    // Each key is asked twice, so that a repeated key in one batch gets the same answer both
    // times.
    lookups.push_back({c.key});
  }
  // Joining the files changes what is found. A case that ends without a line end runs into the
  // next case's "[Port A]", and a key from before one section lies after another. So the batch is
  // checked against single parseKey calls on this same file, not against the cases' own
  // expectations.
  Fg_ConfigFileParser parser(File(everyCase).c_str());
  parser.parseKeys(0, lookups);
  for (const Fg_ConfigFileParser::KeyLookup& lookup : lookups) {
    std::string value;
    EXPECT_EQ(parser.parseKey(0, lookup.key, value), lookup.status) << lookup.key;
    EXPECT_EQ(value, lookup.value) << lookup.key;
  }
}

// A file is read whole and once: what the parser takes and what it leaves for a load to refuse.
TEST_F(ConfigFileParserTest, FilesItDoesNotTake) {
  using State = Fg_ConfigFileParser::ReadState;
  // "FG_A=" plus kMaxLineBytes - 5 bytes is a line of exactly kMaxLineBytes. Its CR LF does not
  // count against the bound, but one more byte ("y") makes the file kUnfit.
  const std::string longest(Fg_ConfigFileParser::kMaxLineBytes - 5, 'x');
  // A FIFO with no writer and /dev/zero behind a link both carry the .mcf name. The test can only
  // finish if the parser refuses them as kUnfit instead of waiting on them or reading them
  // forever.
  ASSERT_EQ(0, mkfifo((folder_ / "fifo.mcf").c_str(), 0600));
  ASSERT_EQ(0, symlink("/dev/zero", (folder_ / "zero.mcf").c_str()));
  // A directory gives kNoFile, the same state as a missing path, not kUnfit.
  vexa_test::MakeDirectories(folder_ / "folder.mcf");
  const std::string large = folder_ / "large.mcf";
  vexa_test::WriteTextFile(large, "");
  // truncate makes a sparse file one byte over kMaxFileBytes without writing its bytes, so the
  // file's size alone must get it refused.
  ASSERT_EQ(0, truncate(large.c_str(), Fg_ConfigFileParser::kMaxFileBytes + 1));
  const struct {
    const char* name;
    std::string path;
    State state;
    bool holdsKey;  // a look-up of FG_A finds it
  } cases[] = {
      {"longest line, CR LF", File("FG_A=" + longest + "\r\n", "a.mcf"), State::kRead, true},
      {"longest line, no line end", File("FG_A=" + longest, "b.mcf"), State::kRead, true},
      {"line one byte too long", File("FG_A=" + longest + "y\n", "c.mcf"), State::kUnfit, false},
      {"empty file", File("", "d.mcf"), State::kRead, false},
      {"missing file", folder_ / "missing.mcf", State::kNoFile, false},
      {"directory", folder_ / "folder.mcf", State::kNoFile, false},
      {"no .mcf in the path", File("", "e.txt"), State::kNoFile, false},
      {"FIFO", folder_ / "fifo.mcf", State::kUnfit, false},
      {"link to /dev/zero", folder_ / "zero.mcf", State::kUnfit, false},
      {"larger than the bound", large, State::kUnfit, false},
  };
  // Every file that does not read whole fails the look-up with -8000, and so does an empty file,
  // which reads but holds no key.
  for (const auto& c : cases) {
    Fg_ConfigFileParser parser(c.path.c_str());
    EXPECT_EQ(c.state, parser.readState()) << c.name;
    std::string value;
    EXPECT_EQ(c.holdsKey ? 0 : -8000, parser.parseKeyFromLine("FG_A", value)) << c.name;
  }
}

// parseKeyFromLine: the first line holding the key anywhere, cut at "=" and apostrophes.
TEST_F(ConfigFileParserTest, HeaderLineLookups) {
  // Unlike parseKey, this look-up needs no section and matches the key anywhere in a line.
  // "Hersteller" alone on its line stops the search, because only the first line holding the key
  // is tried, so the later "Hersteller='Q'" is never reached.
  const LookupCase cases[] = {
      {"text line", "Typ='Grabmono';\r\n", "Typ", 0, "Grabmono"},
      {"value line keeps ; and line end", "AktivePort=0;\r\n", "AktivePort", 0, "0;\n"},
      {"name without apostrophes", "Typ=Grabmono;\r\n", "Typ", 0, "Grabmono;\n"},
      {"key inside a longer word", "xTypx='A';\r\n", "Typ", 0, "A"},
      {"key alone at the end of the file", "Hersteller", "Hersteller", -8000, "Error"},
      {"key and = at the end of the file", "Hersteller=", "Hersteller", -8000, "Error"},
      {"key alone on its line", "Hersteller\r\nHersteller='Q';\r\n", "Hersteller", -8000, "Error"},
      {"key missing", "Typ='Grabmono';\r\n", "Hersteller", -8000, "Error"},
  };
  for (const LookupCase& c : cases) {
    Fg_ConfigFileParser parser(File(c.content).c_str());
    std::string value = "untouched";
    EXPECT_EQ(c.status, parser.parseKeyFromLine(c.key, value)) << c.name;
    EXPECT_EQ(c.value, value) << c.name;
  }
}

// The number look-ups answer 0 or -1, not the -8000 of parseKey. Leading digits are read, so
// "12abc" gives 12. FG_E holds exactly INT32_MIN and is taken, while FG_H, one below it, is
// refused.
TEST_F(ConfigFileParserTest, NumberLookups) {
  Fg_ConfigFileParser parser(File("[Kamerasektion]\r\n\r\nAktivePort=3;\r\n\r\n[Port A]\r\n"
                                  "FG_A=12abc;\r\nFG_B='Error';\r\nFG_C=xErrorx;\r\n"
                                  "FG_D=0.0096;\r\nFG_E=-2147483648;\r\nFG_F=;\r\n"
                                  "FG_G=4294968320;\r\nFG_H=-2147483649;\r\n"
                                  "FG_I=99999999999999999999;\r\n")
                                 .c_str());
  int32_t number = 99;
  EXPECT_EQ(0, parser.parseIntKeyFromHeader("AktivePort", number));
  EXPECT_EQ(3, number);
  EXPECT_EQ(0, parser.parseIntKey(0, "FG_A", number));
  EXPECT_EQ(12, number);
  EXPECT_EQ(0, parser.parseIntKey(0, "FG_E", number));
  EXPECT_EQ(INT32_MIN, number);
  EXPECT_EQ(0, parser.parseIntKey(0, "FG_F", number)) << "an empty value reads as 0";
  EXPECT_EQ(0, number);

  // After this reset, every failing look-up below must leave the output at 99.
  number = 99;
  // Text, a missing key and values outside the int32 range all answer -1; out-of-range values are
  // refused, not wrapped.
  for (const char* key : {"FG_B", "FG_C", "FG_MISSING", "FG_G", "FG_H", "FG_I"}) {
    EXPECT_EQ(-1, parser.parseIntKey(0, key, number)) << key;
  }
  EXPECT_EQ(-1, parser.parseIntKey(1, "FG_A", number)) << "no section of port B";
  EXPECT_EQ(99, number) << "a missing key leaves the output as it was";

  double real = 5.0;
  EXPECT_EQ(0, parser.parseDoubleKey(0, "FG_D", real));
  // Exact equality: the parsed value must be the same double as the literal 0.0096.
  EXPECT_EQ(0.0096, real);
  real = 5.0;
  EXPECT_EQ(-1, parser.parseDoubleKey(0, "FG_B", real));
  EXPECT_EQ(5.0, real);

  std::string text;
  // A null key answers -1 here, not -8000.
  EXPECT_EQ(-1, parser.parseKey(0, nullptr, text));
}

// The "[Kamerasektion]" line must end with its bracket: a trailing blank, the key before the
// section, or a blank before "=" each answer -1. The sentinel -7 shows nothing else.
TEST_F(ConfigFileParserTest, HeaderSectionLineMustEndAfterItsBracket) {
  const struct {
    const char* content;
    int32_t status;
  } cases[] = {
      {"[Kamerasektion]\r\n\r\nAktivePort=0;\r\n", 0}, {"[Kamerasektion]\nAktivePort=0;\n", 0},
      {"[Kamerasektion] \r\nAktivePort=0;\r\n", -1},   {"AktivePort=0;\r\n[Kamerasektion]\r\n", -1},
      {"[Kamerasektion]\r\nAktivePort =0;\r\n", -1},
  };
  for (const auto& c : cases) {
    Fg_ConfigFileParser parser(File(c.content).c_str());
    int32_t port = -7;
    EXPECT_EQ(c.status, parser.parseIntKeyFromHeader("AktivePort", port)) << c.content;
  }
}

TEST_F(ConfigFileParserTest, PathChecks) {
  // The check looks for ".mcf" anywhere in the path and is case-sensitive: "a.mcf.bak" passes,
  // while "a.MCF" and a null path do not.
  EXPECT_TRUE(Fg_ConfigFileParser::checkFileType("a.mcf"));
  EXPECT_TRUE(Fg_ConfigFileParser::checkFileType("a.mcf.bak"));
  EXPECT_FALSE(Fg_ConfigFileParser::checkFileType("a.MCF"));
  EXPECT_FALSE(Fg_ConfigFileParser::checkFileType("a.txt"));
  EXPECT_FALSE(Fg_ConfigFileParser::checkFileType(nullptr));
  EXPECT_TRUE(Fg_ConfigFileParser::checkFileExist(File("").c_str()));
  EXPECT_FALSE(Fg_ConfigFileParser::checkFileExist((folder_ / "none.mcf").c_str()));
  EXPECT_FALSE(Fg_ConfigFileParser::checkFileExist(nullptr));

  // The constructor opens only paths that pass the same check.
  EXPECT_TRUE(Fg_ConfigFileParser(File("", "a.mcf.bak").c_str()).isOpen());
  EXPECT_FALSE(Fg_ConfigFileParser(File("", "a.txt").c_str()).isOpen());
  EXPECT_FALSE(Fg_ConfigFileParser(nullptr).isOpen());

  // A refused save path creates no file, and saveRefusal names the reason.
  Fg_ConfigFileParser writer;
  EXPECT_FALSE(writer.setSaveFile((folder_ / "b.txt").c_str()));
  EXPECT_EQ("the path holds no \".mcf\"", writer.saveRefusal());
  EXPECT_FALSE(vexa_test::PathExists(folder_ / "b.txt"));
  EXPECT_FALSE(writer.setSaveFile(nullptr));
  EXPECT_EQ("no path given", writer.saveRefusal());
  // A path the kernel refuses to open fails when the text is saved, and says why.
  ASSERT_TRUE(writer.setSaveFile((folder_ / "missing/b.mcf").c_str()));
  // The section write still answers true for a path in a missing folder, so only writeFailed after
  // close reports the failure.
  EXPECT_TRUE(writer.writePortSection(0));
  writer.close();
  EXPECT_TRUE(writer.writeFailed());
  EXPECT_EQ("it cannot be written (No such file or directory)", writer.saveRefusal());
}

// What the writer puts out reads back as the same value of the same kind.
TEST_F(ConfigFileParserTest, WrittenValuesReadBack) {
  const std::string path = folder_ / "round.mcf";
  const int32_t integers[] = {0, -1, 2040, INT32_MAX, INT32_MIN};
  const double doubles[] = {0.0096, 1.0, -2.5, 8.0, 1e15, 1e-7, 123456.789012, 0.6048};
  {
    Fg_ConfigFileParser writer;
    ASSERT_TRUE(writer.setSaveFile(path.c_str()));
    EXPECT_TRUE(writer.writePortSection(0));
    for (int32_t value : integers) {
      // Keys take the value into their names, such as "I-1" and "I2040", so each key is unique.
      EXPECT_TRUE(writer.writeConfigFileIntKey(("I" + std::to_string(value)).c_str(), value));
    }
    for (size_t i = 0; i < std::size(doubles); ++i) {
      EXPECT_TRUE(writer.wrtiteConfigFileDoubleKey(("D" + std::to_string(i)).c_str(), doubles[i]));
    }
    EXPECT_TRUE(writer.writeConfigFile("T", "C:/data/run 1.raw"));
    EXPECT_TRUE(writer.writeConfigFile("E", ""));
    writer.close();
    EXPECT_FALSE(writer.writeFailed());
  }
  // The file begins with an empty line, then the section, then the first key, all with CR LF: 2 +
  // 8 + 2 + 5 + 2 = 19 bytes.
  EXPECT_EQ("\r\n[Port A]\r\nI0=0;\r\n", vexa_test::ReadTextFile(path).substr(0, 19));

  Fg_ConfigFileParser reader(path.c_str());
  for (int32_t value : integers) {
    int32_t read = 0;
    EXPECT_EQ(0, reader.parseIntKey(0, ("I" + std::to_string(value)).c_str(), read));
    EXPECT_EQ(value, read);
  }
  for (size_t i = 0; i < std::size(doubles); ++i) {
    double read = 0;
    EXPECT_EQ(0, reader.parseDoubleKey(0, ("D" + std::to_string(i)).c_str(), read));
    // Exact equality: values such as 1e-7 and 123456.789012 must be written with enough digits to
    // come back as the same double.
    EXPECT_EQ(doubles[i], read);
  }
  std::string text;
  EXPECT_EQ(0, reader.parseKey(0, "T", text));
  EXPECT_EQ("C:/data/run 1.raw", text);
  EXPECT_EQ(0, reader.parseKey(0, "E", text));
  // An empty text written as '' reads back as "", as in the "empty text" look-up case.
  EXPECT_EQ("", text);
}

// A value that would read back otherwise than written (cut short, as further keys, or not at
// all) is not written; the failure is kept, and the file is not put in place.
TEST_F(ConfigFileParserTest, ValuesThatDoNotReadBackAreRefused) {
  // "FG_DEBUGFILE='" is 14 bytes and "';" is 2, so kMaxLineBytes - 16 bytes of text fill a line of
  // exactly kMaxLineBytes, as the assertion checks.
  const std::string longest(Fg_ConfigFileParser::kMaxLineBytes - 16, 'a');
  ASSERT_EQ(Fg_ConfigFileParser::kMaxLineBytes,
            std::string("FG_DEBUGFILE='" + longest + "';").size());
  const std::string tooLong = longest + "a";
  const double infinity = std::numeric_limits<double>::infinity();
  const std::string path = folder_ / "refused.mcf";
  // The first refused line says why the text is not saved.
  for (const char* text : {"it's", "a;b", "FG_X=1", "a\rb", "a\nFG_WIDTH=4", tooLong.c_str()}) {
    Fg_ConfigFileParser writer;
    ASSERT_TRUE(writer.setSaveFile(path.c_str()));
    EXPECT_FALSE(writer.writeConfigFile("FG_DEBUGFILE", text));
    // A second refused write still fails, but saveRefusal keeps the first one's reason.
    EXPECT_FALSE(writer.writeConfigFile("FG_OTHER", "b'c"));
    // A later valid line is accepted, yet the kept failure stops close from creating the file.
    EXPECT_TRUE(writer.writeConfigFileIntKey("FG_WIDTH", 8));
    writer.close();
    EXPECT_TRUE(writer.writeFailed());
    EXPECT_FALSE(vexa_test::PathExists(path)) << text;
    EXPECT_EQ(text == tooLong ? "a line would be longer than 1024 bytes"
                              : "\"FG_DEBUGFILE\" holds " + Fg_ConfigFileParser::quoted(text) +
                                    ", a text that a load would not read back (an apostrophe, "
                                    "\";\", \"=\", CR or LF)",
              writer.saveRefusal());
  }
  // Infinities and NaN are refused at once, and writeFailed is true even before close.
  for (double value : {infinity, -infinity, std::numeric_limits<double>::quiet_NaN()}) {
    Fg_ConfigFileParser writer;
    ASSERT_TRUE(writer.setSaveFile(path.c_str()));
    EXPECT_FALSE(writer.wrtiteConfigFileDoubleKey("FG_TRIGGERIN_DEBOUNCE", value));
    EXPECT_TRUE(writer.writeFailed());
    EXPECT_EQ("\"FG_TRIGGERIN_DEBOUNCE\" holds a value that is no finite number",
              writer.saveRefusal());
  }
  {
    // A line of exactly kMaxLineBytes is written and reads back whole.
    Fg_ConfigFileParser writer;
    ASSERT_TRUE(writer.setSaveFile(path.c_str()));
    EXPECT_TRUE(writer.writeConfigFile("FG_DEBUGFILE", longest.c_str()));
    writer.close();
    EXPECT_FALSE(writer.writeFailed());
  }
  std::string read;
  EXPECT_EQ(0, Fg_ConfigFileParser(path.c_str()).parseKeyFromLine("FG_DEBUGFILE", read));
  EXPECT_EQ(longest, read);
  Fg_ConfigFileParser writer;
  ASSERT_TRUE(writer.setSaveFile((folder_ / "null.mcf").c_str()));
  // A null text is refused and kept as a failure, like any other refused value.
  EXPECT_FALSE(writer.writeConfigFile("FG_DEBUGFILE", nullptr));
  EXPECT_TRUE(writer.writeFailed());
}

// A default-built parser has no save path and no file to read: the write fails and is kept, and
// the look-up answers -8000.
TEST_F(ConfigFileParserTest, WritesWithoutFileFail) {
  Fg_ConfigFileParser parser;
  EXPECT_FALSE(parser.writeConfigFileIntKey("FG_WIDTH", 1));
  EXPECT_TRUE(parser.writeFailed());
  std::string value;
  EXPECT_EQ(-8000, parser.parseKey(0, "FG_WIDTH", value));
}

// Why a look-up of the port-0 section found no value, as a refusal names it.
TEST_F(ConfigFileParserTest, WhyALookupFoundNoValue) {
  const struct {
    const char* name;
    std::string content;
    std::string why;
  } cases[] = {
      {"no section", "[Port B]\nFG_A=1;\n", "no line \"[Port A]\""},
      {"key only before the section", "FG_A=1;\n[Port A]\nFG_B=2;\n",
       "no line \"FG_A=\" after the line \"[Port A]\""},
      {"key without a value at the file's end",
       "[Port A]\r\nFG_B=2;\r\nFG_A=", "line 3: \"FG_A\" without a value"},
  };
  for (const auto& c : cases) {
    Fg_ConfigFileParser parser(File(c.content).c_str());
    // whyMissing explains a KeyLookup that parseKeys has filled in, so the batch must run first.
    std::vector<Fg_ConfigFileParser::KeyLookup> lookup(1);
    lookup[0].key = "FG_A";
    parser.parseKeys(0, lookup);
    EXPECT_NE(0, lookup[0].status) << c.name;
    EXPECT_EQ(c.why, parser.whyMissing("[Port A]", lookup[0])) << c.name;
  }
}

// A refusal quotes a value short and printable, whatever bytes the file holds.
TEST(ConfigFileParserRefusal, QuotedTextsAreShortAndPrintable) {
  // Up to kQuotedValueBytes bytes go inside the quotes; anything longer is cut and "..." follows
  // the closing quote.
  const std::string longest(Fg_ConfigFileParser::kQuotedValueBytes, 'x');
  EXPECT_EQ("\"640\"", Fg_ConfigFileParser::quoted("640"));
  // Bytes that cannot be printed appear as \x and two upper-case hex digits; the length 5 keeps
  // the NUL in the input.
  EXPECT_EQ("\"a\\x00\\x0Ab\\xFF\"", Fg_ConfigFileParser::quoted(std::string("a\0\nb\xFF", 5)));
  EXPECT_EQ("\"" + longest + "\"", Fg_ConfigFileParser::quoted(longest));
  EXPECT_EQ("\"" + longest + "\"...", Fg_ConfigFileParser::quoted(longest + "y"));
}

// The first refusal is kept, with its line where one is to blame.
TEST(ConfigFileParserRefusal, TheFirstRefusalIsKept) {
  Fg_ConfigFileParser parser;
  // A parser built without a path keeps "no path given" as its refusal.
  EXPECT_EQ("no path given", parser.refusal());
  Fg_ConfigFileParser other("x.txt");
  // The refusal of "x.txt" was set when the parser was built, so refuse(3, "later") does not
  // replace it.
  other.refuse(3, "later");
  EXPECT_EQ("the path holds no \".mcf\"", other.refusal());
}

}  // namespace
