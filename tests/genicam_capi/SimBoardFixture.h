// The simulated CoaXPress board 0 through the frame-grabber stand-in and the public C interface,
// scanned, with its camera on port 0: for the tests of the C interface on a real controller.
#pragma once

#include <cstdint>

#include "capi/PublicInterface.h"
#include "grabcore.h"

namespace capi_test {

class ScannedSimBoard {
 public:
  // Opens and scans the board; scanned() tells whether every step answered 0.
  ScannedSimBoard();
  ~ScannedSimBoard();
  ScannedSimBoard(const ScannedSimBoard&) = delete;
  ScannedSimBoard& operator=(const ScannedSimBoard&) = delete;

  // Scans the board again, as an application does after the cameras' power came back (the
  // camera handles change), and gives each camera the stream packet size the scan leaves to
  // the application. True when every step answered 0.
  bool Scan();

  Fg_Struct* grabber = nullptr;
  VgcBoardHandle* board = nullptr;
  VgcCameraHandle* camera = nullptr;  // the camera of port 0
  bool scanned = false;
};

}  // namespace capi_test
