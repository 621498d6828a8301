// The hardware shim over a fake board context whose slots record what reaches them.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexa_hw/vexa_hw.h"
#include "vexa_test/InstallTree.h"

namespace {

using VexaHwWord = uintptr_t;  // one integer or pointer argument

// What the last slot call received.
struct SlotCall {
  // first receives the slot's first argument, where the shim passes the context. words holds the
  // five words after it, and calls counts runs of any FakeSlot since the last reset.
  void* first = nullptr;
  VexaHwWord words[5] = {};
  int calls = 0;
};
// One record is shared by every FakeSlot instance; SetUp and each forwarding case reset it.
SlotCall lastCall;
int contextWord;  // its address is the record's context word

// Each (Result, kAnswer) pair instantiates a separate function, so one template yields a fake of
// each result type with a fixed answer.
template <typename Result, Result kAnswer>
Result FakeSlot(void* first, VexaHwWord a1, VexaHwWord a2, VexaHwWord a3, VexaHwWord a4,
                VexaHwWord a5) {
  lastCall.first = first;
  VexaHwWord words[5] = {a1, a2, a3, a4, a5};
  std::memcpy(lastCall.words, words, sizeof words);
  ++lastCall.calls;
  return kAnswer;
}

// Five argument words, passed as full words as the fakes read them.
constexpr VexaHwWord kOneToFive[5] = {1, 2, 3, 4, 5};

// Casts any function pointer to the record's slot type. The export calls it back in its own shape,
// so each fake's parameters must match what that export passes.
template <typename Function>
VexaHwSlot AsSlot(Function function) {
  return reinterpret_cast<VexaHwSlot>(function);
}

class HardwareShimTest : public ::testing::Test {
 protected:
  // Zeroes every slot, so each export starts with its fallback. The context points at contextWord,
  // so tests can tell record_.context from the record itself as a slot's first argument.
  void SetUp() override {
    std::memset(&record_, 0, sizeof record_);
    record_.context = &contextWord;
    lastCall = SlotCall{};
  }
  // VexaHwSlotAt gives the slot at a byte offset into the record. The offsets are the ones each
  // export reads, e.g. 0x158 for VexaGetBufferSize.
  void Fill(std::size_t offset, VexaHwSlot slot) { *VexaHwSlotAt(&record_, offset) = slot; }

