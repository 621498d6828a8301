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
// - the resets of a link that the board's own threads bring up (Camera Link HS): one at a time for
//   all handles (whether another handle or program uses the link is the kernel's to say:
//   BoardPortUsers);
// - the MDIO bus of the port's PHY (the Camera Link HS board with PHYs; a design with one bus for
//   both PHYs uses port 0's): one access, a command and the status reads of its result, at a time
//   for every handle and thread, since the bus answers a status read with the result of the last
//   command written, whoever wrote it.
// A fork's child holds none of the locks its parent's threads held or waited for.
struct CameraPortLink {
  // The port's link in this program, made at its first use.
  static CameraPortLink& Of(uint32_t boardIndex, uint32_t port);

  FairLock work;
  FairLock resets;
  FairLock mdio;
};

// Holds the link work of the ports of a mask (ascending) of a board for a scope, for the handles
// and threads of this program. The waits are bounded by kWaitMs in all: longer than the longest
// link work that does not fail (a link configuration's wait for its links, a scan's wait, with
// the accesses of either); when another holds it past that, an error record on logger names the
// port and its holder, and the constructor throws templates::platform::InterProcessLockError
// "can not take the requested lock" (-1019 at the C interface) with the ports taken given back.
class CameraLinkWork {
 public:
  static constexpr uint32_t kWaitMs = 120000;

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
