// Image files written over files that are there, and recordings made where files are, as the
// documents promise: on a full disk (a small tmpfs and a small ext4 image, each mounted in a
// child's private mount namespace) every image writer answers its code with one error record naming
// the file and leaves the old image byte for byte, through its name and through a symbolic link,
// and leaves nothing of a new file; a recording whose create fails, or of which not one picture
// reaches the file, leaves no piece of itself. A file written over ends as a plain write of the
// same bytes leaves its twin: content, mode (a set-uid bit as the kernel keeps or drops it for the
// writer), owner, group, ACL, extended attributes and a second hard link, as root and as another
// user.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pixfile/pixfilert.h"
#include "support/PixfileTestSupport.h"
#include "vexa_test/ScratchSystem.h"

namespace {

using pixfile_test::ReadBytes;
using pixfile_test::RecordCapture;
using pixfile_test::TempDir;
using pixfile_test::WriteBytes;

constexpr int32_t kSide = 64;

std::wstring Wide(const std::string& path) {
  return std::wstring(path.begin(), path.end());
}

// An image writer: what it writes at a path from pixels of kSide x kSide (at most 6 bytes each),
// and what it answers where the file's bytes cannot all be written. Where the file cannot be
// opened, BMP and TIFF writers answer IO_ERROR_OPEN_FAILED, raw writers the system's error
// negated.
struct ImageWriter {
  const char* name;
  const char* extension;
  int32_t notWritten;
  std::function<int32_t(const std::string& path, const uint8_t* pixels)> write;

  int32_t notOpened(int error) const {
    return std::string(extension) == ".raw" ? -error : IO_ERROR_OPEN_FAILED;
  }
};

const std::vector<ImageWriter>& ImageWriters() {
  static const std::vector<ImageWriter> writers = {
      {"IoWriteBmp 8 bits", ".bmp", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteBmp(path.c_str(), pixels, kSide, kSide, 8);
       }},
      {"IoWriteBmp 1 bit", ".bmp", IO_ERROR_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteBmp(path.c_str(), pixels, kSide, kSide, 1);
       }},
      {"IoWriteBmpW 24 bits", ".bmp", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteBmpW(Wide(path).c_str(), pixels, kSide, kSide, 24);
       }},
      {"IoWriteTiff", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiff(path.c_str(), pixels, kSide, kSide, 8, 1);
       }},
      {"IoWriteTiffW", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiffW(Wide(path).c_str(), pixels, kSide, kSide, 16, 1);
       }},
      {"IoWriteTiffEx", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiffEx(path.c_str(), pixels, kSide, kSide, 8, 3, 1);
       }},
      {"IoWriteTiffExW", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiffExW(Wide(path).c_str(), pixels, kSide, kSide, 16, 3, 0);
       }},
      {"IoWriteTiffCompression", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiffCompression(path.c_str(), pixels, kSide, kSide, 8, 1, 32773);
       }},
      {"IoWriteTiffCompressionW", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteTiffCompressionW(Wide(path).c_str(), pixels, kSide, kSide, 1, 1, 1);
       }},
      {"IoWriteRaw", ".raw", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteRaw(path.c_str(), pixels, kSide, kSide, 12);
       }},
      {"IoWriteRawW", ".raw", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoWriteRawW(Wide(path).c_str(), pixels, kSide, kSide, 8);
       }},
      {"IoSaveImageExt .tif", ".tif", IO_ERROR_TIFF_WRITE_SCANLINE,
       [](const std::string& path, const uint8_t* pixels) {
         return IoSaveImageExt(path.c_str(), pixels, kSide, kSide, 24);
       }},
      {"IoSaveImageExt .raw", ".raw", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoSaveImageExt(path.c_str(), pixels, kSide, kSide, 48);
       }},
      {"IoSaveImageExt .bmp", ".bmp", IO_ERROR_WRITE_FAILED,
       [](const std::string& path, const uint8_t* pixels) {
         return IoSaveImageExt(path.c_str(), pixels, kSide, kSide, 24);
       }},
  };
  return writers;
}

const std::vector<uint8_t>& OldPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(kSide * kSide * 6, 1);
  return pixels;
}

