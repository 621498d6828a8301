// The frame of the exports: call traces and failure records with their exact texts, the stubs,
// the null-handle rule of the close functions and the export table.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <fstream>
#include <regex>

#include "pixfile/ordinals.h"
#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::Record;

constexpr char kInterfaceFile[] = "Common/pixfile/src/vexaIoInterface.cpp";

// Gives an address as 16 upper-case hex digits, padded with zeros, which is the form the traces
// use for output pointers; for example, 0x7ffd1234 gives "000000007FFD1234".
std::string Pointer(const void* pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(pointer));
  return text;
}

// The line of the interface source at which function opens its trace.
int TraceLine(const std::string& function) {
  // Counts lines from 1 and returns the first whose text holds `"function", PIXFILE_HERE`; if no
  // line matches or the file cannot be read it returns -1, so the expected prefix carries
  // source-line=-1 and the comparison fails.
  std::ifstream source(std::string(std::getenv("VEXA_SOURCE_DIR")) + "/" + kInterfaceFile);
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (line.find("\"" + function + "\", PIXFILE_HERE") != std::string::npos) return number;
  }
  return -1;
}

// Builds the head of a level-1 trace: file, line and thread; the level-5 failure records checked
// below carry only the thread id.
std::string Prefix(const std::string& function) {
  return "source-file=" + std::string(kInterfaceFile) +
         ",source-line=" + std::to_string(TraceLine(function)) +
         ",thread-id=" + pixfile_test::ThreadIdText();
}

class Frame : public ::testing::Test {
 protected:
  // At level 1 both traces and failure records are captured, and Clear drops whatever earlier
  // calls left.
  void SetUp() override {
    capture_.SetLevel(1);
    capture_.Clear();
  }
  // At level 7 nothing is captured, not even failures, as the second half of
  // WithoutLevelOneOnlyFailureRecordsAreWritten shows.
  void TearDown() override { capture_.SetLevel(7); }

  // Puts the level before each text, so one string comparison checks both, e.g. "5
  // thread-id=...|Invalid file name".
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Record& record : capture_.Records()) {
      texts.push_back(std::to_string(record.level) + " " + record.text);
    }
    return texts;
  }

  pixfile_test::RecordCapture capture_;
  pixfile_test::TempDir dir_;
};

TEST_F(Frame, TracesACallWithItsFailureRecordInBetween) {
  EXPECT_EQ(0, IoCalculateBufferSize(0, 5, 8));
  const std::string prefix = Prefix("IoCalculateBufferSize");
  const std::string thread = "thread-id=" + pixfile_test::ThreadIdText();
  // The failure record sits between Entering and Leaving, and return= comes before the arguments
  // only in the Leaving record.
  EXPECT_EQ((std::vector<std::string>{
                "1 " + prefix + ",width=0,height=5,bits=8|Entering IoCalculateBufferSize",
                "5 " + thread +
                    ",width=0,height=5,bits=8|The value of width, height and bits should be "
                    "greater than 0",
                "1 " + prefix + ",return=0,width=0,height=5,bits=8|Leaving IoCalculateBufferSize"}),
            Texts());
}

TEST_F(Frame, WithoutLevelOneOnlyFailureRecordsAreWritten) {
  capture_.SetLevel(5);
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteRaw(nullptr, "", 1, 1, 8));
  EXPECT_EQ((std::vector<std::string>{"5 thread-id=" + pixfile_test::ThreadIdText() +
                                      ",filename=NULL,width=1,height=1,bits=8|Invalid file name"}),
            Texts());
  // Raised to 7, the same invalid-name failure leaves no record at all.
  capture_.SetLevel(7);
  capture_.Clear();
  EXPECT_EQ(IO_ERROR_INVALID_FILE_NAME, IoWriteRaw(nullptr, "", 1, 1, 8));
  EXPECT_TRUE(Texts().empty());
}

