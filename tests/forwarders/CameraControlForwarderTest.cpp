// The camera-control forwarder over a fake camera-control library in temporary installation
// trees. Each test loads its own copy of the forwarder, so each starts unbound with a use count
// of 0.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "FakeCameraControlState.h"
#include "ForwardedDeclarations.h"
#include "genicam_test/FailingAllocation.h"
#include "vexa_test/InstallTree.h"

namespace {

// Status codes the forwarder answers on its own: -1991 when a required pointer is null, -40020
// when no camera-control library is bound, and -40019 when the bound library lacks the called
// entry.
constexpr int32_t kInvalidArgument = -1991;
constexpr int32_t kLibraryNotLoaded = -40020;
constexpr int32_t kEntryMissing = -40019;

// A forwarder copied into a fresh installation tree, with or without a camera-control library.
class ForwarderInTree {
 public:
  // The camera-control library is copied in before dlopen, so a forwarder built with nullptr finds
  // nothing on its first search. RTLD_NOW resolves everything at load, and a failed load leaves
  // forwarder_ null, which Loaded reports.
  explicit ForwarderInTree(const char* cameraControlLibrary) {
    tree_.StageFromBuild("lib/libvexa_genicam.so");
    if (cameraControlLibrary != nullptr) InstallCameraControl(cameraControlLibrary);
    forwarder_ = dlopen((tree_.Lib() + "/libvexa_genicam.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }

  // Copies a test library into the tree as its camera-control library.
  void InstallCameraControl(const char* testLibrary) {
    // This may run after the forwarder is loaded; the forwarder's next use-counted call searches
    // again and finds the copy.
    tree_.CopyInto(vexa_test::TestLibraryDir() + "/" + testLibrary, "lib/libgenicam.so");
  }

  void* Symbol(const char* name) const { return dlsym(forwarder_, name); }
  bool Loaded() const { return forwarder_ != nullptr; }

  // The fake camera-control library's records, once the forwarder has loaded it.
  FakeGenicamState& Fake() const {
    // RTLD_NOLOAD only returns a handle for a library that is already loaded, so Fake never loads
    // it itself. A null here means the forwarder has not loaded it.
    void* fake = dlopen((tree_.Lib() + "/libgenicam.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, fake) << "the camera-control library is not loaded";
    // The state is read from the copy the forwarder loaded, so its counters are the ones the
    // forwarder's calls changed.
    auto state = reinterpret_cast<FakeGenicamState* (*)()>(dlsym(fake, "FakeGenicam_State"));
    return *state();
  }

 private:
  vexa_test::InstallTree tree_;
  // Stays null when dlopen failed.
  void* forwarder_ = nullptr;
};

// The forwarder's export of that name, typed as the interface declares it.
#define FORWARDED(forwarder, name) reinterpret_cast<decltype(&name)>((forwarder).Symbol(#name))

// These are two builds of the same fake library. The second lacks GenICamDeinit, and the last
// test's expectations depend on that.
constexpr const char* kFake = "libvexa_test_fake_genicam.so";
constexpr const char* kFakeWithoutDeinit = "libvexa_test_fake_genicam_nodeinit.so";

// These handle values are only passed through and recorded by the fake library. Address 1 is the
// one the fake's Vgc_initBoardEx refuses with -1011.
Fg_Struct* const kGrabber = reinterpret_cast<Fg_Struct*>(0x1000);
Fg_Struct* const kRefusedGrabber = reinterpret_cast<Fg_Struct*>(1);
VgcBoardHandle* const kBoard = reinterpret_cast<VgcBoardHandle*>(0x2000);
VgcCameraHandle* const kCamera = reinterpret_cast<VgcCameraHandle*>(0x3000);

// No library is installed at construction; one is installed partway through to show that a failed
// search is not remembered.
TEST(CameraControlForwarder, AnswersWithoutTheLibraryAndBindsOnceItIsInstalled) {
  ForwarderInTree forwarder(nullptr);
  ASSERT_TRUE(forwarder.Loaded());
  int64_t value = 0;
  VgcBoardHandle* board = nullptr;
  VgcCameraHandle* camera = nullptr;

  // Null arguments are refused before anything is looked for.
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_getIntegerValue)(nullptr, "Width", &value));
  // Each call below has one required pointer (handle, output or profile) set to null. The answer
  // is -1991, not -40020, so this check comes before the binding check.
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_getCamera)(kBoard, 0, nullptr));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_getCameraByIndex)(nullptr, 0, &camera));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_LinkConnect)(kBoard, nullptr));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_CxpConnect)(nullptr, kCamera));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_LinkDisconnect)(nullptr));
  EXPECT_EQ(kInvalidArgument, FORWARDED(forwarder, Vgc_UnloadConnectionProfile)(nullptr));
  EXPECT_EQ(kInvalidArgument,
            FORWARDED(forwarder, Vgc_LoadConnectionProfile)(kGrabber, "x.xml", nullptr));
  // Vgc_freeBoard returns nothing, so a null board only has to return.
  FORWARDED(forwarder, Vgc_freeBoard)(nullptr);

  // Nothing bound: the library's answers of its own.
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_getIntegerValue)(kCamera, "Width", &value));
  // These arguments are all non-null, so the unbound answer shows instead of the null check.
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_LinkConnect)(kBoard, kCamera));
  // Its null pointer arguments are not refused; it answers -40020, not -1991.
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_callInternalFunction)(1, 0, 0));
  // The texts come from the forwarder's own copy of the table then.
  EXPECT_STREQ("Underlaying library not loaded",
               FORWARDED(forwarder, Vgc_getErrorDescription)(kLibraryNotLoaded));
  // A code absent from the forwarder's table gets the generic text.
  EXPECT_STREQ("Unknown Error.", FORWARDED(forwarder, Vgc_getErrorDescription)(1));
  // Calls whose result is a flag or a pointer answer 0 or null when unbound, instead of a status.
  EXPECT_EQ(0, FORWARDED(forwarder, Vgc_isCameraAvailable)(kBoard, 0));
  EXPECT_EQ(0, FORWARDED(forwarder, Vgc_isCameraAvailableAtIndex)(kBoard, 0));
  EXPECT_EQ(nullptr, FORWARDED(forwarder, Vgc_getCameraInfo)(kCamera));
  // There is no count to give back, so this must neither bind nor unbind anything.
  FORWARDED(forwarder, Vgc_freeBoard)(kBoard);

  // The failed search is repeated by the next use-counted call.
  forwarder.InstallCameraControl(kFake);
  // The search finds the library that was just installed. GenICamInit runs once, as the count
  // rises from 0 to 1.
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  EXPECT_NE(nullptr, board);
  EXPECT_EQ(1, forwarder.Fake().initCalls);
  // Any board value is forwarded while bound; the fake answers 1 regardless.
  EXPECT_EQ(1, FORWARDED(forwarder, Vgc_isCameraAvailable)(kBoard, 0));
  FORWARDED(forwarder, Vgc_freeBoard)(board);
  // The board's count was the only one, so freeing it runs GenICamDeinit.
  EXPECT_EQ(1, forwarder.Fake().deinitCalls);
}

