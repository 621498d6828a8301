// Storing and restoring a board's low-level link profile through its link controller.
#include <sstream>
#include <string>

#include "StatusCodes.h"
#include "cxplink/CxpBitRates.h"
#include "filesave/BoundedFileRead.h"
#include "filesave/FileReasons.h"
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

// Why CheckBoard refused the board.
const char* BoardRefusal(int status) {
  return status == kNoController ? "the board has no link controller"
                                 : "the board is not a CoaXPress board";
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

int LowLevelLinkProfileText(VGCInterface& board, const char* fileName, std::string& text) {
  if (const int status = CheckBoard(board)) {
    RecordNotSaved(kLowLevelProfile, fileName, BoardRefusal(status));
    return status;
  }
  LowLevelLinkProfile profile;
  profile.mapping = board.GetPortMapping();
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    profile.appletLinks[port] = {board.GetAppletMasterId(port), board.GetAppletExtensionId(port)};
    profile.downlinkSpeeds[port] =
        static_cast<int32_t>(board.GetController()->GetDownlinkSpeed(port));
  }
  TextInMemory made;
  if (!profile.Write(made)) {
    RecordNotSaved(kLowLevelProfile, fileName, "the profile could not be written in memory");
    return kFileError;
  }
  text = made.str();
  return 0;
}

int SaveLowLevelLinkProfile(const char* fileName, const std::string& text) {
  return SaveTextFile(kLowLevelProfile, fileName, text, LowLevelLinkProfile::kMaxFileBytes) ==
                 TextFileSaved::kSaved
             ? 0
             : kFileError;
}

LowLevelLinkProfileFile ReadLowLevelLinkProfile(const char* fileName) {
  LowLevelLinkProfileFile read;
  const auto refuse = [&read](int status, std::string why) {
    read.status = status;
    read.refusal = std::move(why);
    return std::move(read);
  };
  // Read whole under the lock that saves respect, so that no half-saved file is read.
  std::string text;
  int systemError = 0;
  const filesave::BoundedReadResult result =
      filesave::ReadBoundedFile(fileName, LowLevelLinkProfile::kMaxFileBytes, text, &systemError);
  if (result != filesave::BoundedReadResult::kRead) {
    return refuse(kFileError, filesave::ReadFailureReason(result, systemError,
                                                          LowLevelLinkProfile::kMaxFileBytes));
  }
  std::istringstream in(text);
  // Memory that runs out while the text is parsed passes on as std::bad_alloc, where the stream
  // would otherwise swallow it and end the profile early.
  in.exceptions(std::ios::badbit);
  std::string why;
  if (!read.profile.Read(in, &why)) return refuse(kInvalidProfile, std::move(why));
  return read;
}

int ApplyLowLevelLinkProfile(VGCInterface& board, const LowLevelLinkProfileFile& read,
                             std::string* refusal) {
  std::string why;
  const auto refuse = [&refusal, &why](int status) {
    if (refusal != nullptr) *refusal = std::move(why);
    return status;
  };
  if (const int status = CheckBoard(board)) {
    why = BoardRefusal(status);
    return refuse(status);
  }
  if (read.status != 0) {
    why = read.refusal;
    return refuse(read.status);
  }
  const LowLevelLinkProfile& profile = read.profile;
  std::array<AppletLink, LowLevelLinkProfile::kPorts> current;
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    current[port] = {board.GetAppletMasterId(port), board.GetAppletExtensionId(port)};
  }
  LowLevelRestorePlan plan;
  if (const int status = PlanLowLevelRestore(profile, current, &plan, &why)) {
    return refuse(status);
  }

  FirmwareControllerBase& controller = *board.GetController();
  // A recorded bit rate the board does not run is refused before anything is applied; 0 (the
  // port had no link when the profile was stored) is handed on as before.
  for (uint32_t port = 0; port < LowLevelLinkProfile::kPorts; ++port) {
    if (plan.setSpeed[port] && plan.speed[port] != 0 &&
        !RunsCoaXPressBitRate(controller.GetBoardType(), static_cast<uint32_t>(plan.speed[port]))) {
      why = "speed_" + std::to_string(port) + "=" + std::to_string(plan.speed[port]) +
            " is no bit rate of the board's links";
      return refuse(kInvalidProfile);
    }
  }
  if (controller.SetControlCoreResetState(kAllPorts, kCoresInReset) != 0) {
    why = "the controller refused to hold the control cores in reset";
    return refuse(kControllerRefused);
  }
  const int applied = ApplyWhileInReset(board, controller, plan);
  // The cores are released whatever happened while they were held.
  const int released = controller.SetControlCoreResetState(kAllPorts, kCoresRunning);
  if (applied != 0 || released != 0) {
    why = applied != 0 ? "the controller refused the port mapping"
                       : "the controller refused to release the control cores";
    return refuse(kControllerRefused);
  }
  return 0;
}

}  // namespace vexa::genicam
