// Direct register access by board and port: the argument checks of every member and what
// reaches the controller.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CapiFixture.h"

namespace {

using capi_test::DoubleBoard;
using capi_test::LibraryRecords;

// Each case calls one direct register export with bad arguments and expects one code and one
// failure message. Where several arguments are bad, the table also fixes which check wins. A null
// board together with a null value pointer gives -1014 "Invalid data", not -1001, so the data
// check runs before the board check. The same holds for WriteMem with a null board and a null
// buffer.
TEST(DirectRegister, ArgumentChecks) {
  LibraryRecords records;
  DoubleBoard fixture;
  VgcBoardHandle* b = fixture.board;
  uint32_t value = 0;
  uint32_t length = 4;
  char buffer[4] = {};
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
    // Exactly one failure line is expected per call; the loop compares the whole list of level-5
    // messages against it.
    const char* message;  // the one failure line
  };
  const Case cases[] = {
      {"Read, null board and value", [&] { return Vgc_DirectRegisterRead(nullptr, 0, 0, nullptr); },
       -1014, "Invalid data"},
      {"Read64, null value", [&] { return Vgc_DirectRegisterRead64(b, 0, 0, nullptr); }, -1014,
       "invalid data"},
      {"ReadMem, null buffer", [&] { return Vgc_DirectRegisterReadMem(b, 0, 0, nullptr, &length); },
       -1991, "Invalid data"},
      {"ReadMem64, null buffer",
       [&] { return Vgc_DirectRegisterReadMem64(b, 0, 0, nullptr, &length); }, -1014,
       "Invalid data"},
      {"ReadMem, null length and buffer",
       [&] { return Vgc_DirectRegisterReadMem(b, 0, 0, nullptr, nullptr); }, -1991,
       "Invalid buffer length"},
      {"ReadMemWithTimeOut, null buffer",
       [&] { return Vgc_DirectRegisterReadMemWithTimeOut(b, 0, 0, nullptr, &length, 5); }, -1014,
       "Invalid data"},
      {"ReadMemWithTimeOut64, null length",
       [&] { return Vgc_DirectRegisterReadMemWithTimeOut64(b, 0, 0, buffer, nullptr, 5); }, -1991,
       "Invalid buffer length"},
      {"WriteMem, null buffer",
       [&] { return Vgc_DirectRegisterWriteMem(nullptr, 0, 0, nullptr, 4); }, -1014,
       "Invalid data"},
      {"WriteMem64, null buffer", [&] { return Vgc_DirectRegisterWriteMem64(b, 0, 0, nullptr, 4); },
       -1014, "Invalid data"},
      {"WriteMemWithTimeOut, null buffer",
       [&] { return Vgc_DirectRegisterWriteMemWithTimeOut(b, 0, 0, nullptr, 4, 5); }, -1014,
       "Invalid data"},
      {"WriteMemWithTimeOut64, null buffer",
       [&] { return Vgc_DirectRegisterWriteMemWithTimeOut64(b, 0, 0, nullptr, 4, 5); }, -1014,
       "Invalid data"},
      {"Write, null board", [&] { return Vgc_DirectRegisterWrite(nullptr, 0, 0, 1, 0); }, -1001,
       "Invalid board handle"},
      {"ReadMem64, null board",
       [&] { return Vgc_DirectRegisterReadMem64(nullptr, 0, 0, buffer, &length); }, -1001,
       "Invalid board handle"},
      {"Read, port beyond the board", [&] { return Vgc_DirectRegisterRead(b, 4, 0, &value); },
       -1208, "Invalid port index 4: the board has 4 ports (0 to 3, mask 0xF)"},
      {"Write64, port beyond the board", [&] { return Vgc_DirectRegisterWrite64(b, 99, 0, 1, 0); },
       -1208, "Invalid port index 99: the board has 4 ports (0 to 3, mask 0xF)"},
      {"WriteMem, port beyond the board",
       [&] { return Vgc_DirectRegisterWriteMem(b, 4, 0, buffer, 4); }, -1208,
       "Invalid port index 4: the board has 4 ports (0 to 3, mask 0xF)"},
  };
  // Records are cleared before each call, so the messages compared belong to that call alone. A
  // second failure line would make the vector comparison fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records.Clear();
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(records.Messages(5), std::vector<std::string>{c.message});
  }
  // No refused call reaches the controller double, not even the port checks. Index 4 or 99 is
  // refused on a board with ports 0 to 3, before any controller operation.
  EXPECT_TRUE(fixture.controller->Calls().empty());
}

// Each export maps onto one controller operation. The test checks that mapping through the calls
// the double records: their address, length, swap flag and timeout.
TEST(DirectRegister, OperationsReachTheController) {
  DoubleBoard fixture;
  VgcBoardHandle* b = fixture.board;
  // The poked value on port 1 is what the read must return. The double's "swap" flag on the
  // recorded call is checked below.
  fixture.controller->PokeRegister(1, 0x80000000u, 0x01020304u);
  uint32_t value = 0;
  ASSERT_EQ(Vgc_DirectRegisterRead(b, 1, 0x80000000u, &value), 0);
  EXPECT_EQ(value, 0x01020304u);  // swapped from link order
  // A byteSwap argument of 2 reaches the controller as swap 1.
  ASSERT_EQ(Vgc_DirectRegisterWrite(b, 2, 0x10, 0x0A0B0C0Du, 2), 0);
  // The 64-bit write passes an address above 32 bits unchanged, with swap 0.
  ASSERT_EQ(Vgc_DirectRegisterWrite64(b, 2, 0x100000020ull, 5, 0), 0);
  char buffer[6] = {};
  uint32_t length = sizeof buffer;
  // The timeout 9 and the 6-byte length go through to ReadMemory. The length is written back as 6.
  ASSERT_EQ(Vgc_DirectRegisterReadMemWithTimeOut64(b, 3, 0x200000000ull, buffer, &length, 9), 0);
  // WriteMem has no timeout argument; its recorded timeout must be 0. The plain 32-bit read, by
  // contrast, records 2000.
  ASSERT_EQ(Vgc_DirectRegisterWriteMem(b, 3, 0x40, buffer, 6), 0);

  // The 32-bit register read goes through ReadMemoryRaw, as one 4-byte read with swap 1.
  const auto raw = fixture.controller->CallsOf("ReadMemoryRaw");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].address, 0x80000000ull);  // no sign extension of the 32-bit address
  EXPECT_EQ(raw[0].length, 4u);
  EXPECT_EQ(raw[0].swap, 1u);
  EXPECT_EQ(raw[0].timeout, 2000u);
  const auto registers = fixture.controller->CallsOf("WriteRegister");
  ASSERT_EQ(registers.size(), 2u);
  EXPECT_EQ(registers[0].swap, 1u);  // any non-zero byteSwap
  EXPECT_EQ(registers[1].swap, 0u);
  EXPECT_EQ(registers[1].address, 0x100000020ull);
  // The 64-bit read with a timeout goes through ReadMemory, not ReadMemoryRaw.
  const auto reads = fixture.controller->CallsOf("ReadMemory");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].address, 0x200000000ull);
  EXPECT_EQ(reads[0].length, 6u);
  EXPECT_EQ(reads[0].timeout, 9u);
  EXPECT_EQ(length, 6u);
  const auto writes = fixture.controller->CallsOf("WriteMemory");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].length, 6u);
  EXPECT_EQ(writes[0].timeout, 0u);
}

}  // namespace