// The initBoard call binds first, so the calls below reach a bound library that lacks their
// entries.
TEST(CameraControlForwarder, MissingEntriesAnswer40019AndLinkCallsFallBackToTheirTwins) {
  ForwarderInTree forwarder(kFake);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  int64_t value = 0;
  // The fake defines none of these three entries, so each answers -40019.
  EXPECT_EQ(kEntryMissing, FORWARDED(forwarder, Vgc_getIntegerValue)(kCamera, "Width", &value));
  EXPECT_EQ(kEntryMissing, FORWARDED(forwarder, Vgc_callInternalFunction)(1, 0, 0));
  // Vgc_CxpDisconnect does not fall back to Vgc_LinkDisconnect, which the fake does define.
  EXPECT_EQ(kEntryMissing, FORWARDED(forwarder, Vgc_CxpDisconnect)(kCamera));
  // Pointer and flag results fall back to null and 0 instead of -40019.
  EXPECT_EQ(nullptr, FORWARDED(forwarder, Vgc_getCameraInfo)(kCamera));
  EXPECT_EQ(0, FORWARDED(forwarder, Vgc_isCameraAvailableAtIndex)(kBoard, 0));
  EXPECT_EQ(13, FORWARDED(forwarder, Vgc_CxpConnect)(kBoard, kCamera));
  // The fake lacks Vgc_LinkConnect, so it falls back to Vgc_CxpConnect and returns its 13.
  EXPECT_EQ(13, FORWARDED(forwarder, Vgc_LinkConnect)(kBoard, kCamera));
  EXPECT_EQ(17, FORWARDED(forwarder, Vgc_LinkDisconnect)(kCamera));
  FORWARDED(forwarder, Vgc_freeBoard)(board);
}