const std::vector<uint8_t>& NewPixels() {
  static const std::vector<uint8_t> pixels = pixfile_test::Pattern(kSide * kSide * 6, 2);
  return pixels;
}

// What is wrong with a call's answer and error records: empty where it answered `expected` and,
// where that is a failure, left exactly one error record, which names `path`; none otherwise.
std::string AnswerProblem(int32_t answer, int32_t expected, const RecordCapture& capture,
                          const std::string& path) {
  std::vector<std::string> errors;
  for (const pixfile_test::Record& record : capture.Records()) {
    if (record.level == 5) errors.push_back(record.text);
  }
  if (answer != expected) {
    return "answered " + std::to_string(answer) + ", not " + std::to_string(expected);
  }
  if (expected == IO_OK) return errors.empty() ? "" : "an error record: " + errors[0];
  if (errors.size() != 1) return std::to_string(errors.size()) + " error records";
  if (errors[0].find(path) == std::string::npos) return "the record names no file: " + errors[0];
  return "";
}

// The names in `folder`.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* entries = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(entries);
  }
  return names;
}

// Tells a failed case on standard error; counts it.
void Fail(int& failures, const std::string& what, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), problem.c_str());
  ++failures;
}

// The small disks the writes meet full.
enum class Disk { kTmpfs, kExt4 };

// Mounts a small disk of `kind` on `mountPoint` in a mount namespace of the calling process's own
// (a child's), so that it goes with the child; an ext4 disk lives in the image file `image`.
bool MountSmallDisk(Disk kind, const std::string& image, const std::string& mountPoint) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    return false;
  }
  if (kind == Disk::kTmpfs) {
    return mkdir(mountPoint.c_str(), 0755) == 0 &&
           mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  // Left mounted: the disk goes with the child's mount namespace.
  static vexa_test::LoopMountedExt4* const disk =
      new vexa_test::LoopMountedExt4(image, "2M", "-b 1024", mountPoint);
  return disk->mounted();
}

// The names of a writer's files on the disk: a file there before, a link to it, and a new one,
// the first two in a folder of their own, so that a new name finds room in its folder.
struct WriterFiles {
  std::string old;
  std::string link;
  std::string fresh;
};

WriterFiles FilesOf(const std::string& disk, size_t writer, const std::string& extension) {
  const std::string stem = "image" + std::to_string(writer);
  return {disk + "/old/" + stem + extension, disk + "/old/link" + stem + extension,
          disk + "/new/" + stem + extension};
}

