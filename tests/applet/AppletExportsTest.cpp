// The thirty handle exports as grabcore calls them, over an applet object bound to the fake.
#include <cstring>
#include <string>
#include <vector>

#include "AppletExportDeclarations.h"
#include "AppletFixture.h"

namespace applet_test {
namespace {

// SetUp creates the object over the fake, builds its registry, and hands ownership to word_. The
// address of word_ is the handle the exports take, and TearDown frees it only if it is still
// there.
class AppletExports : public AppletFixture {
 protected:
  void SetUp() override {
    fake_.addDesign();
    ASSERT_EQ(0, create(1));
    // The registry gives the design's DMA index 0 its process.
    object_->buildParameterRegistry();
    word_ = reinterpret_cast<AppletObject*>(object_.release());
  }
  void TearDown() override {
    if (word_ != nullptr) Fg_FreeGrabber(&word_);
  }

  AppletObject* word_ = nullptr;
};

TEST_F(AppletExports, InvalidHandlesGiveTheNullResults) {
  AppletObject* empty = nullptr;
  // Both kinds of invalid handle are tried: a null handle, and a handle pointing to a null object.
  for (AppletGrabberHandle handle : {static_cast<AppletGrabberHandle>(nullptr), &empty}) {
    std::uint32_t value = 0;
    EXPECT_EQ(-2001, Fg_setParameterWithType(handle, 1, &value, 0, 2));
    EXPECT_EQ(-2001, Fg_getParameterWithType(handle, 1, &value, 0, 2));
    EXPECT_EQ(-2001, Fg_freeParameterStringWithType(handle, 1, &value, 0, 6));
    EXPECT_EQ(-2001, Fg_getParameterIdByName(handle, "FG_WIDTH"));
    EXPECT_EQ(nullptr, Fg_getParameterName(handle, 0));
    EXPECT_EQ(-2001, Fg_getParameterId(handle, 0));
    EXPECT_EQ(-2001, Fg_getNrOfParameter(handle));
    EXPECT_EQ(-2001, Fg_saveConfig(handle, "a.mcf"));
    EXPECT_EQ(-2001, Fg_loadConfig(handle, "a.mcf"));
    EXPECT_EQ(-2001, Fg_getParameterInfoXML(handle, 0, nullptr, nullptr));
    EXPECT_EQ(0u, Fg_getEventMask(handle, "x"));
    EXPECT_EQ(nullptr, Fg_getEventName(handle, 1));
    EXPECT_EQ(nullptr, Fg_AllocShading(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Fg_FreeShading(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Shad_SetSubValueLine(handle, nullptr, nullptr, nullptr, 1.0f));
    EXPECT_EQ(-2001, Shad_SetMultValueLine(handle, nullptr, nullptr, nullptr, 1.0f));
    EXPECT_EQ(-2001, Shad_SetFixedPatternNoiseLine(handle, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(-2001, Shad_GetMaxLine(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Shad_GetAccess(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Shad_FreeAccess(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Shad_WriteActLine(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(-2001, Fg_getAppletId(handle, "Grabmono"));
    EXPECT_EQ(-2001, Fg_AcquireEx(handle, 0, 1, 0, nullptr));
    EXPECT_EQ(-2001, Fg_stopAcquireEx(handle, 0, nullptr, 0));
    EXPECT_EQ(-2001, Fg_getLastPicNumberEx(handle, 0, nullptr));
    EXPECT_EQ(-2001, Fg_getLastPicNumberBlockingEx(handle, 1, 0, 1, nullptr));
    EXPECT_EQ(-2001, Fg_getStatusEx(handle, 0, 0, 0, nullptr));
    // Even the last-error query answers -2001 for an invalid handle.
    EXPECT_EQ(-2001, Fg_getLastErrorNumber(handle));
    EXPECT_EQ(nullptr, Fg_getParameterInfo(handle, 0));
    EXPECT_EQ(-2001, Fg_FreeGrabber(handle));
  }
}

// The refusal is the last error too: a caller that checks it must not read success.
TEST_F(AppletExports, StringFreeOfAnotherTypeIsRefusedAsTheLastError) {
  std::uint32_t value = 0;
  // Freeing a string with type 6 for parameter 2000001 is refused with -2078, and nothing reaches
  // grabcore, as 816 checks.
  EXPECT_EQ(-2078, Fg_freeParameterStringWithType(&word_, 2000001, &value, 0, 6));
  EXPECT_EQ(-2078, Fg_getLastErrorNumber(&word_));
  EXPECT_TRUE(callsOf("Fg_freeParameterStringWithType").empty());
}

TEST_F(AppletExports, SixtyFourBitReadsStartFromZero) {
  // The fake's first operator holds 0x1234, which parameter 2000001 reads.
  fake_.find(vexa::wrapper::kOperatorPathNames[0])->value = 0x1234;
  for (const std::int32_t type : {3, 4, 2}) {
    // The all-ones start shows whether the upper half was cleared: types 3 and 4 give 0x1234, and
    // type 2 gives 0xFFFFFFFF00001234.
    std::uint64_t value = ~std::uint64_t{0};
    // Type 2 is answered in 32 bits and leaves the upper half alone.
    fake_.calls.clear();
    EXPECT_EQ(0, Fg_getParameterWithType(&word_, 2000001, &value, 0, type));
    const std::uint64_t expected = type == 2 ? 0xFFFFFFFF00001234ull : std::uint64_t{0x1234};
    EXPECT_EQ(expected, value) << type;
  }
}

TEST_F(AppletExports, FamilyCPassesArgumentsAndResultsAndKeepsTheLastError) {
  fake_.familyCResult = int64_t{1} << 40;
  // The 1 << 40 result and the 9 << 33 argument both exceed 32 bits, and both must pass through
  // unchanged.
  EXPECT_EQ(int64_t{1} << 40, Fg_getStatusEx(&word_, 7, int64_t{9} << 33, 2, nullptr));
  const FakeCall status = callsOf("Fg_getStatusEx").back();
  // grabcore receives the inner handle, not &word_.
  EXPECT_EQ(fake_.innerHandle, status.handle);
  EXPECT_EQ(7, status.id);
  EXPECT_EQ(std::uint64_t{9} << 33, status.value);
  EXPECT_EQ(2u, status.dma);
  EXPECT_EQ(0, Fg_getLastErrorNumber(&word_));

  fake_.familyCResult = -5;
  fake_.lastError = -2107;
  EXPECT_EQ(-5, Fg_AcquireEx(&word_, 1, int64_t{1} << 35, 4, nullptr));
  // The last error is taken from grabcore's -2107, not from the call's result of -5.
  EXPECT_EQ(-2107, Fg_getLastErrorNumber(&word_));
  EXPECT_EQ(std::uint64_t{1} << 35, callsOf("Fg_AcquireEx").back().value);

  // Entries grabcore lacks answer -12, with a record that names the missing function.
  capture_.Clear();
  EXPECT_EQ(-12, Fg_stopAcquireEx(&word_, 0, nullptr, 0));
  EXPECT_EQ(-12, Fg_getLastErrorNumber(&word_));
  EXPECT_EQ(std::vector<std::string>{threadPrefix() +
                                     "Fg_stopAcquireEx: the frame-grabber library has no "
                                     "Fg_stopAcquireEx; nothing done"},
            records(5));
  EXPECT_EQ(-12, Fg_getLastPicNumberEx(&word_, 0, nullptr));
  EXPECT_EQ(-12, Fg_getLastPicNumberBlockingEx(&word_, 1, 0, 1, nullptr));
  fake_.familyCResult = 3;
  EXPECT_EQ(3, Fg_getAppletId(&word_, "Grabmono"));
  // A successful call after the failures sets the last error back to 0.
  EXPECT_EQ(0, Fg_getLastErrorNumber(&word_));
}

TEST_F(AppletExports, ShadingIsNotSupportedAndSetsTheLastError) {
  EXPECT_EQ(nullptr, Fg_AllocShading(&word_, nullptr, nullptr, nullptr));
  // Fg_AllocShading leaves -1 as the last error, while the Shad_ and free calls give -2130.
  EXPECT_EQ(-1, Fg_getLastErrorNumber(&word_));
  EXPECT_EQ(-2130, Shad_GetMaxLine(&word_, nullptr, nullptr, nullptr));
  EXPECT_EQ(-2130, Fg_getLastErrorNumber(&word_));
  EXPECT_EQ(-2130, Shad_SetSubValueLine(&word_, nullptr, nullptr, nullptr, 0.5f));
  EXPECT_EQ(-2130, Fg_FreeShading(&word_, nullptr, nullptr, nullptr));
}

TEST_F(AppletExports, NoTreeGivesNoDescription) {
  std::size_t size = 0;
  // The fixture builds no parameter tree, so there is no description to give.
  EXPECT_EQ(-2075, Fg_getParameterInfoXML(&word_, 0, nullptr, &size));
  EXPECT_EQ(-2075, Fg_getLastErrorNumber(&word_));
}

TEST_F(AppletExports, FreeGrabberFreesTheInnerHandleThenTheObject) {
  EXPECT_EQ(0, Fg_FreeGrabber(&word_));
  // The free clears word_. The calls below then go through a handle to a null object and get
  // -2001.
  EXPECT_EQ(nullptr, word_);
  ASSERT_EQ(1u, callsOf("Fg_FreeGrabber").size());
  EXPECT_EQ(fake_.innerHandle, callsOf("Fg_FreeGrabber")[0].handle);
  EXPECT_EQ(-2001, Fg_getLastErrorNumber(&word_));
  std::uint32_t value = 0;
  EXPECT_EQ(-2001, Fg_getParameterWithType(&word_, 2000001, &value, 0, 2));
}

TEST_F(AppletExports, FreeGrabberWithoutGrabcoresEntryStillDestroysTheObject) {
  fake_.missing.insert("Fg_FreeGrabber");
  // Frees the fixture's object with grabcore's entry missing. A second object is then made and
  // freed while the call log is cleared, to show that the free succeeds, clears word_ and makes no
  // call to grabcore.
  Fg_FreeGrabber(&word_);
  ASSERT_EQ(0, create(1));
  word_ = reinterpret_cast<AppletObject*>(object_.release());
  fake_.calls.clear();
  EXPECT_EQ(0, Fg_FreeGrabber(&word_));
  EXPECT_EQ(nullptr, word_);
  EXPECT_TRUE(callsOf("Fg_FreeGrabber").empty());
}

}  // namespace
}  // namespace applet_test
