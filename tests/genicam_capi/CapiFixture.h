// Fixtures of the C interface tests: a board handle whose link controller is the test double,
// a camera on it, a GenICam description for the camera, and the records of the library logger
// "vexa.genicam.lib" captured from the staged logging back-end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capi/PublicInterface.h"
#include "genicam_test/ControllerTestDouble.h"
#include "model/VGCBoardInterface.h"
#include "model/VGCCameraInterface.h"
#include "vexa_test/LogCapture.h"

namespace capi_test {

using genicam_test::ControllerTestDouble;
using vexa::genicam::VGCBoardInterface;
using vexa::genicam::VGCCameraInterface;

inline std::string StageDir() {
  const char* stage = std::getenv("VEXA_STAGE_DIR");
  return stage != nullptr ? stage : "";
}

// Records of the library logger.
class LibraryRecords {
 public:
  LibraryRecords() : capture_(StageDir() + "/bin/liblogrelay-dispatcher.so") {}

  // Full texts of the records at level (0: any level).
  std::vector<std::string> Texts(uint32_t level = 0) const {
    std::vector<std::string> out;
    for (const auto& record : capture_.Records()) {
      if (record.loggerName != "vexa.genicam.lib") continue;
      if (level == 0 || record.level == level) out.push_back(record.text);
    }
    return out;
  }
  // Texts after the key part's "|".
  std::vector<std::string> Messages(uint32_t level = 0) const {
    std::vector<std::string> out;
    for (const std::string& text : Texts(level)) out.push_back(text.substr(text.find('|') + 1));
    return out;
  }
  bool HasMessage(const std::string& message, uint32_t level = 0) const {
    for (const std::string& m : Messages(level)) {
      if (m == message) return true;
    }
    return false;
  }
  void Clear() { capture_.Clear(); }
  void SetLevel(uint32_t level) { capture_.SetLevel("vexa.genicam.lib", level); }

  // The level of a feature call's refusal line: the lookup's answer for a camera not connected
  // is no failure but a detail record (2); every other refusal, a feature the camera does not
  // have as asked among them, is an error (5).
  static uint32_t RefusalLevel(const std::string& message) {
    return message == "Failed to get camera node map" ? 2 : 5;
  }

 private:
  vexa_test::LogCapture capture_;
};

// A board handle with the test double as controller. Its cameras are registered as a port
// scan leaves them.
struct DoubleBoard {
  explicit DoubleBoard(uint32_t kind = kInterfaceCxp)
      : board(new VGCBoardInterface()), controller(new ControllerTestDouble(board)) {
    board->AttachController(controller, kind);
  }
  ~DoubleBoard() { delete board; }
  DoubleBoard(const DoubleBoard&) = delete;
  DoubleBoard& operator=(const DoubleBoard&) = delete;

  // A camera with a physical link on port, registered on the board and known to the
  // controller's discovery information.
  VGCCameraInterface* AddCamera(uint32_t port = 0, uint32_t masterId = 1) {
    auto camera = std::make_unique<VGCCameraInterface>(&board->Controls(), port);
    camera->SetMasterId(masterId);
    camera->SetLinkConnected(true);
    camera->SetLinkFgPort(0, port);
    controller->Info().SetCameraPort(port, masterId, 0);
    if (board->AddCamera(camera.get(), -1) != 0) return nullptr;
    return camera.release();
  }

  VgcBoardHandle* board;
  ControllerTestDouble* controller;  // owned by the board
};

// A description with one feature per kind, over registers of the camera's port:
//   Width   IntReg 0x1000 RW      Gain    FloatReg 0x1004 RW (4 bytes)
//   Enabled Boolean over 0x1008   Label   StringReg 0x1010 (16 bytes)
//   Secret  IntReg 0x1020 WO      Hidden  IntReg 0x1024, never available
std::string FeatureDescription();

}  // namespace capi_test
