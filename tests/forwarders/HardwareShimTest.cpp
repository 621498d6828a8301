// The hardware shim over a fake board context whose slots record what reaches them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexa_hw/vexa_hw.h"
#include "vexa_test/InstallTree.h"

namespace {

// What the last slot call received.
struct SlotCall {
  void* first = nullptr;
  VexaHwWord words[5] = {};
  int calls = 0;
};
SlotCall lastCall;
int contextWord;  // its address is the record's context word

template <typename Result, Result kAnswer>
Result FakeSlot(void* first, VexaHwWord a1, VexaHwWord a2, VexaHwWord a3, VexaHwWord a4,
                VexaHwWord a5) {
  lastCall.first = first;
  VexaHwWord words[5] = {a1, a2, a3, a4, a5};
  std::memcpy(lastCall.words, words, sizeof words);
  ++lastCall.calls;
  return kAnswer;
}

template <typename Function>
VexaHwSlot AsSlot(Function function) {
  return reinterpret_cast<VexaHwSlot>(function);
}

class HardwareShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&record_, 0, sizeof record_);
    record_.context = &contextWord;
    lastCall = SlotCall{};
  }
  void Fill(std::size_t offset, VexaHwSlot slot) { *VexaHwSlotAt(&record_, offset) = slot; }

  BoardContext record_;
};

// One generic forwarding export: calls it and widens its result to compare.
struct ForwardCase {
  const char* name;
  std::size_t offset;
  int64_t fallback;
  int64_t (*call)(const BoardContext*, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord);
  VexaHwSlot slot;   // a fake of the slot's type
  int64_t answered;  // what the export returns over that fake
};

#define RESULT_TYPE_STATUS int32_t
#define RESULT_TYPE_WORD VexaHwWord
#define RESULT_TYPE_STATUS64 int64_t
#define RESULT_TYPE_WIDENED int32_t
// The fakes answer -7 (a pointer-width getter answers all bits of its register).
#define FAKE_ANSWER_STATUS -7
#define FAKE_ANSWER_WORD 0xfedcba9876543210u
#define FAKE_ANSWER_STATUS64 -7
#define FAKE_ANSWER_WIDENED -7
#define EXPECTED_STATUS -7
#define EXPECTED_WORD static_cast<int64_t>(0xfedcba9876543210u)
#define EXPECTED_STATUS64 -7
#define EXPECTED_WIDENED -7

#define FORWARD_CASE(ordinal, name, kind, offset, fallback)                                    \
  {#name,                                                                                      \
   offset,                                                                                     \
   fallback,                                                                                   \
   [](const BoardContext* r, VexaHwWord a1, VexaHwWord a2, VexaHwWord a3, VexaHwWord a4,       \
      VexaHwWord a5) { return static_cast<int64_t>(name(r, a1, a2, a3, a4, a5)); },            \
   AsSlot(&FakeSlot<RESULT_TYPE_##kind, static_cast<RESULT_TYPE_##kind>(FAKE_ANSWER_##kind)>), \
   EXPECTED_##kind},
#define SKIP(...)

const std::vector<ForwardCase> kForwardCases = {VEXA_HW_EXPORTS(FORWARD_CASE, SKIP, SKIP)};

TEST_F(HardwareShimTest, ForwardingExportsPassContextWordAndArgumentsAndAnswerDefaults) {
  ASSERT_EQ(34u, kForwardCases.size());
  for (const ForwardCase& c : kForwardCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fallback, c.call(nullptr, 1, 2, 3, 4, 5));
    EXPECT_EQ(c.fallback, c.call(&record_, 1, 2, 3, 4, 5));  // empty slot
    EXPECT_EQ(0, lastCall.calls);

    Fill(c.offset, c.slot);
    EXPECT_EQ(c.answered, c.call(&record_, 11, 22, 33, 44, 0xffffffffffffffffu));
    EXPECT_EQ(1, lastCall.calls);
    EXPECT_EQ(&contextWord, lastCall.first);
    const VexaHwWord expected[5] = {11, 22, 33, 44, 0xffffffffffffffffu};
    EXPECT_EQ(0, std::memcmp(expected, lastCall.words, sizeof expected));
    Fill(c.offset, nullptr);
    lastCall = SlotCall{};
  }
}

TEST_F(HardwareShimTest, ConstantExportsIgnoreEverything) {
  EXPECT_EQ(0, VexaHwOrdinal1());
  EXPECT_EQ(0, VexaHwOrdinal2());
  EXPECT_EQ(-2130, VexaHwOrdinal3());
  EXPECT_EQ(0, VexaHwOrdinal4());
  EXPECT_EQ(-2130, VexaHwOrdinal26());
  EXPECT_EQ(0, VexaHwOrdinal43());
  EXPECT_EQ(0, VexaHwOrdinal45());
  EXPECT_EQ(0, VexaHwOrdinal48());
}

TEST_F(HardwareShimTest, SizeGettersWidenTheSlotsSignedResult) {
  Fill(0x158, AsSlot(&FakeSlot<int32_t, -1>));
  Fill(0x100, AsSlot(&FakeSlot<int32_t, -1>));
  EXPECT_EQ(int64_t{-1}, VexaGetBufferSize(&record_, 0, 0, 0, 0, 0));
  EXPECT_EQ(int64_t{-1}, VexaGetDmaLength(&record_, 0, 0, 0, 0, 0));
}

TEST_F(HardwareShimTest, BufferStatusAndDmaTagForceOneArgumentToZero) {
  EXPECT_EQ(-2130, VexaGetBufferStatus(nullptr, 1, 2, 3, 4, 5));
  EXPECT_EQ(-1, VexaGetDmaTag(nullptr, 1, 2, 3, 4, 5));
  EXPECT_EQ(-1, VexaGetDmaTag(&record_, 1, 2, 3, 4, 5));

  Fill(0x0a8, AsSlot(&FakeSlot<int32_t, 5>));
  EXPECT_EQ(5, VexaGetBufferStatus(&record_, 1, 2, 3, 4, 5));
  EXPECT_EQ(&contextWord, lastCall.first);
  EXPECT_EQ((std::vector<VexaHwWord>{1, 0, 3, 4, 5}),
            std::vector<VexaHwWord>(lastCall.words, lastCall.words + 5));

  Fill(0x0e8, AsSlot(&FakeSlot<int32_t, 6>));
  EXPECT_EQ(6, VexaGetDmaTag(&record_, 1, 2, 3, 4, 5));
  EXPECT_EQ((std::vector<VexaHwWord>{1, 2, 0, 4, 5}),
            std::vector<VexaHwWord>(lastCall.words, lastCall.words + 5));
}

std::string lastKey;
int32_t BoardInfoSlot(void* context, const char* key, VexaHwWord, VexaHwWord, VexaHwWord,
                      VexaHwWord) {
  lastCall.first = context;
  lastKey = key;
  return 77;
}

TEST_F(HardwareShimTest, BoardInfoIntAnswersIndexKeysItselfOnlyWithTheService) {
  record_.boardIndex = 3;
  record_.driverIndex = 9;
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(nullptr, "board/index", 0, 0, 0, 0));
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(&record_, "board/index", 0, 0, 0, 0));
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(&record_, "board/driverindex", 0, 0, 0, 0));

  Fill(0x170, AsSlot(&BoardInfoSlot));
  EXPECT_EQ(3, VexaGetBoardInfoInt(&record_, "board/index", 0, 0, 0, 0));
  EXPECT_EQ(9, VexaGetBoardInfoInt(&record_, "board/driverindex", 0, 0, 0, 0));
  EXPECT_EQ(77, VexaGetBoardInfoInt(&record_, "board/Index", 0, 0, 0, 0));
  EXPECT_EQ("board/Index", lastKey);
  EXPECT_EQ(&contextWord, lastCall.first);
}

