// What every board handle and thread of this program shares of one camera port's link.
#pragma once

#include <cstdint>

#include "Locks.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

// The link of camera port `port` of board `boardIndex` in this program (Of), shared by every board
// handle of the board and every thread:
// - the port's link work, one step at a time (CameraLinkWork): a port scan holds every port of its
//   board, a camera's link connection and its link configuration the camera's ports, each for the
//   whole of it, so that none of them meets the camera's links half brought up, down for another
//   one's configuration, or its record half rebuilt;
// - the MDIO bus of the port's PHY (the Camera Link HS board with PHYs; a design with one bus for
//   both PHYs uses port 0's): one access, a command and the status reads of its result, at a time
//   for every handle and thread, since the bus answers a status read with the result of the last
//   command written, whoever wrote it.
// A fork's child holds none of the locks its parent's threads held or waited for.
struct CameraPortLink {
  // The port's link in this program, made at its first use.
  static CameraPortLink& Of(uint32_t boardIndex, uint32_t port);

  FairLock work;
  FairLock mdio;
};

// Holds the link work of the ports of a mask (ascending) of a board for a scope, for the handles
// and threads of this program. A wait for a port's link work is bounded by each holder's hold,
// not by the queue before it: it gives up only once one holder has held the port's link work for
// WaitMs(), longer than the longest link work that does not fail (a link configuration with its
// wait for its links, a port scan with its wait for links, which ScanLinkWaitLimitMs() bounds,
// and the accesses of either); behind several holders, each within the bound, it goes on to its
// turn. When one holds it past that, an error record on logger names the port, the holding
// thread and how long it has held it, and the constructor throws
// templates::platform::InterProcessLockError "can not take the requested lock" (-1019 at the C
// interface) with the ports taken given back.
class CameraLinkWork {
 public:
  // The hold of one holder that a wait for the link work waits out: two minutes. (The project's
  // test builds take a shorter one from VEXA_TEST_LINK_WORK_WAIT_MS; an installation never
  // reads it.)
  static uint32_t WaitMs();
  // The longest wait for links of a port scan, which holds the link work of every port of its
  // board meanwhile: half of WaitMs(), so that the scan's steps around its wait (the cameras
  // identified and read, the applet's camera operators allocated) fit in the other half.
  static uint32_t ScanLinkWaitLimitMs();

  CameraLinkWork(uint32_t boardIndex, uint32_t portMask, tools::logging::Logger* logger);
  ~CameraLinkWork();
  CameraLinkWork(const CameraLinkWork&) = delete;
  CameraLinkWork& operator=(const CameraLinkWork&) = delete;

 private:
  void Release();

  const uint32_t boardIndex_;
  uint32_t held_ = 0;
};

}  // namespace vexa::genicam
