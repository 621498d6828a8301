// The camera-control library's three saves (a board configuration, a low-level link profile, a
// camera parameter file) over earlier files, through the public header: with each allocation
// failing in turn, with the file size limit just below the new text, and with a camera that
// stops answering halfway through a parameter save, every answer but 0 leaves the earlier file
// byte for byte and no name of the save's own; memory answers -1006 for the board's files (with
// the one record of a file not saved) and -1999 for a parameter file. Files with one name (which
// a save replaces, with an extended attribute that it carries over or without) and with a second
// name (which a save writes in place), on tmpfs. The board
// configuration and the link profile on the simulated CoaXPress board; parameter saves on the
// controller double, whose camera can stop answering at a chosen read, and on the simulated
// board. A new parameter file whose folder the kernel will not open answers -1003, and so does
// one whose folder takes no new file, which its record names so.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ControlFixture.h"
#include "SimBoardFixture.h"
#include "filesave/SaveSteps.h"
#include "filesave/WaitClock.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa_test/InstallTree.h"
#include "vexa_test/ScratchSystem.h"
#include "vexa_test/Subprocess.h"
#include "vexa_test/SystemCallFilter.h"

namespace {

using capi_test::ControlledCamera;
using capi_test::ScannedSimBoard;

constexpr const char* kEarlier = "an earlier file\r\n";
constexpr int32_t kDumpFailed = -1999;
constexpr int32_t kNotWritten = -1006;
// What the controller answers for a command the camera does not acknowledge (CoaXPress).
constexpr int kAcknowledgmentTimeout = -256;
// The camera's refusal of a read (a read from a write-only address).
constexpr int kCameraRefusal = -68;

// One of the saves, at a path, and what it answers where memory runs out.
struct SaveCase {
  const char* what;
  std::function<int32_t(const char* path)> save;
  int32_t memoryRanOut;
};

// What an earlier file is besides its text.
enum class Kind {
  kOneName,     // a save replaces it
  kSecondName,  // a save writes it in place
  kAttribute,   // one name and an extended attribute, which a save carries over to its new file
};
constexpr Kind kKinds[] = {Kind::kOneName, Kind::kSecondName, Kind::kAttribute};

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kOneName:
      return "one name";
    case Kind::kSecondName:
      return "second name";
    case Kind::kAttribute:
      return "attribute";
  }
  return "";
}

// An earlier file x.txt in a folder of its own.
class EarlierFile {
 public:
  EarlierFile(const std::string& base, Kind kind) : folder_(base + "/" + NameOf(kind)) {
    vexa_test::MakeDirectories(folder_);
    put();
    if (kind == Kind::kSecondName) {
      EXPECT_EQ(0, link(path().c_str(), (folder_ + "/second.txt").c_str()));
    }
    if (kind == Kind::kAttribute) {
      EXPECT_EQ(0, setxattr(path().c_str(), "user.note", "kept", 4, 0));
    }
    names_ = vexa_test::FolderEntries(folder_);
  }

  std::string path() const { return folder_ + "/x.txt"; }

  // Puts the earlier text back after a save that answered 0.
  void put() const { vexa_test::WriteTextFile(path(), kEarlier); }

  // The file holds the earlier text byte for byte, under the names it had.
  void expectKept() const {
    EXPECT_EQ(kEarlier, vexa_test::ReadTextFile(path()));
    EXPECT_EQ(names_, vexa_test::FolderEntries(folder_));
  }

 private:
  std::string folder_;
  std::vector<std::string> names_;
};

// The text a save writes, as a save of a new path in `folder` (made) leaves it.
std::string SavedText(const SaveCase& c, const std::string& folder) {
  vexa_test::MakeDirectories(folder);
  const std::string path = folder + "/measure.txt";
  EXPECT_EQ(0, c.save(path.c_str())) << c.what;
  const std::string text = vexa_test::ReadTextFile(path);
  unlink(path.c_str());
  return text;
}