// Every argument is checked against what the fake recorded, including signed, high-bit and pointer
// values.
TEST(CameraControlForwarder, ArgumentsReachTheLibraryWhole) {
  ForwarderInTree forwarder(kFake);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoardEx)(kGrabber, 1, &board, 0xA5, -7));
  const FakeGenicamState& fake = forwarder.Fake();
  // The fake's Vgc_initBoardEx copies each argument into a word of words.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kGrabber), fake.words[0]);
  EXPECT_EQ(1u, fake.words[1]);
  EXPECT_EQ(0xA5u, fake.words[2]);
  // The fake stores -7 through uint32_t, giving 0xFFFFFFF9. The expected value is built the same
  // way, so equality shows -7 arrived as a 32-bit signed value.
  EXPECT_EQ(static_cast<uint32_t>(-7), fake.words[3]);

  // 35 is the fake's fixed answer, and number is its copy of the double argument.
  EXPECT_EQ(35, FORWARDED(forwarder, Vgc_setFloatValue)(kCamera, "Gain", 2.75));
  EXPECT_EQ(2.75, fake.number);

  char buffer[4];
  uint32_t length = sizeof buffer;
  // Six arguments, including an address with the top bit set, and pointers to a local buffer and
  // length that must arrive as the same addresses.
  EXPECT_EQ(94, FORWARDED(forwarder, Vgc_DirectRegisterReadMemWithTimeOut)(board, 3, 0xFFFFFFF0u,
                                                                           buffer, &length, 1234));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(board), fake.words[0]);
  EXPECT_EQ(3u, fake.words[1]);
  EXPECT_EQ(0xFFFFFFF0u, fake.words[2]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer), fake.words[3]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&length), fake.words[4]);
  EXPECT_EQ(1234u, fake.words[5]);
  // Once bound, error texts come from the library, even for a code the forwarder also answers
  // itself.
  EXPECT_STREQ("fake text", FORWARDED(forwarder, Vgc_getErrorDescription)(-1991));
  FORWARDED(forwarder, Vgc_freeBoard)(board);
}

