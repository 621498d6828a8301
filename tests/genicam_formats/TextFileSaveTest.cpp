// The save of the library's text files: a text larger than the largest file its load reads is
// refused before the file is touched, the earlier file kept, with one error record naming the
// file and why.
#include "formats/TextFileSave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexa_test/InstallTree.h"
#include "vexa_test/LogCapture.h"

namespace {

TEST(TextFileSave, ATextBeyondTheLoadsBoundIsRefusedWithOneRecord) {
  vexa_test::LogCapture log(vexa_test::StageDir() + "/bin/liblogrelay-dispatcher.so");
  const vexa_test::TemporaryFolder folder;
  const std::string path = folder / "profile.txt";
  vexa_test::WriteTextFile(path, "earlier\n");
  log.Clear();
  EXPECT_EQ(vexa::genicam::TextFileSaved::kNotSaved,
            vexa::genicam::SaveTextFile("Board configuration", path.c_str(), "0123456789", 9));
  EXPECT_EQ("earlier\n", vexa_test::ReadTextFile(path));
  const std::vector<std::string> errors = log.Texts("vexa.genicam.lib", 5);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos,
            errors[0].find("Board configuration not saved: file '" + path +
                           "': its text would be larger than 9 bytes, the largest file its "
                           "load reads"))
      << errors[0];
  // A text at the bound is saved, without a record.
  log.Clear();
  EXPECT_EQ(vexa::genicam::TextFileSaved::kSaved,
            vexa::genicam::SaveTextFile("Board configuration", path.c_str(), "012345678", 9));
  EXPECT_EQ("012345678", vexa_test::ReadTextFile(path));
  EXPECT_EQ(std::vector<std::string>{}, log.Texts("vexa.genicam.lib", 5));
}

}  // namespace
