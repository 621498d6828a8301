// What every board handle, thread and program shares of one camera port's link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Locks.h"
#include "vexa/tools/logging/Logger.h"

namespace vexa::genicam {

// The link of camera port `port` of board `boardIndex` as this program reaches it (Of), shared by
// every board handle of the board and every thread:
// - the port's link work, one piece at a time for every handle and thread of every program on the
//   board index (CameraLinkWork): the threads of this program take turns (`work`, in the order
//   they asked), and the turn's thread takes the port's link-work lock, which every program finds
//   as it finds the port's exchange lock ("<port's lock file>.linkwork", root's file of the
//   installation first, else a users' one; NamedLock), held by the kernel, so that a program that
//   ends lets it go;
// - the MDIO bus of the port's PHY (the Camera Link HS board with PHYs; a design with one bus for
//   both PHYs uses port 0's): one access, a command and the status reads of its result, at a time
//   for every handle and thread, since the bus answers a status read with the result of the last
//   command written, whoever wrote it.
// A fork's child holds none of the locks its parent's threads held or waited for.
struct CameraPortLink {
  // The port's link in this program, made at its first use.
  static CameraPortLink& Of(uint32_t boardIndex, uint32_t port);
  // The name of the link-work lock of a port, beside the port's exchange lock.
  static std::string LinkWorkName(uint32_t boardIndex, uint32_t port);

  FairLock work;
  FairLock mdio;
  // The port's link-work lock, opened by the first holder of `work` that needs it, and kept.
  std::unique_ptr<NamedLock> shared GUARDED_BY(work);
};

// Holds the link work of the ports of a mask (ascending) of a board for a scope, for every handle
// and thread of every program on the board index. A port scan holds every port of its board, a
// camera's link connection and its link configuration the camera's ports, each for the whole of
// it, so that none of them meets the camera's links half brought up, down for another one's
// configuration, or its record half rebuilt, and no two discoveries undo each other's resets and
// bit rates. Inside it a holder takes the ports' exchanges, each for one exchange (never the other
// way round): a link work never waits for a lock it holds up, and an opening, a release or a read
// of another handle or program, which take exchanges and never the link work, waits for the one
// exchange under way, never for a whole scan.
//
// A wait for a port's link work is bounded by each holder's hold, not by the queue before it: it
// gives up only once one holder (a thread of this program, or another program) has held the
// port's link work for WaitMs() of the wait, longer than the longest link work that does not fail
// (a link configuration with its wait for its links, a port scan with its wait for links, which
// ScanLinkWaitLimitMs() bounds, and the accesses of either); behind several holders, each within
// the bound, it goes on to its turn. When one holds it past that, an error record on logger names
// the port, the holder and how long it waited for it, and the constructor throws
// templates::platform::InterProcessLockError "can not take the requested lock" (-1019 at the C
// interface) with the ports taken given back; so it does where the port's link-work lock file
// can be neither made nor opened (the lock's own record names it).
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
  // Takes the link work of one port: empty, else the text of the error record written.
  std::string Take(uint32_t port, tools::logging::Logger* logger);
  void Release();

  const uint32_t boardIndex_;
  // The ports whose turn, and whose link-work lock, this object holds.
  uint32_t turns_ = 0;
  uint32_t held_ = 0;
};

}  // namespace vexa::genicam
