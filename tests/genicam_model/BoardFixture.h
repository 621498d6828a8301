// A board object whose link controller is the test double.
#pragma once

#include <memory>

#include "DiscoveryInfo.h"
#include "genicam_test/ControllerTestDouble.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"

namespace genicam_test {

using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCCameraInterface;

struct BoardWithDouble {
  explicit BoardWithDouble(uint32_t kind = kInterfaceCxp)
      : board(std::make_unique<VGCBoardInterface>()),
        controller(new ControllerTestDouble(board.get())) {
    board->AttachController(controller, kind);
  }

  // A camera configured as the port scan leaves it, not yet registered.
  std::unique_ptr<VGCCameraInterface> MakeCamera(uint32_t port, uint32_t masterId) {
    auto camera = std::make_unique<VGCCameraInterface>(&board->Controls(), port);
    camera->SetMasterId(masterId);
    camera->SetLinkConnected(true);
    return camera;
  }

  // Registers a camera on the board, which owns it from then on; null when refused.
  VGCCameraInterface* Add(std::unique_ptr<VGCCameraInterface> camera, int slot = -1) {
    if (board->AddCamera(camera.get(), slot) != 0) return nullptr;
    return camera.release();
  }

  std::unique_ptr<VGCBoardInterface> board;
  ControllerTestDouble* controller;  // owned by the board
};

}  // namespace genicam_test