// In a child: every image writer on a full disk of `kind`. The number of cases that went otherwise.
int ImageWritersOnAFullDisk(Disk kind, const std::string& image, const std::string& disk) {
  if (!MountSmallDisk(kind, image, disk) || mkdir((disk + "/old").c_str(), 0755) != 0 ||
      mkdir((disk + "/new").c_str(), 0755) != 0) {
    std::fprintf(stderr, "no small disk: %s\n", std::strerror(errno));
    return 1;
  }
  const std::vector<ImageWriter>& writers = ImageWriters();
  std::vector<std::vector<uint8_t>> oldImages;
  std::set<std::string> kept;
  for (size_t i = 0; i < writers.size(); ++i) {
    const WriterFiles files = FilesOf(disk, i, writers[i].extension);
    if (writers[i].write(files.old, OldPixels().data()) != IO_OK ||
        symlink(files.old.c_str(), files.link.c_str()) != 0) {
      std::fprintf(stderr, "%s: no old image\n", writers[i].name);
      return 1;
    }
    oldImages.push_back(ReadBytes(files.old));
    kept.insert(files.old.substr(disk.size() + 5));
    kept.insert(files.link.substr(disk.size() + 5));
  }
  const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (filler < 0 || !vexa_test::UseAllBlocks(filler)) {
    std::fprintf(stderr, "the disk was not filled\n");
    return 1;
  }
  close(filler);
  RecordCapture capture;
  int failures = 0;
  for (size_t i = 0; i < writers.size(); ++i) {
    const ImageWriter& writer = writers[i];
    const WriterFiles files = FilesOf(disk, i, writer.extension);
    for (const std::string& path : {files.fresh, files.old, files.link}) {
      const std::string what = std::string(writer.name) + " at " + path;
      capture.Clear();
      const int32_t answer = writer.write(path, NewPixels().data());
      const std::string problem = AnswerProblem(answer, writer.notWritten, capture, path);
      if (!problem.empty()) Fail(failures, what, problem);
      if (path == files.fresh && pixfile_test::FileExists(path)) {
        Fail(failures, what, "the new file is left");
      }
      if (path != files.fresh && ReadBytes(files.old) != oldImages[i]) {
        Fail(failures, what, "the old image changed");
      }
      struct stat status {};
      if (lstat(files.link.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        Fail(failures, what, "the link is gone");
      }
    }
  }
  // Nothing of the writes' own is left: no new file, no file beside the old ones.
  if (!Listing(disk + "/new").empty()) Fail(failures, "the new files' folder", "not empty");
  std::set<std::string> listed;
  for (const std::string& name : Listing(disk + "/old")) listed.insert(name);
  if (listed != kept) {
    Fail(failures, "the old files' folder",
         "holds " + std::to_string(listed.size()) + " names, not " + std::to_string(kept.size()));
  }
  return failures;
}

// Runs `body` in a child and expects it to end with 0.
void ExpectChildPasses(const std::function<int()>& body) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(body() == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the cases above went otherwise";
}

TEST(FullDisk, EveryImageWriterKeepsTheOldImageAndLeavesNothingOfANewFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a disk in a mount namespace needs root";
  for (const Disk kind : {Disk::kTmpfs, Disk::kExt4}) {
    SCOPED_TRACE(kind == Disk::kTmpfs ? "tmpfs" : "ext4");
    TempDir dir;
    ExpectChildPasses(
        [&] { return ImageWritersOnAFullDisk(kind, dir / "disk.img", dir / "disk"); });
  }
}

// A recording made at a path, its calls checked as they come; the number of calls that went
// otherwise.
struct Recording {
  const char* name;
  std::function<int(const std::string& path, RecordCapture& capture)> record;
};

// What is wrong with one call of a recording on a full disk: empty where it answered IO_OK with
// no error record, or IO_ERROR_FAILED with one naming the path.
std::string CallProblem(int32_t answer, RecordCapture& capture, const std::string& path) {
  const std::string problem =
      AnswerProblem(answer, answer == IO_OK ? IO_OK : IO_ERROR_FAILED, capture, path);
  capture.Clear();
  return problem;
}

// A recording's create, one picture and its close (the close also where the picture failed);
// the number of calls that went otherwise.
int CreateWriteClose(const std::string& path, RecordCapture& capture,
                     const std::function<int32_t()>& create,
                     const std::function<int32_t()>& picture,
                     const std::function<int32_t()>& close) {
  int failures = 0;
  const int32_t created = create();
  std::string problem = CallProblem(created, capture, path);
  if (!problem.empty()) Fail(failures, "the create at " + path, problem);
  if (created != IO_OK) return failures;
  for (const auto& [call, run] : {std::pair{"a picture", picture}, {"the close", close}}) {
    problem = CallProblem(run(), capture, path);
    if (!problem.empty()) Fail(failures, std::string(call) + " at " + path, problem);
  }
  return failures;
}

// An AVI recording by `create` (gray or colour, a narrow or a wide name).
Recording AviRecording(const char* name,
                       std::function<int32_t(AviFile**, const std::string&)> create) {
  return {name, [create](const std::string& path, RecordCapture& capture) {
            AviFile* avi = nullptr;
            return CreateWriteClose(
                path, capture, [&] { return create(&avi, path); },
                [&] { return IoWriteAVIPicture(avi, 0, NewPixels().data()); },
                [&] { return IoCloseAVI(avi); });
          }};
}

std::vector<Recording> Recordings(const std::string& sequence) {
  return {
      {"a sequence",
       [](const std::string& path, RecordCapture& capture) {
         SequenceFile* seq = nullptr;
         return CreateWriteClose(
             path, capture, [&] { return IoCreateSeq(&seq, path.c_str(), kSide, kSide, 8, 1); },
             [&] { return IoWriteSeqPicture(seq, 0, NewPixels().data()); },
             [&] { return IoCloseSeq(seq); });
       }},
      AviRecording("a gray AVI",
                   [](AviFile** avi, const std::string& path) {
                     return IoCreateAVIGray(avi, path.c_str(), kSide, kSide, 25.0);
                   }),
      AviRecording("a gray AVI of a wide name",
                   [](AviFile** avi, const std::string& path) {
                     return IoCreateAVIGrayW(avi, Wide(path).c_str(), kSide, kSide, 25.0);
                   }),
      AviRecording("a colour AVI",
                   [](AviFile** avi, const std::string& path) {
                     return IoCreateAVIColor(avi, path.c_str(), kSide, kSide, 25.0);
                   }),
      {"a conversion",
       [sequence](const std::string& path, RecordCapture& capture) {
         SequenceFile* seq = nullptr;
         int32_t width = 0, height = 0, bits = 0;
         if (IoOpenSeq(&seq, sequence.c_str(), &width, &height, &bits) != IO_OK) return 1;
         capture.Clear();
         const int32_t answer = IoSeqCreateAvi(seq, path.c_str(), 0, 2);
         IoCloseSeq(seq);
         const std::string problem = CallProblem(answer, capture, path);
         if (answer == IO_OK || !problem.empty()) {
           std::fprintf(stderr, "IoSeqCreateAvi at %s: %d %s\n", path.c_str(), answer,
                        problem.c_str());
           return 1;
         }
         return 0;
       }},
  };
}

// In a child: every recording on a full disk of `kind`, to a new file and over a small file that
// is there (whose room, once the create emptied it, holds no whole picture). The number of cases
// that went otherwise.
int RecordingsOnAFullDisk(Disk kind, const std::string& image, const std::string& disk,
                          const std::string& sequence) {
  if (!MountSmallDisk(kind, image, disk)) {
    std::fprintf(stderr, "no small disk: %s\n", std::strerror(errno));
    return 1;
  }
  const std::vector<Recording> recordings = Recordings(sequence);
  for (size_t i = 0; i < recordings.size(); ++i) {
    WriteBytes(disk + "/there" + std::to_string(i), std::vector<uint8_t>(100, 0x33));
  }
  // Filled again before each recording: a create gives back the room of the file it empties.
  const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  RecordCapture capture;
  int failures = 0;
  for (size_t i = 0; i < recordings.size(); ++i) {
    const std::string fresh = disk + "/new" + std::to_string(i);
    const std::string there = disk + "/there" + std::to_string(i);
    for (const std::string& path : {fresh, there}) {
      if (!vexa_test::UseAllBlocks(filler)) {
        std::fprintf(stderr, "the disk was not filled\n");
        return 1;
      }
      capture.Clear();
      if (recordings[i].record(path, capture) != 0) {
        Fail(failures, std::string(recordings[i].name) + " at " + path, "went otherwise");
      }
    }
    if (pixfile_test::FileExists(fresh)) Fail(failures, recordings[i].name, "a new file is left");
    if (!pixfile_test::FileExists(there) || !ReadBytes(there).empty()) {
      Fail(failures, recordings[i].name, "the file that was there is not empty");
    }
  }
  return failures;
}

TEST(FullDisk, ARecordingOfWhichNothingReachesTheFileLeavesNoPiece) {
  if (geteuid() != 0) GTEST_SKIP() << "a disk in a mount namespace needs root";
  for (const Disk kind : {Disk::kTmpfs, Disk::kExt4}) {
    SCOPED_TRACE(kind == Disk::kTmpfs ? "tmpfs" : "ext4");
    TempDir dir;
    const std::string sequence = dir / "source.rsd";
    SequenceFile* seq = nullptr;
    ASSERT_EQ(IO_OK, IoCreateSeq(&seq, sequence.c_str(), kSide, kSide, 8, 1));
    for (int32_t picture = 0; picture < 2; ++picture) {
      ASSERT_EQ(IO_OK, IoWriteSeqPicture(seq, picture, NewPixels().data()));
    }
    ASSERT_EQ(IO_OK, IoCloseSeq(seq));
    ExpectChildPasses(
        [&] { return RecordingsOnAFullDisk(kind, dir / "disk.img", dir / "disk", sequence); });
  }
}

// What a file is, beside its bytes, as a plain write leaves it.
struct FileLooks {
  mode_t mode;
  uid_t owner;
  gid_t group;
  nlink_t links;
  std::string acl;
  std::string attributes;

  bool operator==(const FileLooks& other) const {
    return mode == other.mode && owner == other.owner && group == other.group &&
           links == other.links && acl == other.acl && attributes == other.attributes;
  }
};

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

FileLooks LooksOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, stat(path.c_str(), &status)) << path;
  // The tools name the file first; its name is left out, so that two files compare.
  const std::string skipName = " | tail -n +2";
  return {status.st_mode,
          status.st_uid,
          status.st_gid,
          status.st_nlink,
          pixfile_test::Run("/usr/bin/getfacl -n " + Quoted(path) + " 2>/dev/null" + skipName),
          pixfile_test::Run("/usr/bin/getfattr -d " + Quoted(path) + " 2>/dev/null" + skipName)};
}