  BoardContext record_;
};

// One generic forwarding export: calls it and widens its result to compare.
struct ForwardCase {
  const char* name;
  std::size_t offset;
  // What the export answers for a null record or an empty slot.
  int64_t fallback;
  // Wraps the export so every result kind is called alike and compared as int64_t.
  int64_t (*call)(const BoardContext*, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord, VexaHwWord);
  VexaHwSlot slot;   // a fake of the slot's type
  int64_t answered;  // what the export returns over that fake
};

// Maps VEXA_HW_EXPORTS' result kinds to the fake slot's result type. WIDENED slots answer int32_t,
// like the size getters' slots below.
#define RESULT_TYPE_STATUS int32_t
#define RESULT_TYPE_WORD VexaHwWord
#define RESULT_TYPE_STATUS64 int64_t
#define RESULT_TYPE_WIDENED int32_t
// The fakes answer -7 (a pointer-width getter answers all bits of its register).
#define FAKE_ANSWER_STATUS -7
// Distinct bits in both halves, so a result cut to 32 bits would not compare equal.
#define FAKE_ANSWER_WORD 0xfedcba9876543210u
#define FAKE_ANSWER_STATUS64 -7
#define FAKE_ANSWER_WIDENED -7
#define EXPECTED_STATUS -7
// Converted to int64_t like the lambda's result, so both sides hold the same bits.
#define EXPECTED_WORD static_cast<int64_t>(0xfedcba9876543210u)
#define EXPECTED_STATUS64 -7
#define EXPECTED_WIDENED -7

// Expands one case per forwarding export: its name as text, a lambda calling the real export, and
// a FakeSlot with the kind's type and answer. The ordinal is not used.
#define FORWARD_CASE(ordinal, name, kind, offset, fallback)                                    \
  {#name,                                                                                      \
   offset,                                                                                     \
   fallback,                                                                                   \
   [](const BoardContext* r, VexaHwWord a1, VexaHwWord a2, VexaHwWord a3, VexaHwWord a4,       \
      VexaHwWord a5) { return static_cast<int64_t>(name(r, a1, a2, a3, a4, a5)); },            \
   AsSlot(&FakeSlot<RESULT_TYPE_##kind, static_cast<RESULT_TYPE_##kind>(FAKE_ANSWER_##kind)>), \
   EXPECTED_##kind},
// Discards the other two entry kinds, so only forwarding exports become cases.
#define SKIP(...)

const std::vector<ForwardCase> kForwardCases = {VEXA_HW_EXPORTS(FORWARD_CASE, SKIP, SKIP)};

TEST_F(HardwareShimTest, ForwardingExportsPassContextWordAndArgumentsAndAnswerDefaults) {
  // VEXA_HW_EXPORTS yields 34 forwarding entries.
  ASSERT_EQ(34u, kForwardCases.size());
  for (const ForwardCase& c : kForwardCases) {
    SCOPED_TRACE(c.name);
    // Both the null record and the empty slot give the fallback without running any slot.
    EXPECT_EQ(c.fallback, c.call(nullptr, 1, 2, 3, 4, 5));
    EXPECT_EQ(c.fallback, c.call(&record_, 1, 2, 3, 4, 5));  // empty slot
    EXPECT_EQ(0, lastCall.calls);

    Fill(c.offset, c.slot);
    // The last word has all bits set, so a word narrowed on its way to the slot would fail the
    // memcmp below.
    EXPECT_EQ(c.answered, c.call(&record_, 11, 22, 33, 44, 0xffffffffffffffffu));
    EXPECT_EQ(1, lastCall.calls);
    EXPECT_EQ(&contextWord, lastCall.first);
    const VexaHwWord expected[5] = {11, 22, 33, 44, 0xffffffffffffffffu};
    EXPECT_EQ(0, std::memcmp(expected, lastCall.words, sizeof expected));
    // Emptied again because record_ is not reset between cases within one test.
    Fill(c.offset, nullptr);
    lastCall = SlotCall{};
  }
}

// These answer fixed values and take no record.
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
  // The slots answer int32_t -1, which must come back sign-extended as int64_t -1, not as
  // 0xFFFFFFFF.
  Fill(0x158, AsSlot(&FakeSlot<int32_t, -1>));
  Fill(0x100, AsSlot(&FakeSlot<int32_t, -1>));
  EXPECT_EQ(int64_t{-1}, VexaGetBufferSize(&record_));
  EXPECT_EQ(int64_t{-1}, VexaGetDmaLength(&record_));
}

TEST_F(HardwareShimTest, BufferStatusAndDmaTagForceOneArgumentToZero) {
  // Without a slot each export answers its own fallback: -2130 for the status, -1 for the tag.
  EXPECT_EQ(-2130, VexaGetBufferStatus(nullptr, kOneToFive[0], kOneToFive[1], kOneToFive[2],
                                       kOneToFive[3], kOneToFive[4]));
  EXPECT_EQ(-1, VexaGetDmaTag(nullptr, kOneToFive[0], kOneToFive[1], kOneToFive[2], kOneToFive[3],
                              kOneToFive[4]));
  EXPECT_EQ(-1, VexaGetDmaTag(&record_, kOneToFive[0], kOneToFive[1], kOneToFive[2], kOneToFive[3],
                              kOneToFive[4]));

  Fill(0x0a8, AsSlot(&FakeSlot<int32_t, 5>));
  EXPECT_EQ(5, VexaGetBufferStatus(&record_, kOneToFive[0], kOneToFive[1], kOneToFive[2],
                                   kOneToFive[3], kOneToFive[4]));
  EXPECT_EQ(&contextWord, lastCall.first);
  // The second argument reached the slot as 0 though 2 was passed.
  EXPECT_EQ((std::vector<VexaHwWord>{1, 0, 3, 4, 5}),
            std::vector<VexaHwWord>(lastCall.words, lastCall.words + 5));

  Fill(0x0e8, AsSlot(&FakeSlot<int32_t, 6>));
  EXPECT_EQ(6, VexaGetDmaTag(&record_, kOneToFive[0], kOneToFive[1], kOneToFive[2], kOneToFive[3],
                             kOneToFive[4]));
  // VexaGetDmaTag forces the third argument instead of the second.
  EXPECT_EQ((std::vector<VexaHwWord>{1, 2, 0, 4, 5}),
            std::vector<VexaHwWord>(lastCall.words, lastCall.words + 5));
}

// Copied, so the check below does not depend on the caller's pointer.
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
  // Without the slot even the index keys are not answered, although record_ holds both indexes.
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(nullptr, "board/index"));
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(&record_, "board/index"));
  EXPECT_EQ(-2130, VexaGetBoardInfoInt(&record_, "board/driverindex"));

  Fill(0x170, AsSlot(&BoardInfoSlot));
  // With the slot filled, the two index keys are answered from boardIndex and driverIndex. The
  // match is case-sensitive, so board/Index goes to the slot, which answers 77.
  EXPECT_EQ(3, VexaGetBoardInfoInt(&record_, "board/index"));
  EXPECT_EQ(9, VexaGetBoardInfoInt(&record_, "board/driverindex"));
  EXPECT_EQ(77, VexaGetBoardInfoInt(&record_, "board/Index"));
  EXPECT_EQ("board/Index", lastKey);
  EXPECT_EQ(&contextWord, lastCall.first);
}