// The one error record a save that wrote no file leaves, naming the file and ending in why.
void ExpectOneNotSavedRecord(const capi_test::LibraryRecords& records, const std::string& path,
                             const std::string& why) {
  const std::vector<std::string> errors = records.Messages(5);
  ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
  EXPECT_NE(std::string::npos, errors[0].find(" not saved: file '" + path + "': ")) << errors[0];
  EXPECT_EQ(why, errors[0].substr(errors[0].size() - std::min(why.size(), errors[0].size())))
      << errors[0];
}

// Runs `c` over an earlier file with one name and with a second name, with each allocation of
// the calling thread failing in turn, until the save makes no more allocations. A save of the
// board's files that answers -1006 for it leaves the one record of a file not saved.
void FailEachAllocation(const SaveCase& c, const std::string& base) {
  const std::string text = SavedText(c, base);
  capi_test::LibraryRecords records;
  for (const Kind kind : kKinds) {
    const EarlierFile earlier(base, kind);
    const std::string path = earlier.path();
    for (long index = 0;; ++index) {
      SCOPED_TRACE(std::string(c.what) + ", " + NameOf(kind) + ", allocation " +
                   std::to_string(index) + " failing");
      records.Clear();
      alloc_test::FailAllocation(index);
      const int32_t result = c.save(path.c_str());
      const bool reached = alloc_test::StopFailing();
      if (!reached) {
        EXPECT_EQ(0, result);
        break;
      }
      if (result == 0) {
        // The allocation was one the save can do without (a record): the text is whole.
        EXPECT_EQ(text, vexa_test::ReadTextFile(path));
        earlier.put();
        continue;
      }
      EXPECT_EQ(c.memoryRanOut, result);
      earlier.expectKept();
      if (result == kNotWritten) {
        ExpectOneNotSavedRecord(records, path, "memory ran out before it was written");
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Writes beyond `bytes` fail (EFBIG) for the life of the object, as the file size limit makes
// them.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(0, getrlimit(RLIMIT_FSIZE, &before_));
    const rlimit limit{bytes, before_.rlim_max};
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, SIG_DFL);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
};

// Runs `c` over an earlier file with one name and with a second name while the file size limit
// is one byte below its text: -1006, the earlier file kept, and one error record of why.
void SaveBeyondTheSizeLimit(const SaveCase& c, const std::string& base) {
  const std::size_t size = SavedText(c, base).size();
  ASSERT_LT(std::string(kEarlier).size() + 1, size) << c.what;
  capi_test::LibraryRecords records;
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(std::string(c.what) + ", " + NameOf(kind));
    const EarlierFile earlier(base, kind);
    records.Clear();
    int32_t result = 0;
    {
      const FileSizeLimit limit(size - 1);
      result = c.save(earlier.path().c_str());
    }
    EXPECT_EQ(kNotWritten, result);
    earlier.expectKept();
    ExpectOneNotSavedRecord(records, earlier.path(), "it cannot be written (File too large)");
  }
}

std::vector<SaveCase> SimBoardSaves(ScannedSimBoard& sim) {
  return {
      {"board configuration",
       [&](const char* path) { return Vgc_SaveBoardConfiguration(sim.board, path); }, kNotWritten},
      {"low-level link profile",
       [&](const char* path) { return Vgc_StoreLowLevelLinkProfile(sim.board, path); },
       kNotWritten},
  };
}

SaveCase ParameterSave(VgcCameraHandle* camera) {
  return {"camera parameters",
          [camera](const char* path) { return Vgc_SaveCameraParameters(camera, path); },
          kDumpFailed};
}

TEST(FileSaveFailures, EachFailedAllocationLeavesTheEarlierFile) {
  const vexa_test::TmpfsFolder folder("genicam-save-allocations");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  for (const SaveCase& c : SimBoardSaves(sim)) FailEachAllocation(c, folder.path() + "/" + c.what);
  ControlledCamera world;
  FailEachAllocation(ParameterSave(world.camera), folder.path() + "/parameters");
}

TEST(FileSaveFailures, AFileSizeLimitBelowTheNewTextLeavesTheEarlierFile) {
  const vexa_test::TmpfsFolder folder("genicam-save-size-limit");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  std::vector<SaveCase> cases = SimBoardSaves(sim);
  cases.push_back(ParameterSave(sim.camera));
  for (const SaveCase& c : cases) SaveBeyondTheSizeLimit(c, folder.path() + "/" + c.what);
}

// A path that names no file a save can write (a folder, a FIFO, a folder that is missing): each
// save answers a code, writes nothing, and leaves one error record naming the path and why.
TEST(FileSaveFailures, ASaveThatWritesNoFileRecordsTheFileAndWhy) {
  const vexa_test::TmpfsFolder folder("genicam-save-no-file");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ASSERT_EQ(0, Vgc_connectCamera(sim.camera));
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const struct {
    std::string path;
    std::string why;
  } targets[] = {
      {folder.path(), "it is a folder"},
      {fifo, "it is no regular file (a FIFO, a device or a socket)"},
      {folder.path() + "/missing/x.txt", "it cannot be written (No such file or directory)"}};
  std::vector<SaveCase> cases = SimBoardSaves(sim);
  cases.push_back(ParameterSave(sim.camera));
  capi_test::LibraryRecords records;
  for (const SaveCase& c : cases) {
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(c.what) + " to " + target.path);
      records.Clear();
      EXPECT_LT(c.save(target.path.c_str()), 0);
      ExpectOneNotSavedRecord(records, target.path, target.why);
    }
  }
}

