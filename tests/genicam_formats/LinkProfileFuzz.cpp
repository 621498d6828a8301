// Feeds arbitrary text to the link-profile reader of each kind.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "formats/CxpLinkConfiguration.h"

// Each kind gets a fresh profile. A runtime_error from the reader counts as a refused input and
// moves on to the next kind. Any other exception, crash or out-of-range access is left for the
// fuzzer to report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexa::core::plex::CxpLinkConfiguration;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* kind : {"cxp", "clhs", "other"}) {
    auto profile = CxpLinkConfiguration::Create(kind);
    try {
      profile->LoadFromString(text);
    } catch (const std::runtime_error&) {
      continue;
    }
    // After a load succeeds, every slot of every group is read, up to kMaxLinksPerGroup, so a
    // group count that disagrees with the stored slots is hit.
    for (uint32_t g = 0; g < profile->GetLinkGroupCount(); ++g) {
      for (uint32_t slot = 0; slot < CxpLinkConfiguration::kMaxLinksPerGroup; ++slot) {
        profile->GetLinkPhyIndex(g, slot);
      }
    }
  }
  return 0;
}