TEST_F(HardwareShimTest, Ordinal49PassesTheRecordItself) {
  EXPECT_EQ(-2130, VexaHwOrdinal49(nullptr));
  EXPECT_EQ(-2130, VexaHwOrdinal49(&record_));
  // This slot is a named field, and its first argument is &record_ itself rather than the context.
  record_.ordinal49 = AsSlot(&FakeSlot<int32_t, 49>);
  EXPECT_EQ(49, VexaHwOrdinal49(&record_, kOneToFive[0], kOneToFive[1], kOneToFive[2],
                                kOneToFive[3], kOneToFive[4]));
  EXPECT_EQ(static_cast<void*>(&record_), lastCall.first);
  // The fifth word also arrives.
  EXPECT_EQ(5u, lastCall.words[4]);
}

// Slot functions of other shapes than the word-sized fakes: what reached them.
struct Reached {
  void* first = nullptr;
  std::vector<double> reals;
  std::vector<int64_t> integers;
  std::string text;
};
Reached reached;

// Reals and integers are interleaved; c is stored in reals as a double.
int32_t MixedSlot(void* first, double a, int32_t b, float c, const char* d, double e) {
  reached = Reached{first, {a, c, e}, {b}, d};
  return 17;
}

// Seven integers after the first argument: eight arguments in all.
int32_t EightSlot(void* first, int64_t i1, int64_t i2, int64_t i3, int64_t i4, int64_t i5,
                  int64_t i6, int64_t i7) {
  reached = Reached{first, {}, {i1, i2, i3, i4, i5, i6, i7}, {}};
  return 8;
}
using EightExport = int32_t (*)(const BoardContext*, int64_t, int64_t, int64_t, int64_t, int64_t,
                                int64_t, int64_t);

// Ten doubles (two beyond the vector registers) and seven integers (two beyond the integer
// registers): stack arguments of both kinds, interleaved.
int64_t ManySlot(void* first, double d1, double d2, double d3, double d4, double d5, double d6,
                 double d7, double d8, double d9, double d10, int64_t i1, int64_t i2, int64_t i3,
                 int64_t i4, int64_t i5, int64_t i6, int64_t i7) {
  reached =
      Reached{first, {d1, d2, d3, d4, d5, d6, d7, d8, d9, d10}, {i1, i2, i3, i4, i5, i6, i7}, {}};
  return int64_t{1} << 40;
}

// Extremes of range and sign, so a value rounded, truncated or shifted to another position would
// not compare equal.
const std::vector<double> kTenReals = {0.5, -1.25, 2e-300, 3.75, 4.5, -5.5, 6.25, 7e300, 8.5, -9.0};
const std::vector<int64_t> kSevenIntegers = {-1, 1LL << 40, 3, -4, 5, INT64_MIN, INT64_MAX};

TEST_F(HardwareShimTest, ArgumentsOfEveryTypeReachTheSlotInTheirPositions) {
  Fill(0x020, AsSlot(&MixedSlot));
  // The export is called in the slot's own shape, so doubles, a float, an int32 and a pointer
  // travel in the registers of their types and must arrive in the same positions.
  const auto mixed = reinterpret_cast<int32_t (*)(const BoardContext*, double, int32_t, float,
                                                  const char*, double)>(&VexaConfigureFpga);
  EXPECT_EQ(17, mixed(&record_, 0.25, -3, 1.5f, "text", -1e300));
  EXPECT_EQ(&contextWord, reached.first);
  // 1.5f converts exactly, so it compares as the double 1.5.
  EXPECT_EQ((std::vector<double>{0.25, 1.5, -1e300}), reached.reals);
  EXPECT_EQ((std::vector<int64_t>{-3}), reached.integers);
  EXPECT_EQ("text", reached.text);
}

