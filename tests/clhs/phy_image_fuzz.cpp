// Feeds arbitrary text to the PHY register image check: it either gives 280 words with the
// known ones in place or a reason, and never reads or allocates beyond what the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "clhs/ClhsPhyImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<uint16_t> words;
  std::string why;
  const bool usable = vexa::genicam::clhs::ParsePhyImage(text, &words, &why);
  if (usable != (words.size() == vexa::genicam::clhs::kPhyImageWords)) std::abort();
  if (!usable && why.empty()) std::abort();
  return 0;
}
