// Camera description files of real-camera size and shape for the load benchmark, made here
// because real cameras' files cannot be shipped: indented text with comments, groups,
// categories, long tool tips and descriptions, feature/register pairs guarded by
// implementation and availability flags, selectors, enumerations with many entries,
// converters and formulas, StructRegs whose address is an inline IntSwissKnife, commands and
// strings. The same seed and size always give the same text. Registers lie below 0x10000, in
// the memory of the aravis fake camera.
#pragma once

#include <cstddef>
#include <string>

namespace genapi_bench {

// A whole description of about `targetBytes` bytes.
std::string GenerateDescription(size_t targetBytes, unsigned seed);

}  // namespace genapi_bench
