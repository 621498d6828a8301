// Fuzz target: acknowledgement words as the board delivers them (host decoder) and command
// packets as the camera receives them (simulated camera's decoder and register map).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SimCamera.h"
#include "cxp/CBufferRW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vexa::genicam::cxp::CBufferRW;
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  uint32_t buffer[64];
  uint32_t copied = 0, wait = 0;
  for (bool swap : {false, true}) {
    CBufferRW(0, nullptr, 64, 510, false, swap)
        .GetDataFromRawPacket(words.data(), words.size(), buffer, 64, &copied);
  }
  CBufferRW::CheckAckCode(words.data(), words.size(), &wait);
  CBufferRW::CheckAckForm(words.data(), words.size());

  static vexa_sim::cxp::SimCamera* camera = [] {
    auto* c = new vexa_sim::cxp::SimCamera(vexa_sim::cxp::CameraSetup{},
                                           *new vexa::sim::StateSpace);
    c->SetPowered(true);
    return c;
  }();
  camera->HandleCommand(0, std::vector<uint8_t>(data, data + size));
  return 0;
}