// A new parameter file whose folder the kernel will not open (every open refused with EACCES, as
// a security module may refuse it; in a child process) answers -1003, as a folder that is
// missing does, and makes no file.
TEST(FileSaveFailures, AFolderTheKernelWillNotOpenAnswersMinus1003) {
  vexa_test::TemporaryFolder folder;
  ControlledCamera world;
  const std::string path = folder / "parameters";
  enum Answer { kNotOpened, kNotWritten, kOther, kNotFiltered };
  vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) -> int {
    if (!vexa_test::FailSystemCall(__NR_openat, EACCES)) return kNotFiltered;
    const int32_t result = Vgc_SaveCameraParameters(world.camera, path.c_str());
    return result == -1003 ? kNotOpened : result == -1006 ? kNotWritten : kOther;
  });
  EXPECT_EQ(kNotOpened, child.Wait());
  EXPECT_FALSE(vexa_test::PathExists(path));
}

// A new file in a folder that is there but takes no new file: the kernel answers "No such file
// or directory" for the file's name in it, as it does in /proc (there for root; here a filter
// answers so once the save has opened the folder, in a child process), whether the save makes an
// unnamed file first or the file under its name (where it finds no unnamed files through /proc,
// stat refused too, and cannot ask the folder's attribute flags, ioctl refused too). The save
// answers -1003 as for any file it cannot make, and its record says that the folder takes no new
// file, not the system's text alone, which tells of a missing folder. A folder that refuses the
// new file for another reason (a folder the user may not write to) is recorded with that reason.
TEST(FileSaveFailures, AFolderThatTakesNoNewFileIsNamedSo) {
  vexa_test::TemporaryFolder folder;
  ControlledCamera world;
  const std::string path = folder / "parameters";
  enum Answer { kNamedSo, kOtherRecord, kOtherCode, kNotFiltered };
  const struct {
    bool underItsName;
    int error;
    std::string why;
  } cases[] = {
      {false, ENOENT, "its folder takes no new file (No such file or directory)"},
      {true, ENOENT, "its folder takes no new file (No such file or directory)"},
      {false, EACCES, "it cannot be written (Permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why + (c.underItsName ? ", made under its name" : ", made unnamed first"));
    vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) -> int {
      capi_test::LibraryRecords records;
      bool filtered = false;
      filesave::SetSaveStepHook([&](filesave::SaveStep step) {
        if (step != filesave::SaveStep::kTargetOpened) return;
        filtered = vexa_test::FailSystemCall(__NR_openat, c.error) &&
                   (!c.underItsName || (vexa_test::FailSystemCall(__NR_newfstatat, ENOENT) &&
                                        vexa_test::FailSystemCall(__NR_ioctl, EACCES)));
      });
      const int32_t result = Vgc_SaveCameraParameters(world.camera, path.c_str());
      if (!filtered) return kNotFiltered;
      if (result != -1003) return kOtherCode;
      const std::vector<std::string> errors = records.Messages(5);
      return errors.size() == 1 && errors[0].size() >= c.why.size() &&
                     errors[0].compare(errors[0].size() - c.why.size(), c.why.size(), c.why) == 0
                 ? kNamedSo
                 : kOtherRecord;
    });
    EXPECT_EQ(kNamedSo, child.Wait());
    EXPECT_FALSE(vexa_test::PathExists(path));
  }
}

