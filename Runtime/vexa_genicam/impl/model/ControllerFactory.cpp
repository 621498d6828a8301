// The board's controller factory: which link controller serves which board types.
#include <string>
#include <vector>

#include <vexa/tools/logging/LogRecord.h>
#include <vexa/tools/logging/Logging.h>

#include "StatusCodes.h"
#include "bindings/HalBinding.h"
#include "cameralink/CameraLinkController.h"
#include "clhs/ClhsController.h"
#include "clhs/ClhsPhyImage.h"
#include "cxplink/CxpController.h"
#include "model/FirmwareControllerBase.h"
#include "model/VGCInterface.h"
#include "outside/BoardRecord.h"
#include "outside/BoardTypes.h"

namespace vexa::genicam {

namespace {

using vexa::genicam::status::kBoardTypeNoGenICam;
using vexa::genicam::status::kInvalidArgument;
using vexa::genicam::status::kOk;

// The PHY register image of the MDIO board; a file that is missing or wrong is logged with the
// reason.
bool LoadPhyImageFor(std::vector<uint16_t>* image) {
  const std::string path = clhs::PhyImagePath();
  std::string why;
  if (clhs::LoadPhyImage(path, image, &why)) return true;
  vexa::tools::logging::LogThreadRecord(
      vexa::tools::logging::Logging::GetLogger("vexa.genicam.ClhsController"), 5,
      "Cannot use the PHY register image \"" + path + "\": " + why +
          "; the board with external PHYs is not served");
  return false;
}

using ControllerMaker = FirmwareControllerBase* (*)(VHalDevice* device, KelDesign* design,
                                                    VGCInterface* owner, uint8_t flag,
                                                    uint32_t portMask);

struct ControllerRow {
  bool (*servesBoardType)(uint32_t boardType);
  InterfaceKind kind;
  // Null while the library has no such controller yet: its board types answer -1011.
  ControllerMaker make;
};

// Tested in this order.
constexpr ControllerRow kControllerRows[] = {
    // Camera Link HS: forward error correction on, bit 0 of flag forces the link reset. The
    // board with external PHYs needs their register image from the installation; without a
    // usable one it answers -1011.
    {vexa::boards::IsCameraLinkHsBoard, kInterfaceClhs,
     [](VHalDevice* device, KelDesign* design, VGCInterface* owner, uint8_t flag,
        uint32_t portMask) -> FirmwareControllerBase* {
       std::vector<uint16_t> phyImage;
       if (vexa::boards::IsMdioBoard(VHalGetBoardInfoInt(device, "board/type")) &&
           !LoadPhyImageFor(&phyImage)) {
         return nullptr;
       }
       return new ClhsController(device, design, owner, true, (flag & 1) != 0, portMask,
                                 std::move(phyImage));
     }},
    {vexa::boards::IsCoaXPressBoard, kInterfaceCxp,
     [](VHalDevice* device, KelDesign* design, VGCInterface* owner, uint8_t, uint32_t)
         -> FirmwareControllerBase* { return new CxpController(device, design, owner, 0, false); }},
    {vexa::boards::IsCameraLinkBoard, kInterfaceCameraLink,
     [](VHalDevice* device, KelDesign* design, VGCInterface* owner, uint8_t, uint32_t)
         -> FirmwareControllerBase* { return new CameraLinkController(device, design, owner); }},
};

// Minimum firmware version (major * 256 + minor) for the camera topology check, per CoaXPress
// board family.
struct TopologyFirmwareRow {
  int family;
  uint32_t minimumVersion;
};
constexpr TopologyFirmwareRow kTopologyFirmware[] = {{1, 0x20B}, {2, 0x102}, {3, 0x303}};

}  // namespace

int VGCInterface::CreateController(Fg_Struct* boardRecord, uint8_t flag, uint32_t portMask) {
  if (boardRecord == nullptr) return kInvalidArgument;
  VHalDevice* device = vexa::outside::BoardRecordDevice(boardRecord);
  KelDesign* design = vexa::outside::BoardRecordDesign(boardRecord);
  const uint32_t boardType = VHalGetBoardInfoInt(device, "board/type");
  for (const ControllerRow& row : kControllerRows) {
    if (!row.servesBoardType(boardType)) continue;
    if (row.make == nullptr) break;
    AttachController(row.make(device, design, this, flag, portMask), row.kind);
    boardClass_ = ClassifyBoardType(boardType);
    break;
  }
  if (controller_ == nullptr) return kBoardTypeNoGenICam;
  controller_->ResetPortMapping();
  controller_->PostCreate();
  return kOk;
}

void VGCInterface::AttachController(FirmwareControllerBase* controller, uint32_t kind) {
  delete controller_;
  controller_ = controller;
  interfaceKind_ = controller != nullptr ? kind : kInterfaceNone;
}

uint32_t VGCInterface::ClassifyBoardType(uint32_t boardType) {
  if (vexa::boards::IsCoaXPressBoard(boardType)) return 1;
  if (vexa::boards::IsCameraLinkBoard(boardType)) return 2;
  if (vexa::boards::IsCameraLinkHsBoard(boardType)) return 4;
  return 0;
}

bool VGCInterface::HasTopologyCheckFirmware() const {
  if (controller_ == nullptr) return false;
  const int family = vexa::boards::CoaXPressBoardFamily(controller_->GetBoardType());
  for (const TopologyFirmwareRow& row : kTopologyFirmware) {
    if (row.family == family) return controller_->GetFirmwareVersion() >= row.minimumVersion;
  }
  return false;
}

bool VGCInterface::IsClhsController() const {
  return controller_ != nullptr && vexa::boards::IsCameraLinkHsBoard(controller_->GetBoardType());
}

}  // namespace vexa::genicam