TEST(CameraControlForwarder, EachHandleHoldsOneCountAndTheLastReleaseUnbinds) {
  ForwarderInTree forwarder(kFake);
  VgcBoardHandle* first = nullptr;
  VgcBoardHandle* second = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &first));
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &second));
  FakeGenicamState& fake = forwarder.Fake();
  // Two boards but one bind: GenICamInit runs only when the count rises from 0.
  EXPECT_EQ(1, fake.initCalls);

  FORWARDED(forwarder, Vgc_freeBoard)(first);
  // The second board still holds a count, so there is no deinit yet.
  EXPECT_EQ(0, fake.deinitCalls);
  EXPECT_EQ(13, FORWARDED(forwarder, Vgc_CxpConnect)(kBoard, kCamera));  // still bound
  FORWARDED(forwarder, Vgc_freeBoard)(second);
  EXPECT_EQ(1, fake.deinitCalls);
  // Both frees reached the library's Vgc_freeBoard before their counts were given back.
  EXPECT_EQ(2, fake.freeCalls);

  // Unbound again: handles of before are not forwarded, and a stray free changes nothing.
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_CxpConnect)(kBoard, kCamera));
  FORWARDED(forwarder, Vgc_freeBoard)(second);
  // freeCalls stays at 2, so the repeated free was not forwarded.
  EXPECT_EQ(2, fake.freeCalls);

  // The next use-counted call binds and initialises the library again.
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &first));
  // The counters continue across the rebind: two binds give 2 inits and then 2 deinits.
  EXPECT_EQ(2, fake.initCalls);
  FORWARDED(forwarder, Vgc_freeBoard)(first);
  EXPECT_EQ(2, fake.deinitCalls);
}

TEST(CameraControlForwarder, CallsThatHandOutNothingGiveTheirCountBack) {
  ForwarderInTree forwarder(kFake);
  // A refused board leaves the caller's stale value in place; it holds no count.
  auto* stale = reinterpret_cast<VgcBoardHandle*>(0x5000);
  // The fake returns -1011 for address 1 before writing *board, so stale keeps 0x5000. The
  // forwarder must not take it as a handle that holds a count.
  EXPECT_EQ(-1011, FORWARDED(forwarder, Vgc_initBoardEx)(kRefusedGrabber, 0, &stale, 1, 0));
  FakeGenicamState& fake = forwarder.Fake();
  // The refused call still bound the library for its duration: one init, then one deinit as its
  // count came back.
  EXPECT_EQ(1, fake.initCalls);
  EXPECT_EQ(1, fake.deinitCalls);

  // Error texts and internal functions bind, call and release.
  EXPECT_STREQ("fake text", FORWARDED(forwarder, Vgc_getErrorDescription)(0));
  // Each of these two calls binds and unbinds on its own, adding one init and one deinit apiece: 1
  // + 2 = 3.
  EXPECT_EQ(kEntryMissing, FORWARDED(forwarder, Vgc_callInternalFunction)(3, 0, 0));
  EXPECT_EQ(3, fake.initCalls);
  EXPECT_EQ(3, fake.deinitCalls);

  // A connection profile holds a count until it is unloaded, also when unloading fails.
  VgcConnectionProfile* profile = nullptr;
  // A loaded profile keeps the library bound, so deinitCalls does not move.
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_LoadConnectionProfile)(kGrabber, "p.xml", &profile));
  EXPECT_EQ(3, fake.deinitCalls);
  // The fake's unload always answers -1999, yet the count is returned and the library is unbound.
  EXPECT_EQ(-1999, FORWARDED(forwarder, Vgc_UnloadConnectionProfile)(profile));
  EXPECT_EQ(4, fake.deinitCalls);
  // The profile's count is already gone, so a second unload meets an unbound library.
  EXPECT_EQ(kLibraryNotLoaded, FORWARDED(forwarder, Vgc_UnloadConnectionProfile)(profile));
}

TEST(CameraControlForwarder, LibraryWithoutDeinitIsUsedWithoutInitOrDeinit) {
  ForwarderInTree forwarder(kFakeWithoutDeinit);
  VgcBoardHandle* board = nullptr;
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  // Without GenICamDeinit, GenICamInit is not called either, even though the fake defines it.
  EXPECT_EQ(0, forwarder.Fake().initCalls);
  // Other entries are still forwarded; LinkConnect falls back to CxpConnect's 13.
  EXPECT_EQ(13, FORWARDED(forwarder, Vgc_LinkConnect)(kBoard, kCamera));
  FORWARDED(forwarder, Vgc_freeBoard)(board);
  EXPECT_EQ(0, forwarder.Fake().initCalls);
}

