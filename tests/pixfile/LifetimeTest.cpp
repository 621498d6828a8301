// The library's use count as the logging back-end sees it: the library's logging singleton is
// attached while the library is initialised and destroyed with the last count. The steps run in
// order in one process that starts with no count and no logging singleton.
#include <gtest/gtest.h>

#include <algorithm>

#include "pixfile/pixfilert.h"
#include "support/BmpBuilder.h"
#include "support/PixfileTestSupport.h"

namespace {

using pixfile_test::Record;

bool HasRecord(const std::vector<Record>& records, const std::string& ending) {
  return std::any_of(records.begin(), records.end(), [&](const Record& record) {
    return record.text.size() >= ending.size() &&
           record.text.compare(record.text.size() - ending.size(), ending.size(), ending) == 0;
  });
}

TEST(LibraryLifetime, HandlesAndBuffersHoldTheLibraryInitialised) {
  pixfile_test::RecordCapture capture;
  capture.SetLevel(1);
  pixfile_test::TempDir dir;
  // Test files are made without the library: its traced writers would create a logging
  // singleton outside any count.
  const std::string bmpPath = dir / "a.bmp";
  pixfile_test::WriteBytes(bmpPath, pixfile_test::BmpBuilder::SmallGray().Build());
  const std::string tiffPath = dir / "a.tif";
  int status = -1;
  pixfile_test::Run(std::string(pixfile_test::kConvert) + " -size 4x4 xc:gray '" + tiffPath + "'",
                    &status);
  ASSERT_EQ(0, status);

  ASSERT_EQ(0, capture.AttachedCount());
  unsigned char* data = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  BmpImage* first = IoReadBmp(bmpPath.c_str(), &data, &width, &height, &bits);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(1, capture.AttachedCount());
  BmpImage* second = IoReadBmp(bmpPath.c_str(), &data, &width, &height, &bits);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(IO_OK, IoCloseBmp(first));
  EXPECT_EQ(1, capture.AttachedCount());

  // The last close writes its Leaving record before it releases the library.
  capture.Clear();
  EXPECT_EQ(IO_OK, IoCloseBmp(second));
  EXPECT_EQ(0, capture.AttachedCount());
  EXPECT_TRUE(HasRecord(capture.Records(), ",return=0|Leaving IoCloseBmp"));

  // A failed creating call leaves the count where it was, after writing its records.
  capture.Clear();
  const std::string missing = dir / "missing.bmp";
  EXPECT_EQ(nullptr, IoReadBmp(missing.c_str(), &data, &width, &height, &bits));
  EXPECT_EQ(0, capture.AttachedCount());
  EXPECT_TRUE(HasRecord(capture.Records(), "|IoReadBmp failed: cannot open " + missing +
                                               ": No such file or directory"));
  EXPECT_TRUE(HasRecord(capture.Records(), "|Leaving IoReadBmp"));

  // The library initialises again at the next handle.
  BmpImage* third = IoReadBmp(bmpPath.c_str(), &data, &width, &height, &bits);
  EXPECT_EQ(1, capture.AttachedCount());
  EXPECT_EQ(IO_OK, IoCloseBmp(third));
  EXPECT_EQ(0, capture.AttachedCount());

  // A traced call that takes no count makes a logging singleton of its own, which no release
  // destroys: here the TIFF read's trace opens before its buffer takes the count.
  void* pixels = nullptr;
  int32_t samples = 0;
  ASSERT_NE(nullptr, IoReadTiff(tiffPath.c_str(), &pixels, &width, &height, &bits, &samples));
  EXPECT_EQ(1, capture.AttachedCount());
  EXPECT_EQ(IO_OK, IoFreeTiff(pixels));
  EXPECT_EQ(1, capture.AttachedCount());
  capture.Clear();
  EXPECT_GT(0, IoGetWidth(nullptr));
  EXPECT_TRUE(HasRecord(capture.Records(), "|Leaving IoGetWidth"));
  capture.SetLevel(7);
}

}  // namespace