TEST_F(HardwareShimTest, EightArgumentsAndStackArgumentsReachTheSlot) {
  const std::vector<int64_t>& i = kSevenIntegers;
  Fill(0x0b8, AsSlot(&EightSlot));
  // With the record there are eight integer arguments, so two go on the stack and must still
  // arrive in order.
  EXPECT_EQ(8, reinterpret_cast<EightExport>(&VexaDmaStartRead)(&record_, i[0], i[1], i[2], i[3],
                                                                i[4], i[5], i[6]));
  EXPECT_EQ(&contextWord, reached.first);
  EXPECT_EQ(kSevenIntegers, reached.integers);

  const std::vector<double>& d = kTenReals;
  Fill(0x160, AsSlot(&ManySlot));
  // Called in ManySlot's own shape, with the record passed as the void* first argument.
  const auto many = reinterpret_cast<decltype(&ManySlot)>(&VexaGetNrOfSubbuffer);
  EXPECT_EQ(int64_t{1} << 40,
            many(reinterpret_cast<void*>(&record_), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7],
                 d[8], d[9], i[0], i[1], i[2], i[3], i[4], i[5], i[6]));
  EXPECT_EQ(&contextWord, reached.first);
  EXPECT_EQ(kTenReals, reached.reals);
  EXPECT_EQ(kSevenIntegers, reached.integers);
}

// A slot that reads its arguments as a variadic function does: it needs the caller's count of
// vector registers as well.
double variadicSum = 0;
// Sums count doubles read with va_arg and returns -count, so the caller sees that count arrived.
int32_t SumSlot(void*, int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  variadicSum = 0;
  for (int n = 0; n < count; ++n) variadicSum += va_arg(arguments, double);
  va_end(arguments);
  return -count;
}

TEST_F(HardwareShimTest, VariadicSlotsGetTheCallersArguments) {
  Fill(0x020, AsSlot(&SumSlot));
  // Three doubles sum to 7.5, and the export returns the slot's -3.
  EXPECT_EQ(-3, VexaConfigureFpga(&record_, 3, 1.5, 2.5, 3.5));
  EXPECT_EQ(7.5, variadicSum);
  Fill(0x158, AsSlot(&SumSlot));
  EXPECT_EQ(int64_t{-9},
            VexaGetBufferSize(&record_, 9, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0));
  EXPECT_EQ(45.0, variadicSum);
}

// The widening exports call the slot in the caller's frame: stack arguments stay in place, a
// slot may call the shim again, and every call returns to its own caller.
const BoardContext* nestedRecord = nullptr;
int64_t nestedAnswer = 0;
// While nestedRecord is set, it calls the shim again from inside a slot: VexaGetDmaLength reaches
// SumSlot at 0x100 with count 2, which answers -2, widened.
int32_t WidenedSlot(void* first, int64_t i1, int64_t i2, int64_t i3, int64_t i4, int64_t i5,
                    int64_t i6, int64_t i7, double d) {
  reached = Reached{first, {d}, {i1, i2, i3, i4, i5, i6, i7}, {}};
  if (nestedRecord != nullptr) nestedAnswer = VexaGetDmaLength(nestedRecord, 2, 0.5, 1.5);
  return -1;
}

TEST_F(HardwareShimTest, WideningExportsPassStackArgumentsAndNest) {
  const std::vector<int64_t>& i = kSevenIntegers;
  using WidenedExport = int64_t (*)(const BoardContext*, int64_t, int64_t, int64_t, int64_t,
                                    int64_t, int64_t, int64_t, double);
  Fill(0x158, AsSlot(&WidenedSlot));
  Fill(0x100, AsSlot(&SumSlot));
  nestedRecord = &record_;
  for (int call = 0; call < 100; ++call) {  // more calls than any nesting store holds
    nestedAnswer = 0;
    // Each outer call must still return -1 widened and see -2 from its nested call. A nested call
    // that disturbed the outer return path or its stack arguments would show here.
    ASSERT_EQ(int64_t{-1}, reinterpret_cast<WidenedExport>(&VexaGetBufferSize)(
                               &record_, i[0], i[1], i[2], i[3], i[4], i[5], i[6], 0.75));
    EXPECT_EQ(int64_t{-2}, nestedAnswer);
  }
  nestedRecord = nullptr;
  // After the loop, reached still holds the outer call's arguments, because SumSlot never writes
  // reached.
  EXPECT_EQ(&contextWord, reached.first);
  EXPECT_EQ(kSevenIntegers, reached.integers);
  EXPECT_EQ((std::vector<double>{0.75}), reached.reals);
}