TEST_F(Frame, NestedCallsAndForwardersAndStatuses) {
  const std::string path = dir_ / "n.raw";
  const uint8_t pixels[6] = {};
  ASSERT_EQ(IO_OK, IoWriteRaw(path.c_str(), pixels, 3, 2, 8));
  std::vector<std::string> texts = Texts();
  // The outer IoWriteRaw pair wraps the nested IoCalculateBufferSize pair, and both report
  // return=0.
  ASSERT_EQ(4u, texts.size());
  const std::string arguments = ",filename=" + path + ",width=3,height=2,bits=8";
  EXPECT_EQ("1 " + Prefix("IoWriteRaw") + arguments + "|Entering IoWriteRaw", texts[0]);
  EXPECT_EQ("1 " + Prefix("IoCalculateBufferSize") +
                ",width=3,height=2,bits=8|Entering IoCalculateBufferSize",
            texts[1]);
  EXPECT_EQ("1 " + Prefix("IoCalculateBufferSize") +
                ",return=0,width=3,height=2,bits=8|Leaving IoCalculateBufferSize",
            texts[2]);
  EXPECT_EQ("1 " + Prefix("IoWriteRaw") + ",return=0" + arguments + "|Leaving IoWriteRaw",
            texts[3]);

  // IoReadTiff is traced under IoReadTiffEx; a null handle pointer fails with the return recorded.
  capture_.Clear();
  void* data = nullptr;
  int32_t value = 0;
  EXPECT_EQ(nullptr, IoReadTiff(nullptr, &data, &value, &value, &value, &value));
  texts = Texts();
  // Entering, a failure record (not checked) and Leaving; the null result is traced as return=0.
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("1 " + Prefix("IoReadTiffEx") + ",filename=NULL|Entering IoReadTiffEx", texts[0]);
  EXPECT_EQ("1 " + Prefix("IoReadTiffEx") + ",return=0,filename=NULL|Leaving IoReadTiffEx",
            texts[2]);

  // A TIFF write refused by its own checks records the code; a failure of the writer shows 0.
  capture_.Clear();
  EXPECT_EQ(IO_ERROR_INVALID_PARAMETER,
            IoWriteTiffCompression(path.c_str(), pixels, 0, 1, 8, 1, 1));
  EXPECT_NE(std::string::npos, Texts().back().find(",return=-1000001,filename="));
  capture_.Clear();
  // Compression 34712 makes the inner WriteTiff fail; its Leaving record is looked for anywhere
  // among the records, while the outer call's last record shows 0.
  EXPECT_EQ(IO_ERROR_TIFF_WRITE_SCANLINE,
            IoWriteTiffCompression(path.c_str(), pixels, 1, 1, 8, 1, 34712));
  texts = Texts();
  EXPECT_NE(std::string::npos, texts.back().find(",return=0,filename="));
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    return text.find(
               ",return=-10000009,width=1,height=1,bitPerSample=8,samplePerPixel=1,"
               "compression=34712,RGBSequence=0|Leaving WriteTiff") != std::string::npos;
  }));
}

