/*
 * Opens simulated board 0 through Fg_Init and Vgc_initBoard, then scans it, storing the outcome in
 * scanned. Scan clears camera, scans ports, takes port 0's camera and sets each camera's stream
 * packet size, stopping at the first nonzero answer. The destructor frees only what was opened,
 * board before grabber.
 */
#include "SimBoardFixture.h"

namespace capi_test {

namespace {

constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kDiscoveryMs = 1000;
constexpr uint32_t kStreamPacketBytes = 4096;

}  // namespace

ScannedSimBoard::ScannedSimBoard() {
  grabber = Fg_Init(nullptr, 0);
  if (grabber == nullptr || Vgc_initBoard(grabber, 0, &board) != 0) return;
  scanned = Scan();
}

ScannedSimBoard::~ScannedSimBoard() {
  if (board != nullptr) Vgc_freeBoard(board);
  if (grabber != nullptr) Fg_FreeGrabber(grabber);
}

bool ScannedSimBoard::Scan() {
  // A failed rescan leaves camera null, not a stale handle.
  camera = nullptr;
  if (Vgc_scanPorts(board, kAllPorts, kDiscoveryMs, 0) != 0 ||
      Vgc_getCamera(board, 0, &camera) != 0) {
    return false;
  }
  const int32_t count = Vgc_getCameraCount(board);
  for (int32_t index = 0; index < count; ++index) {
    VgcCameraHandle* each = nullptr;
    uint32_t bytes = kStreamPacketBytes;
    if (Vgc_getCameraByIndex(board, static_cast<uint32_t>(index), &each) != 0 ||
        Vgc_setCameraPropertyWithType(each, "STREAMPACKETSIZE", &bytes, VGC_PROPERTY_TYPE_UINT32,
                                      nullptr) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace capi_test