// The camera stops answering after each number of reads in turn: the save answers -1999 and
// writes nothing. A camera that fails one read and answers the others is saved, the failed
// feature as a comment line, and so is one that refuses every read after that number (a refusal is
// an answer). Also where the description lists first a constant feature, which the node map reads
// without the camera (so it tells nothing of whether the camera still answers).
TEST(FileSaveFailures, AParameterSaveWhoseCameraStopsAnsweringLeavesTheEarlierFile) {
  const vexa_test::TmpfsFolder folder("genicam-save-silent-camera");
  ASSERT_FALSE(folder.path().empty());
  const struct {
    const char* what;
    std::string description;
  } descriptions[] = {
      {"registers only", capi_test::ControlDescription()},
      {"a constant first", capi_test::ControlDescriptionWithAConstantFirst()},
  };
  capi_test::LibraryRecords records;
  for (const auto& described : descriptions) {
    ControlledCamera world(described.description);
    const SaveCase save = ParameterSave(world.camera);
    world.Invalidate();
    world.fixture.controller->ClearCalls();
    ASSERT_EQ(0, save.save((folder.path() + "/all.txt").c_str()));
    const std::size_t reads = world.fixture.controller->CallsOf("ReadMemoryRaw").size();
    ASSERT_LT(2u, reads);
    for (const Kind kind : {Kind::kOneName, Kind::kSecondName}) {
      const EarlierFile earlier(folder.path() + "/" + described.what, kind);
      for (uint32_t answered = 0; answered < reads; ++answered) {
        SCOPED_TRACE(std::string(described.what) + ", " + std::to_string(answered) +
                     " reads answered, " + NameOf(kind));
        world.Invalidate();
        world.fixture.controller->FailOperation("ReadMemoryRaw", kAcknowledgmentTimeout, 0,
                                                answered);
        records.Clear();
        EXPECT_EQ(kDumpFailed, save.save(earlier.path().c_str()));
        world.fixture.controller->FailOperation("ReadMemoryRaw", 0);
        earlier.expectKept();
        const std::vector<std::string> errors = records.Messages(5);
        EXPECT_EQ(1, std::count(errors.begin(), errors.end(),
                                "Camera parameter file not saved: file '" + earlier.path() +
                                    "': the camera stopped answering while its features were "
                                    "read"));

        world.Invalidate();
        world.fixture.controller->FailOperation("ReadMemoryRaw", kAcknowledgmentTimeout, 1,
                                                answered);
        EXPECT_EQ(0, save.save(earlier.path().c_str()));
        world.fixture.controller->FailOperation("ReadMemoryRaw", 0);
        EXPECT_NE(std::string::npos,
                  vexa_test::ReadTextFile(earlier.path()).find(": genicam exception - "));
        earlier.put();

        world.Invalidate();
        world.fixture.controller->AnswerFailedTransfers(true);
        world.fixture.controller->FailOperation("ReadMemoryRaw", kCameraRefusal, 0, answered);
        EXPECT_EQ(0, save.save(earlier.path().c_str()));
        world.fixture.controller->FailOperation("ReadMemoryRaw", 0);
        world.fixture.controller->AnswerFailedTransfers(false);
        EXPECT_NE(std::string::npos,
                  vexa_test::ReadTextFile(earlier.path()).find(": genicam exception - "));
        earlier.put();
      }
    }
  }
}