// The use-counted calls with each allocation of their counting and binding failing in turn
// (the fake library loaded before, so that the loader makes none of its static objects
// meanwhile): every call answers, as usual or unbound (-40020, null), and gives its count back,
// so that nothing stays bound and the next call binds again.
TEST(CameraControlForwarder, CallsThatRunOutOfMemoryAnswerUnboundAndGiveTheirCountBack) {
  ForwarderInTree forwarder(kFake);
  VgcBoardHandle* board = nullptr;
  // One bind and free before the loop; afterwards Fake() still finds the library loaded.
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  FORWARDED(forwarder, Vgc_freeBoard)(board);
  FakeGenicamState& fake = forwarder.Fake();
  // Looked up once and used by the cases' cleanup.
  const auto freeBoard = FORWARDED(forwarder, Vgc_freeBoard);
  VgcConnectionProfile* profile = nullptr;
  // unbound is the only answer accepted besides the usual one. For getErrorDescription the lambda
  // maps a text to 1 and null to 0, so 0 there means an unbound null text.
  struct Case {
    const char* name;
    std::function<int64_t()> call;  // frees what it was handed
    int64_t unbound;
  } cases[] = {
      {"Vgc_initBoard",
       [&] {
         // Reset so that a refused call leaves null and nothing is freed. A board handed out under
         // a failed allocation is freed at once, returning its count.
         board = nullptr;
         const int32_t status = FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board);
         if (board != nullptr) freeBoard(board);
         return status;
       },
       kLibraryNotLoaded},
      {"Vgc_initBoardEx",
       [&] {
         board = nullptr;
         const int32_t status = FORWARDED(forwarder, Vgc_initBoardEx)(kGrabber, 0, &board, 1, 0);
         if (board != nullptr) freeBoard(board);
         return status;
       },
       kLibraryNotLoaded},
      {"Vgc_LoadConnectionProfile",
       [&] {
         profile = nullptr;
         const int32_t status =
             FORWARDED(forwarder, Vgc_LoadConnectionProfile)(kGrabber, "p.xml", &profile);
         // The profile holds a count until unloaded, so it is unloaded here to keep inits and
         // deinits equal.
         if (profile != nullptr) FORWARDED(forwarder, Vgc_UnloadConnectionProfile)(profile);
         return status;
       },
       kLibraryNotLoaded},
      {"Vgc_getErrorDescription",
       [&] {
         const char* text = FORWARDED(forwarder, Vgc_getErrorDescription)(0);
         return text != nullptr ? int64_t{1} : int64_t{0};
       },
       0},
      {"Vgc_callInternalFunction",
       [&] { return FORWARDED(forwarder, Vgc_callInternalFunction)(3, nullptr, nullptr); },
       kLibraryNotLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken with no allocation failing; each failing run is compared with this answer.
    const int64_t usual = c.call();
    bool reached = true;
    // index picks which allocation of the call fails. The loop runs until StopFailing answers
    // false, which is taken as that allocation no longer being reached.
    for (long index = 0; reached; ++index) {
      alloc_test::FailAllocation(index);
      int64_t result = 0;
      bool answered = true;
      // An exception must not leave the extern C export. Catching it here turns it into a failed
      // expectation instead of ending the test.
      try {
        result = c.call();
      } catch (...) {
        answered = false;
      }
      reached = alloc_test::StopFailing();
      EXPECT_TRUE(answered) << "an exception left the export at failed allocation " << index;
      EXPECT_TRUE(result == usual || result == c.unbound) << result << " at allocation " << index;
      // Equal counts mean every bind made during the call was matched by an unbind.
      EXPECT_EQ(fake.initCalls, fake.deinitCalls) << "still bound after allocation " << index;
    }
  }
  // After all failures, a new call must still bind. The board then holds the one count by which
  // initCalls exceeds deinitCalls.
  ASSERT_EQ(0, FORWARDED(forwarder, Vgc_initBoard)(kGrabber, 0, &board));
  EXPECT_EQ(fake.initCalls, fake.deinitCalls + 1);
  freeBoard(board);
}