std::string Described(const FileLooks& looks) {
  char text[160];
  std::snprintf(text, sizeof text, "mode %o, owner %u, group %u, %u names, acl [",
                static_cast<unsigned>(looks.mode), static_cast<unsigned>(looks.owner),
                static_cast<unsigned>(looks.group), static_cast<unsigned>(looks.links));
  return text + looks.acl + "], attributes [" + looks.attributes + "]";
}

// Gives `path` what a user's image may carry: `owner` as its owner and group, a set-uid and a
// set-gid bit, an ACL entry, an extended attribute, and, where `secondName` is not empty, a second
// hard link.
bool Dress(const std::string& path, uid_t owner, const std::string& secondName) {
  int status = 0;
  if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), 06664) != 0) return false;
  pixfile_test::Run("/usr/bin/setfacl -m u:4321:rw " + Quoted(path) + " && /usr/bin/setfattr " +
                        "-n user.origin -v camera7 " + Quoted(path),
                    &status);
  return status == 0 && (secondName.empty() || link(path.c_str(), secondName.c_str()) == 0);
}

// Writes `bytes` over the file as a plain write does: emptied, then written.
bool PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  const int file = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  return close(file) == 0 && written;
}

// In `folder`, for every image writer and with one name or two: a file of `owner`, dressed,
// written over by the writer ends as its dressed twin written over by a plain write of the same
// bytes. The number of cases that went otherwise.
int WritersLeaveWhatAPlainWriteLeaves(const std::string& folder, uid_t owner) {
  int failures = 0;
  const std::vector<ImageWriter>& writers = ImageWriters();
  for (size_t i = 0; i < writers.size(); ++i) {
    const std::string stem = folder + "/" + std::to_string(i);
    // The bytes the writer writes, from a new file.
    const std::string reference = stem + "-reference" + writers[i].extension;
    if (writers[i].write(reference, NewPixels().data()) != IO_OK) {
      Fail(failures, writers[i].name, "no new file");
      continue;
    }
    const std::vector<uint8_t> bytes = ReadBytes(reference);
    for (const bool twoNames : {false, true}) {
      const std::string ours = stem + (twoNames ? "-ours2" : "-ours") + writers[i].extension;
      const std::string plain = stem + (twoNames ? "-plain2" : "-plain") + writers[i].extension;
      for (const std::string& path : {ours, plain}) {
        WriteBytes(path, std::vector<uint8_t>(3000, 0x33));
        if (!Dress(path, owner, twoNames ? path + ".link" : "")) {
          Fail(failures, path, "not dressed");
          return failures;
        }
      }
      const std::string what = std::string(writers[i].name) + (twoNames ? ", two names" : "");
      if (writers[i].write(ours, NewPixels().data()) != IO_OK || !PlainWrite(plain, bytes)) {
        Fail(failures, what, "a write failed");
        continue;
      }
      if (ReadBytes(ours) != bytes) Fail(failures, what, "other bytes than a new file's");
      if (twoNames && ReadBytes(ours + ".link") != bytes) {
        Fail(failures, what, "the second name gives other bytes");
      }
      const FileLooks mine = LooksOf(ours);
      const FileLooks theirs = LooksOf(plain);
      if (!(mine == theirs)) {
        Fail(failures, what, Described(mine) + " where a plain write leaves " + Described(theirs));
      }
    }
  }
  return failures;
}

