/*
 * Maps codes to values through three constant tables, one per function, each scanned from the
 * start until a match. The tables are pixel-format codes to bit depth and colour flag, trigger
 * output source codes to select values, and source-code ranges to an inversion flag. There is no
 * shared state, so the functions can be called in any order.
 */
#include "FormatTables.h"

namespace vexa::wrapper {
namespace {

// colour is 0 for every mono entry and 1 for every colour entry.
struct PixelFormat {
  std::int32_t code;
  std::int32_t bits;
  std::int32_t colour;
};

// Mono formats (0x101 to 0x105 and the packed families 0x31x to 0x34x), then colour formats
// (0x40x and 0x50x).
constexpr PixelFormat kPixelFormats[] = {
    {0x101, 8, 0},  {0x311, 8, 0},  {0x321, 8, 0},  {0x331, 8, 0},  {0x341, 8, 0},  {0x102, 10, 0},
    {0x312, 10, 0}, {0x322, 10, 0}, {0x332, 10, 0}, {0x342, 10, 0}, {0x103, 12, 0}, {0x313, 12, 0},
    {0x323, 12, 0}, {0x333, 12, 0}, {0x343, 12, 0}, {0x104, 14, 0}, {0x314, 14, 0}, {0x324, 14, 0},
    {0x334, 14, 0}, {0x344, 14, 0}, {0x105, 16, 0}, {0x401, 8, 1},  {0x501, 8, 1},  {0x402, 10, 1},
    {0x502, 10, 1}, {0x403, 12, 1}, {0x503, 12, 1}, {0x404, 14, 1}, {0x504, 14, 1}, {0x405, 16, 1},
    {0x505, 16, 1},
};

// Several codes share one value: 1, 7, 51 and 61 all select 1.
struct SelectValue {
  std::int32_t code;
  std::int32_t value;
};

// Source codes with a select value of their own; every other code selects 0.
constexpr SelectValue kSelectValues[] = {
    {1, 1},   {7, 1},   {51, 1},  {61, 1},  {2, 2},   {8, 2},   {52, 2},  {62, 2},  {3, 3},
    {9, 3},   {53, 3},  {63, 3},  {54, 4},  {64, 4},  {55, 5},  {65, 5},  {56, 6},  {66, 6},
    {57, 7},  {67, 7},  {10, 8},  {20, 8},  {11, 9},  {21, 9},  {12, 10}, {22, 10}, {13, 11},
    {23, 11}, {14, 12}, {24, 12}, {15, 13}, {25, 13}, {16, 14}, {26, 14}, {17, 15}, {27, 15},
    {30, 16}, {40, 16}, {31, 17}, {41, 17}, {32, 18}, {42, 18}, {33, 19}, {43, 19}, {4, 20},
    {5, 20},  {68, 21}, {76, 21}, {69, 22}, {77, 22}, {70, 23}, {78, 23}, {71, 24}, {79, 24},
    {72, 25}, {80, 25}, {73, 26}, {81, 26}, {74, 27}, {82, 27}, {75, 28}, {83, 28},
};

// Both ends are inclusive.
struct CodeRange {
  std::int32_t first;
  std::int32_t last;
};

// Source codes that invert the output.
constexpr CodeRange kInvertedCodes[] = {{5, 9}, {20, 27}, {40, 43}, {60, 67}};

}  // namespace

// Stops at the first matching code, so code 0x402 sets bits to 10 and colour to 1. Because nothing
// is written on a miss, callers must preset both outputs to get defaults.
void pixelFormatBits(std::int32_t code, std::int32_t* bits, std::int32_t* colour) {
  for (const PixelFormat& format : kPixelFormats) {
    if (format.code != code) continue;
    *bits = format.bits;
    *colour = format.colour;
    return;
  }
}

// Code 52 returns 2 and code 75 returns 28, while code 6 is absent from the table and falls
// through to 0.
std::int32_t triggerOutputSelectValue(std::int32_t code) {
  for (const SelectValue& entry : kSelectValues) {
    if (entry.code == code) return entry.value;
  }
  return 0;
}

// Code 20 and code 27 both return 1 because the ends count, but 28 returns 0 since no range covers
// it.
std::int32_t triggerOutputInverted(std::int32_t code) {
  for (const CodeRange& range : kInvertedCodes) {
    if (code >= range.first && code <= range.last) return 1;
  }
  return 0;
}

}  // namespace vexa::wrapper
