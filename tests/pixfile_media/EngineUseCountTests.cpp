// The library use count that every image engine holds, in a process of its own: the logging
// singleton it shows only follows the count while no traced call ran without one.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"

using media_test::ScratchDir;

namespace {

// The library's logging singleton lives exactly while the library's use count is above 0, so
// the logging back-end's count of attached front ends shows whether an engine gave its count
// back. The files are made by creating exports only, which hold a count while they log.
TEST(ImageEngine, OpenAndFreeLeaveTheUseCountAsItWas) {
  pixfile_test::RecordCapture capture;
  ScratchDir dir;
  const std::vector<uint8_t> pixels = media_test::Pattern(16 * 4 * 6, 4);
  const std::string files[] = {dir.File("u.bmp"), dir.File("u.tif"), dir.File("u.raw"),
                               dir.File("mono.tif")};
  ASSERT_EQ(IoSaveImageExt(files[0].c_str(), pixels.data(), 16, 4, 24), IO_OK);
  ASSERT_EQ(IoSaveImageExt(files[1].c_str(), pixels.data(), 16, 4, 48), IO_OK);
  ASSERT_EQ(IoSaveImageExt(files[2].c_str(), pixels.data(), 16, 4, 8), IO_OK);
  ASSERT_EQ(IoSaveImageExt(files[3].c_str(), pixels.data(), 16, 4, 1), IO_OK);
  ASSERT_EQ(capture.AttachedCount(), 0);
  for (const std::string& file : files) {
    VexaIoImageEngine* engine = IoOpenImage(file.c_str());
    ASSERT_NE(engine, nullptr) << file;
    EXPECT_EQ(capture.AttachedCount(), 1) << file;
    IoConvert1BitTo8BitData(engine);
    IoFreeImage(engine);
    EXPECT_EQ(capture.AttachedCount(), 0) << file;
    VexaAIoImageEngine* converting = AIoOpenImage(file.c_str(), 8, file == files[0] ? 3 : 1, true);
    if (converting != nullptr) AIoFreeImage(converting);
    EXPECT_EQ(capture.AttachedCount(), 0) << file;
  }
}

}  // namespace