// A save whose folder flush fails after a rename on a file system that exchanges no names (made
// so by a filter that refuses the exchange, EINVAL) cannot give the old file back: it answers 0
// with the new text and writes a failure record naming the file. With each allocation failing in
// turn, in a child process each (a filter cannot be undone): memory that runs out while the record
// is made loses the record, never the answer; one that runs out before the rename leaves the
// earlier file.
TEST(FileSaveFailures, ASaveThatFellShortAnswersZeroWhateverAllocationFails) {
  const vexa_test::TmpfsFolder folder("genicam-save-shortfall");
  ASSERT_FALSE(folder.path().empty());
  ControlledCamera world;
  const SaveCase c = ParameterSave(world.camera);
  const std::string text = SavedText(c, folder.path());
  enum Answer { kZero, kMemory, kOther, kNotFiltered, kEnd = 10 };
  for (long index = 0;; ++index) {
    SCOPED_TRACE("allocation " + std::to_string(index) + " failing");
    const EarlierFile earlier(folder.path(), Kind::kOneName);
    const std::string path = earlier.path();
    vexa_test::ForkedChild child([&](vexa_test::ForkedChild::Channel&) -> int {
      if (!vexa_test::FailSystemCall(__NR_renameat2, EINVAL)) return kNotFiltered;
      filesave::SetSaveStepHook([](filesave::SaveStep step) {
        if (step == filesave::SaveStep::kNewFileInPlace) {
          vexa_test::FailSystemCall(__NR_fsync, EIO);
        }
      });
      alloc_test::FailAllocation(index);
      const int32_t result = c.save(path.c_str());
      const int end = alloc_test::StopFailing() ? 0 : kEnd;
      return end + (result == 0 ? kZero : result == c.memoryRanOut ? kMemory : kOther);
    });
    const int answer = child.Wait();
    if (answer == kEnd + kZero) {
      EXPECT_EQ(text, vexa_test::ReadTextFile(path));
      break;
    }
    ASSERT_TRUE(answer == kZero || answer == kMemory) << answer;
    if (answer == kZero) {
      EXPECT_EQ(text, vexa_test::ReadTextFile(path));
    } else {
      earlier.expectKept();
    }
  }
}

// Another process that holds a write lock of the whole file (as a save writing it in place
// does), until the object ends.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(0, pipe(ready));
    EXPECT_EQ(0, pipe(release_));
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (file < 0 || fcntl(file, F_OFD_SETLK, &lock) != 0) _exit(1);
      char byte = 'w';
      if (::write(ready[1], &byte, 1) != 1) _exit(2);
      while (::read(release_[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char byte = 0;
    EXPECT_EQ(1, ::read(ready[0], &byte, 1)) << "the write lock was not taken";
    ::close(ready[0]);
  }
  ~WriteLockHolder() {
    ::close(release_[1]);
    int status = 0;
    EXPECT_EQ(pid_, waitpid(pid_, &status, 0));
  }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

// Another process holds a write lock of the whole file (a save writing it in place) all through
// a load's wait: the three loads read nothing and answer their file codes, in moments on a clock
// of the test's on which each pause takes a second. Once the lock is let go, each load reads the
// file and answers 0.
TEST(FileLoads, ALoadReadsNothingWhileAWriterHoldsTheFile) {
  const vexa_test::TmpfsFolder folder("genicam-load-writer");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ControlledCamera world;
  const std::string configuration = folder.path() + "/board.xml";
  const std::string profile = folder.path() + "/links.txt";
  const std::string parameters = folder.path() + "/parameters.txt";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, configuration.c_str()));
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(sim.board, profile.c_str()));
  ASSERT_EQ(0, Vgc_SaveCameraParameters(world.camera, parameters.c_str()));
  const struct {
    const std::string& path;
    std::function<int32_t()> load;
    int32_t whileWritten;
  } loads[] = {
      {configuration, [&] { return Vgc_LoadBoardConfiguration(sim.board, configuration.c_str()); },
       -1014},
      {profile, [&] { return Vgc_RestoreLowLevelLinkProfile(sim.board, profile.c_str()); }, -1006},
      {parameters, [&] { return Vgc_LoadCameraParameters(world.camera, parameters.c_str(), 1); },
       -1006},
  };
  for (const auto& each : loads) {
    SCOPED_TRACE(each.path);
    {
      const WriteLockHolder writer(each.path);
      std::atomic<std::uint64_t> now{0};
      filesave::SetWaitClock(
          {[&now] { return now.load(); }, [&now](std::uint32_t) { now += 1000; }});
      EXPECT_EQ(each.whileWritten, each.load());
      filesave::SetWaitClock({});
    }
    EXPECT_EQ(0, each.load());
  }
}

