/*
 * Checks that ExclusiveFileWriter::Create makes only a new file. It answers kCreated and opens the
 * writer, kExists for any name already taken (even by a dangling link), or kFailed when the file
 * cannot be made, and only an open writer accepts Write. Contents are read back after the writer
 * was closed, either by the end of its scope or by Close.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "vexa/templates/platform/ExclusiveFileWriter.h"
#include "vexa_test/InstallTree.h"

namespace {

using vexa::templates::platform::ExclusiveFileWriter;
using CreateResult = ExclusiveFileWriter::CreateResult;

TEST(ExclusiveFileWriter, CreatesANewFileAndWritesEveryByte) {
  vexa_test::TemporaryFolder folder;
  const std::string path = folder / "new.bin";
  // The content is 3 MiB plus 17 bytes, each byte being i*7 cut to a char, so a dropped, repeated
  // or misplaced chunk changes the text.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  {
    ExclusiveFileWriter writer;
    ASSERT_EQ(CreateResult::kCreated, writer.Create(path));
    EXPECT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Write(content.data(), content.size() - 17));
    // The last 17 bytes go in a second call, so the file must hold both writes back to back.
    EXPECT_TRUE(writer.Write(content.data() + content.size() - 17, 17));
  }
  EXPECT_EQ(content, vexa_test::ReadTextFile(path));
}

// Whatever already carries the name is left as it is: a file, a link to a file and a link to
// nowhere (which must not be created through the link).
TEST(ExclusiveFileWriter, NeverOpensWhatExists) {
  vexa_test::TemporaryFolder folder;
  vexa_test::WriteTextFile(folder / "existing", "keep me");
  ASSERT_EQ(0, ::symlink((folder / "existing").c_str(), (folder / "link").c_str()));
  // Its target "absent" must still not exist at the end, which shows Create made no file through
  // the link.
  ASSERT_EQ(0, ::symlink((folder / "absent").c_str(), (folder / "dangling").c_str()));
  for (const char* name : {"existing", "link", "dangling"}) {
    SCOPED_TRACE(name);
    ExclusiveFileWriter writer;
    EXPECT_EQ(CreateResult::kExists, writer.Create(folder / name));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write("x", 1));
  }
  EXPECT_EQ("keep me", vexa_test::ReadTextFile(folder / "existing"));
  EXPECT_FALSE(vexa_test::PathExists(folder / "absent"));
}

TEST(ExclusiveFileWriter, AFileThatCannotBeCreatedIsAFailure) {
  vexa_test::TemporaryFolder folder;
  ExclusiveFileWriter writer;
  // The folder "missing" does not exist, so this is kFailed rather than kExists.
  EXPECT_EQ(CreateResult::kFailed, writer.Create(folder / "missing/file"));
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Write("x", 1));
}

// A second Create closes the first file; Close is idempotent.
TEST(ExclusiveFileWriter, CreateAgainMovesOnToTheNewFile) {
  vexa_test::TemporaryFolder folder;
  ExclusiveFileWriter writer;
  ASSERT_EQ(CreateResult::kCreated, writer.Create(folder / "one"));
  ASSERT_TRUE(writer.Write("1", 1));
  ASSERT_EQ(CreateResult::kCreated, writer.Create(folder / "two"));
  ASSERT_TRUE(writer.Write("2", 1));
  writer.Close();
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  // "one" holds only "1", so the second Create closed it and the later write went to "two".
  EXPECT_EQ("1", vexa_test::ReadTextFile(folder / "one"));
  EXPECT_EQ("2", vexa_test::ReadTextFile(folder / "two"));
}

}  // namespace