TEST_F(Frame, ArgumentsAreFormattedByKind) {
  // Wide names in full, doubles as a text stream writes them, output pointers as addresses.
  // The missing folder lies in the test's own folder, where no other program can make it.
  const std::string folder = dir_ / "";
  // Appends é and 中 inside a folder ending ".none" that does not exist, so the write fails (<0),
  // and the trace must give the name back as the same UTF-8 text.
  const std::wstring wide = std::wstring(folder.begin(), folder.end()) + L"\u00e9\u4e2d.none/x.raw";
  const uint8_t pixel = 0;
  EXPECT_LT(IoWriteRawW(wide.c_str(), &pixel, 1, 1, 8), 0);
  EXPECT_NE(std::string::npos,
            Texts().front().find(",filename=" + folder + "\u00e9\u4e2d.none/x.raw,width=1"));

  // A value of 1/3 shows six significant digits (0.333333) and 25.0 shows no decimal point, as a
  // stream at its default precision writes them.
  for (const auto& [fps, text] : {std::pair{25.0, "fps=25"},
                                  {29.97, "fps=29.97"},
                                  {12.5, "fps=12.5"},
                                  {1.0 / 3, "fps=0.333333"}}) {
    capture_.Clear();
    // Only the arguments in the first record matter, so the answer to the null handle is ignored.
    IoCreateAVIGray(nullptr, "x.avi", 4, 4, fps);
    EXPECT_NE(std::string::npos,
              Texts().front().find(std::string(",width=4,height=4,") + text + "|"))
        << Texts().front();
  }
  // The failure record in between leaves them out: their addresses tell its reader nothing.
  capture_.Clear();
  int32_t width = 0, height = 0, depth = 0;
  const std::string missing = dir_ / "missing.avi";
  IoOpenAVI(nullptr, missing.c_str(), &width, &height, &depth);
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(3u, texts.size());
  // The addresses of the three output variables, in Pointer's form, are expected on the Entering
  // and Leaving records only.
  const std::string pointers =
      ",width=" + Pointer(&width) + ",height=" + Pointer(&height) + ",bitDepth=" + Pointer(&depth);
  EXPECT_NE(std::string::npos,
            texts[0].find(",filename=" + missing + pointers + "|Entering IoOpenAVI"));
  EXPECT_EQ("5 thread-id=" + pixfile_test::ThreadIdText() + ",filename=" + missing +
                "|Avi reference is null",
            texts[1]);
  EXPECT_NE(std::string::npos, texts[2].find(",filename=" + missing + pointers + "|Leaving"));
  capture_.Clear();
  // The bool true is written as 1.
  AIoOpenImage(nullptr, 8, 3, true);
  EXPECT_NE(std::string::npos,
            Texts().front().find(",filename=NULL,bits=8,compression=3,trans1Bit8BitData=1|"));
}

TEST_F(Frame, StubsAndNullHandlesWriteNothing) {
  // Each stub, and each close or free given null, answers 0 and writes no record, even at level 1.
  EXPECT_EQ(0, IoGetPictureInfo());
  EXPECT_EQ(0, PixfileOrdinal40());
  EXPECT_EQ(0, IoCloseBmp(nullptr));
  EXPECT_EQ(0, IoCloseSeq(nullptr));
  EXPECT_EQ(0, IoCloseAVI(nullptr));
  EXPECT_EQ(0, IoFreeImage(nullptr));
  EXPECT_EQ(0, AIoFreeImage(nullptr));
  EXPECT_EQ(0, IoFreeTiff(nullptr));
  EXPECT_EQ(0, IoFreeRaw(nullptr));
  EXPECT_TRUE(Texts().empty());
}

TEST(ExportTable, EveryOrdinalNamesAnExportOfTheLibrary) {
  const std::string library = std::string(std::getenv("VEXA_STAGE_DIR")) + "/lib/libpixfilert.so";
  // RTLD_NOLOAD returns a handle only if that file is already loaded in the test process, so the
  // exports checked are those of the copy in use.
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, module) << dlerror();
  // Each of the 60 entries must resolve to a symbol, and its ordinal must map back to the same
  // name.
  EXPECT_EQ(60u, std::size(pixfile::kExportOrdinals));
  for (const pixfile::ExportOrdinal& entry : pixfile::kExportOrdinals) {
    EXPECT_NE(nullptr, dlsym(module, entry.name)) << entry.name;
    EXPECT_STREQ(entry.name, pixfile::ExportNameOfOrdinal(entry.ordinal));
  }
  // Ordinal 91 must resolve to the very function the test links against, while ordinal 43 has no
  // name.
  EXPECT_EQ(reinterpret_cast<void*>(&IoWriteTiffExW),
            dlsym(module, pixfile::ExportNameOfOrdinal(91)));
  EXPECT_EQ(nullptr, pixfile::ExportNameOfOrdinal(43));
  // Beside them only IoGetErrorDescription, which has no ordinal.
  EXPECT_NE(nullptr, dlsym(module, "IoGetErrorDescription"));
  // grep -c counts the defined dynamic symbols of type T and prints the count with a newline, so
  // 61 is the 60 ordinal names plus that one.
  const std::string symbols =
      pixfile_test::Run("nm -D --defined-only '" + library + "' | grep -c ' T '");
  EXPECT_EQ("61\n", symbols);
}

}  // namespace