TEST_F(HardwareShimTest, Ordinal49PassesTheRecordItself) {
  EXPECT_EQ(-2130, VexaHwOrdinal49(nullptr, 0, 0, 0, 0, 0));
  EXPECT_EQ(-2130, VexaHwOrdinal49(&record_, 0, 0, 0, 0, 0));
  record_.ordinal49 = AsSlot(&FakeSlot<int32_t, 49>);
  EXPECT_EQ(49, VexaHwOrdinal49(&record_, 1, 2, 3, 4, 5));
  EXPECT_EQ(static_cast<void*>(&record_), lastCall.first);
  EXPECT_EQ(5u, lastCall.words[4]);
}

// A register file of two registers behind the fake write and read services.
uint64_t registers[2];
int32_t WriteRegister(void* context, uint32_t index, uint64_t value) {
  if (context != &contextWord || index >= 2) return -5;
  registers[index] = value;
  return 0;
}
int32_t ReadRegister(void* context, uint32_t index, uint64_t* value) {
  if (context != &contextWord || index >= 2) return -5;
  *value = registers[index];
  return 0;
}

TEST_F(HardwareShimTest, RegisterWriteAndReadReachTheService) {
  uint64_t value = 1;
  EXPECT_EQ(-2130, VexaRegisterWrite(nullptr, 0, 1));
  EXPECT_EQ(-2130, VexaRegisterRead(&record_, 0, &value));
  Fill(0x060, AsSlot(&WriteRegister));
  Fill(0x068, AsSlot(&ReadRegister));
  EXPECT_EQ(0, VexaRegisterWrite(&record_, 1, 0x1'2345'6789u));
  EXPECT_EQ(0, VexaRegisterRead(&record_, 1, &value));
  EXPECT_EQ(0x1'2345'6789u, value);
  EXPECT_EQ(-5, VexaRegisterWrite(&record_, 2, 0));
}

TEST(HardwareShimOrdinals, EveryOrdinalNamesAnExportOfTheStagedLibrary) {
  EXPECT_STREQ("VexaRegisterWrite", VexaHwExportName(12));
  EXPECT_STREQ("VexaRegisterRead", VexaHwExportName(13));
  EXPECT_EQ(nullptr, VexaHwExportName(34));
  EXPECT_EQ(nullptr, VexaHwExportName(50));

  void* shim = dlopen((vexa_test::StageDir() + "/lib/libvexa_hw.so").c_str(), RTLD_NOW);
  ASSERT_NE(nullptr, shim) << dlerror();
  int named = 0;
  for (unsigned ordinal = 0; ordinal <= 50; ++ordinal) {
    const char* name = VexaHwExportName(ordinal);
    if (name == nullptr) continue;
    ++named;
    EXPECT_NE(nullptr, dlsym(shim, name)) << name;
  }
  EXPECT_EQ(48, named);
  // What the applet binds by ordinal 12 is the shim's register write.
  EXPECT_EQ(dlsym(shim, "VexaRegisterWrite"), dlsym(shim, VexaHwExportName(12)));
}

}  // namespace