// The dynamic symbols a library defines, by nm.
std::set<std::string> DefinedSymbols(const std::string& library) {
  // Keeps the third whitespace-separated field of each nm line, the name after address and type,
  // and skips lines with fewer fields. A failed popen gives an empty set.
  std::set<std::string> names;
  FILE* listing = popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
  if (listing == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    char name[400];
    // %399s leaves room in name[400] for the terminator; longer names are cut.
    if (std::sscanf(line, "%*s %*s %399s", name) == 1) names.insert(name);
  }
  pclose(listing);
  return names;
}

// compare(0, size, prefix) is 0 only when the name starts with the prefix; a shorter name never
// matches.
std::set<std::string> WithPrefix(const std::set<std::string>& names, const std::string& prefix) {
  std::set<std::string> matching;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) == 0) matching.insert(name);
  }
  return matching;
}

TEST(CameraControlForwarderExports, ForwardEveryExportOfTheCameraControlLibrary) {
  std::set<std::string> listed;
  std::set<unsigned> ordinals;
  for (const ForwarderOrdinal& entry : kForwarderOrdinals) {
    listed.insert(entry.name);
    ordinals.insert(entry.ordinal);
  }
  // Both sets at 71 means the table holds 71 different names and 71 different ordinals.
  EXPECT_EQ(71u, listed.size());
  EXPECT_EQ(71u, ordinals.size());

  const std::string stage = vexa_test::StageDir();
  const std::set<std::string> forwarder = DefinedSymbols(stage + "/lib/libvexa_genicam.so");
  // This is the staged camera-control library. An empty result means nm failed or found nothing,
  // and the checks below would then prove nothing.
  const std::set<std::string> cameraControl = DefinedSymbols(stage + "/lib/libgenicam.so");
  ASSERT_FALSE(cameraControl.empty());
  // The forwarder exports exactly the listed Vgc_ names, no more and no fewer.
  EXPECT_EQ(listed, WithPrefix(forwarder, "Vgc_"));
  // GenICamInit and GenICamDeinit are called by the forwarder as it binds and unbinds, not
  // exported by it.
  EXPECT_EQ(0u, forwarder.count("GenICamInit"));
  EXPECT_EQ(0u, forwarder.count("GenICamDeinit"));
  // This is the other direction: every Vgc_ export of the real library has a table entry.
  for (const std::string& name : WithPrefix(cameraControl, "Vgc_")) {
    EXPECT_EQ(1u, listed.count(name)) << name << " is exported by libgenicam.so but not forwarded";
  }
}

TEST(CameraControlForwarderExports, OrdinalsFollowTheCameraControlLibrary) {
  // Linear search returning -1 for an unlisted name, which no expected ordinal equals.
  auto ordinalOf = [](const std::string& name) {
    for (const ForwarderOrdinal& entry : kForwarderOrdinals) {
      if (name == entry.name) return static_cast<int>(entry.ordinal);
    }
    return -1;
  };
  // The ordinals run with gaps (93 to 95, then 132) over 71 entries, so they follow the library's
  // numbering, not the table's order.
  EXPECT_EQ(1, ordinalOf("Vgc_initBoard"));
  EXPECT_EQ(93, ordinalOf("Vgc_DirectRegisterReadMem"));
  EXPECT_EQ(94, ordinalOf("Vgc_DirectRegisterReadMemWithTimeOut"));
  EXPECT_EQ(95, ordinalOf("Vgc_DirectRegisterWriteMemWithTimeOut"));
  EXPECT_EQ(132, ordinalOf("Vgc_isCameraAvailableAtIndex"));
}

}  // namespace