TEST(WrittenOver, EveryImageWriterLeavesTheFileAsAPlainWriteLeavesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  constexpr uid_t kOtherUser = 4322;
  TempDir dir;
  ASSERT_EQ(0, chmod((dir / "").c_str(), 0755));
  // Root writes the other user's files (and keeps their set-id bits, as the kernel lets root
  // keep them); the other user writes its own, and loses them.
  const std::string asRoot = dir / "root";
  const std::string asUser = dir / "user";
  ASSERT_EQ(0, mkdir(asRoot.c_str(), 0755));
  ASSERT_EQ(0, mkdir(asUser.c_str(), 0755));
  ASSERT_EQ(0, chown(asUser.c_str(), kOtherUser, kOtherUser));
  ExpectChildPasses([&] { return WritersLeaveWhatAPlainWriteLeaves(asRoot, kOtherUser); });
  ExpectChildPasses([&] {
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      return 1;
    }
    return WritersLeaveWhatAPlainWriteLeaves(asUser, kOtherUser);
  });
}

// Where the caller may not write: a file there (root's, mode 0644) and a symbolic link that leads
// to no file in a folder of root's, written by another user: every writer answers its code for a
// file it cannot open, with one record naming the path, and changes nothing. A link that leads to
// no file where the caller may write makes that file, as a plain write makes it.
TEST(WrittenOver, WhatTheCallerMayNotWriteAnswersTheOpensCode) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  constexpr uid_t kOtherUser = 4322;
  TempDir dir;
  ASSERT_EQ(0, chmod((dir / "").c_str(), 0755));
  const std::string usersFolder = dir / "user";
  ASSERT_EQ(0, mkdir(usersFolder.c_str(), 0755));
  ASSERT_EQ(0, chown(usersFolder.c_str(), kOtherUser, kOtherUser));
  const std::vector<uint8_t> kept(100, 0x44);
  const std::vector<ImageWriter>& writers = ImageWriters();
  for (size_t i = 0; i < writers.size(); ++i) {
    const std::string stem = std::to_string(i) + writers[i].extension;
    WriteBytes(dir / stem, kept);
    ASSERT_EQ(0,
              symlink((dir / ("missing" + stem)).c_str(), (usersFolder + "/root" + stem).c_str()));
    ASSERT_EQ(
        0, symlink((usersFolder + "/made" + stem).c_str(), (usersFolder + "/own" + stem).c_str()));
  }
  ExpectChildPasses([&] {
    if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      return 1;
    }
    RecordCapture capture;
    int failures = 0;
    for (size_t i = 0; i < writers.size(); ++i) {
      const std::string stem = std::to_string(i) + writers[i].extension;
      for (const std::string& path : {dir / stem, usersFolder + "/root" + stem}) {
        capture.Clear();
        const int32_t answer = writers[i].write(path, NewPixels().data());
        const std::string problem =
            AnswerProblem(answer, writers[i].notOpened(EACCES), capture, path);
        if (!problem.empty()) Fail(failures, writers[i].name, problem);
      }
      if (ReadBytes(dir / stem) != kept) Fail(failures, writers[i].name, "the file changed");
      if (pixfile_test::FileExists(dir / ("missing" + stem))) {
        Fail(failures, writers[i].name, "a file was made in root's folder");
      }
      const std::string own = usersFolder + "/own" + stem;
      capture.Clear();
      const std::string problem =
          AnswerProblem(writers[i].write(own, NewPixels().data()), IO_OK, capture, own);
      if (!problem.empty()) Fail(failures, writers[i].name, problem);
      struct stat status {};
      if (!pixfile_test::FileExists(usersFolder + "/made" + stem) ||
          lstat(own.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        Fail(failures, writers[i].name, "no file made through the link, or the link is gone");
      }
    }
    return failures;
  });
}

}  // namespace