// While a board file's load or save waits for another process's write lock of the file, the board
// answers other calls: a property read (which holds the board shared) and the load of another
// board configuration (which holds it alone): the file is read, and written, without the board's
// lock. The waits run on a clock of the test's that stands still until the other calls have
// answered (or 20 s have passed: they then wait for the board), then passes the minute, so that
// each load or save ends with its file code.
TEST(FileLoads, ABoardFileThatWaitsForAWriterHoldsNoOtherCallOnTheBoard) {
  const vexa_test::TmpfsFolder folder("genicam-load-board-free");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  const std::string configuration = folder.path() + "/board.xml";
  const std::string other = folder.path() + "/other.xml";
  const std::string profile = folder.path() + "/links.txt";
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, configuration.c_str()));
  ASSERT_EQ(0, Vgc_SaveBoardConfiguration(sim.board, other.c_str()));
  ASSERT_EQ(0, Vgc_StoreLowLevelLinkProfile(sim.board, profile.c_str()));
  const struct {
    const char* what;
    const std::string& path;
    std::function<int32_t()> call;
    int32_t whileWritten;
  } calls[] = {
      {"board configuration load", configuration,
       [&] { return Vgc_LoadBoardConfiguration(sim.board, configuration.c_str()); }, -1014},
      {"board configuration save", configuration,
       [&] { return Vgc_SaveBoardConfiguration(sim.board, configuration.c_str()); }, -1006},
      {"low-level link profile restore", profile,
       [&] { return Vgc_RestoreLowLevelLinkProfile(sim.board, profile.c_str()); }, -1006},
      {"low-level link profile store", profile,
       [&] { return Vgc_StoreLowLevelLinkProfile(sim.board, profile.c_str()); }, -1006},
  };
  for (const auto& each : calls) {
    SCOPED_TRACE(each.what);
    const WriteLockHolder writer(each.path);
    std::atomic<bool> waiting{false};
    std::atomic<bool> over{false};
    filesave::SetWaitClock({[&over]() -> std::uint64_t { return over ? 3600 * 1000 : 0; },
                            [&waiting](std::uint32_t) {
                              waiting = true;
                              usleep(1000);
                            }});
    int32_t answered = 0;
    std::thread waiter([&] { answered = each.call(); });
    for (int pause = 0; pause < 20000 && !waiting; ++pause) usleep(1000);
    EXPECT_TRUE(waiting) << "the call does not wait for the writer";
    std::atomic<bool> done{false};
    std::thread meanwhile([&] {
      uint32_t cameras = 0;
      EXPECT_EQ(0, Vgc_getBoardPropertyWithType(sim.board, "NrOfCameras", &cameras,
                                                VGC_PROPERTY_TYPE_UINT32, nullptr));
      EXPECT_EQ(0, Vgc_LoadBoardConfiguration(sim.board, other.c_str()));
      done = true;
    });
    for (int pause = 0; pause < 20000 && !done; ++pause) usleep(1000);
    EXPECT_TRUE(done) << "the other calls waited for the board";
    over = true;
    meanwhile.join();
    waiter.join();
    filesave::SetWaitClock({});
    EXPECT_EQ(each.whileWritten, answered);
  }
}

// A FIFO where a file is expected holds no load: each answers its file code at once, with nothing
// read, where an open that waited for a writer would never return.
TEST(FileLoads, AFifoHoldsNoLoad) {
  const vexa_test::TmpfsFolder folder("genicam-load-fifo");
  ASSERT_FALSE(folder.path().empty());
  ScannedSimBoard sim;
  ASSERT_TRUE(sim.scanned);
  ControlledCamera world;
  const std::string fifo = folder.path() + "/fifo.txt";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(-1014, Vgc_LoadBoardConfiguration(sim.board, fifo.c_str()));
  EXPECT_EQ(-1006, Vgc_RestoreLowLevelLinkProfile(sim.board, fifo.c_str()));
  EXPECT_EQ(-1003, Vgc_LoadCameraParameters(world.camera, fifo.c_str(), 0));
}

}  // namespace
