// Storing and restoring a board's low-level link profile through its link controller.
#include <sstream>
#include <string>

#include "StatusCodes.h"
#include "cxplink/CxpBitRates.h"
#include "filesave/BoundedFileRead.h"
#include "formats/LowLevelLinkProfile.h"
#include "formats/TextFileSave.h"
#include "model/FirmwareControllerBase.h"
#include "model/VGCInterface.h"

namespace vexa::genicam {
namespace {

constexpr int kNoController = status::kInvalidBoard;
constexpr int kFileError = status::kFileAccess;
constexpr int kInvalidProfile = status::kInvalidArgument;
constexpr int kControllerRefused = status::kInternal;
constexpr int kNotCoaXPress = status::kNotImplemented;

constexpr uint32_t kAllPorts = 0xF;
constexpr uint32_t kCoresInReset = 6;
constexpr uint32_t kCoresRunning = 0;

int CheckBoard(VGCInterface& board) {
  if (board.GetController() == nullptr) return kNoController;
  if (!board.IsCxp()) return kNotCoaXPress;
  return 0;
}

// Sets the bit rates and the mapping while the cores are held in reset.
int ApplyWhileInReset(VGCInterface& board, FirmwareControllerBase& controller,
                      const LowLevelRestorePlan& plan) {
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    if (plan.setSpeed[port]) {
      controller.SetLinkSpeed(port, static_cast<uint32_t>(plan.speed[port]));
    }
  }
  return board.SetPortMapping(plan.mapping) == 0 ? 0 : kControllerRefused;
}

}  // namespace

int StoreLowLevelLinkProfile(VGCInterface& board, const char* fileName) {
  if (const int status = CheckBoard(board)) return status;
  LowLevelLinkProfile profile;
  profile.mapping = board.GetPortMapping();
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    profile.appletLinks[port] = {board.GetAppletMasterId(port), board.GetAppletExtensionId(port)};
    profile.downlinkSpeeds[port] =
        static_cast<int32_t>(board.GetController()->GetDownlinkSpeed(port));
  }
  TextInMemory text;
  const bool saved = profile.Write(text) &&
                     SaveTextFile(fileName, text.str(), LowLevelLinkProfile::kMaxFileBytes) ==
                         TextFileSaved::kSaved;
  return saved ? 0 : kFileError;
}

int RestoreLowLevelLinkProfile(VGCInterface& board, const char* fileName) {
  if (const int status = CheckBoard(board)) return status;
  // Read whole under the lock that saves respect, so that no half-saved file is read.
  std::string text;
  if (filesave::ReadBoundedFile(fileName, LowLevelLinkProfile::kMaxFileBytes, text) !=
      filesave::BoundedReadResult::kRead) {
    return kFileError;
  }
  std::istringstream in(text);
  LowLevelLinkProfile profile;
  if (!profile.Read(in)) return kInvalidProfile;

  std::array<AppletLink, LowLevelLinkProfile::kPorts> current;
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    current[port] = {board.GetAppletMasterId(port), board.GetAppletExtensionId(port)};
  }
  LowLevelRestorePlan plan;
  if (const int status = PlanLowLevelRestore(profile, current, &plan)) return status;

  FirmwareControllerBase& controller = *board.GetController();
  // A recorded bit rate the board does not run is refused before anything is applied; 0 (the
  // port had no link when the profile was stored) is handed on as before.
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    if (plan.setSpeed[port] && plan.speed[port] != 0 &&
        !RunsCoaXPressBitRate(controller.GetBoardType(), static_cast<uint32_t>(plan.speed[port]))) {
      return kInvalidProfile;
    }
  }
  if (controller.SetControlCoreResetState(kAllPorts, kCoresInReset) != 0) {
    return kControllerRefused;
  }
  const int applied = ApplyWhileInReset(board, controller, plan);
  // The cores are released whatever happened while they were held.
  const int released = controller.SetControlCoreResetState(kAllPorts, kCoresRunning);
  if (applied != 0 || released != 0) return kControllerRefused;
  return 0;
}

}  // namespace vexa::genicam