// The forced zero replaces a register argument (the second or the third), while the two stack
// arguments must arrive unchanged.
TEST_F(HardwareShimTest, ForcedZerosLeaveStackArgumentsAlone) {
  const std::vector<int64_t>& i = kSevenIntegers;
  Fill(0x0a8, AsSlot(&EightSlot));
  Fill(0x0e8, AsSlot(&EightSlot));
  reinterpret_cast<EightExport> (&VexaGetBufferStatus)(&record_, i[0], i[1], i[2], i[3], i[4], i[5],
                                                       i[6]);
  EXPECT_EQ((std::vector<int64_t>{i[0], 0, i[2], i[3], i[4], i[5], i[6]}), reached.integers);
  reinterpret_cast<EightExport> (&VexaGetDmaTag)(&record_, i[0], i[1], i[2], i[3], i[4], i[5],
                                                 i[6]);
  EXPECT_EQ((std::vector<int64_t>{i[0], i[1], 0, i[3], i[4], i[5], i[6]}), reached.integers);
}

int32_t InfoSlot(void* first, const char* key, double d, int64_t i1, int64_t i2, int64_t i3,
                 int64_t i4, int64_t i5, int64_t i6) {
  reached = Reached{first, {d}, {i1, i2, i3, i4, i5, i6}, key};
  return 78;
}

TEST_F(HardwareShimTest, BoardInfoIntForwardsEveryArgumentOfOtherKeys) {
  record_.boardIndex = 3;
  Fill(0x170, AsSlot(&InfoSlot));
  // board/index is still answered from the record when extra arguments follow.
  EXPECT_EQ(3, VexaGetBoardInfoInt(&record_, "board/index", 2.5));
  // Any other key goes to the slot with the key first, then the double and six integers in their
  // places.
  EXPECT_EQ(78, VexaGetBoardInfoInt(&record_, "board/width", 2.5, int64_t{1}, int64_t{2},
                                    int64_t{3}, int64_t{4}, int64_t{-5}, int64_t{6}));
  EXPECT_EQ(&contextWord, reached.first);
  EXPECT_EQ("board/width", reached.text);
  EXPECT_EQ((std::vector<double>{2.5}), reached.reals);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, -5, 6}), reached.integers);
}

// A register file of two registers behind the fake write and read services.
uint64_t registers[2];
// Refuses any context other than contextWord, and any index past 1, with -5. A success therefore
// shows the shim passed record_.context.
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
  // With no service slots, both answer -2130.
  EXPECT_EQ(-2130, VexaRegisterWrite(nullptr, 0, 1));
  EXPECT_EQ(-2130, VexaRegisterRead(&record_, 0, &value));
  Fill(0x060, AsSlot(&WriteRegister));
  Fill(0x068, AsSlot(&ReadRegister));
  // The value needs more than 32 bits, so it must pass as a full 64-bit word.
  EXPECT_EQ(0, VexaRegisterWrite(&record_, 1, 0x1'2345'6789u));
  EXPECT_EQ(0, VexaRegisterRead(&record_, 1, &value));
  EXPECT_EQ(0x1'2345'6789u, value);
  // The service's own -5 for index 2 comes back unchanged.
  EXPECT_EQ(-5, VexaRegisterWrite(&record_, 2, 0));
}

TEST(HardwareShimOrdinals, EveryOrdinalNamesAnExportOfTheStagedLibrary) {
  // VexaHwExportName maps an ordinal to an export name; 34 and 50 have none.
  EXPECT_STREQ("VexaRegisterWrite", VexaHwExportName(12));
  EXPECT_STREQ("VexaRegisterRead", VexaHwExportName(13));
  EXPECT_EQ(nullptr, VexaHwExportName(34));
  EXPECT_EQ(nullptr, VexaHwExportName(50));

  // Loads the staged shim to look up each name.
  void* shim = dlopen((vexa_test::StageDir() + "/lib/libvexa_hw.so").c_str(), RTLD_NOW);
  ASSERT_NE(nullptr, shim) << dlerror();
  int named = 0;
  // Ordinals 0 through 50 give 51 candidates, of which 48 have names; 34 and 50 are among the
  // nameless.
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
