/*
 * Finds the Camera Link configuration of the design loaded on a board. GetCameraLinkMode picks a
 * method by board type: family A reads the design's "AACamPortConfig" register through the HAL,
 * family B probes the design for named mode parameters, and any other type throws.
 */
#include "FGWrapper.h"

#include "GenCP/GenCPException.h"
#include "bindings/HalBinding.h"
#include "bindings/KelrtBinding.h"
#include "outside/BoardTypes.h"

namespace vexa::genicam {
namespace {

// Thrown both when the register is missing and when its read fails, so callers cannot tell the two
// apart.
constexpr const char* kNoConfiguration = "Cannot detect Applet configuration.";

struct ModeParameter {
  const char* name;
  int32_t mode;
};

// Tested in this order; the first the design has decides.
constexpr ModeParameter kModeParameters[] = {
    {"Device1\\Process0\\Camera\\BaseMode", kCameraLinkBase},
    {"Device1\\Process0\\Camera\\MediumMode", kCameraLinkMedium},
    {"Device1\\Process0\\Camera\\FullMode", kCameraLinkFull},
    {"Device1\\Process0\\Cam\\FullMode", kCameraLinkFull},
};

}  // namespace

bool IsBoardFamilyA(uint32_t boardType) {
  return boards::IsCameraLinkRegisterClass(boardType);
}

bool IsBoardFamilyB(uint32_t boardType) {
  return boards::IsCameraLinkParameterClass(boardType);
}

std::shared_ptr<FGWrapper> FGWrapper::Create(VHalDevice* device, KelDesign* design,
                                             uint32_t boardType) {
  // Built with new because the constructor is private, which make_shared cannot reach.
  return std::shared_ptr<FGWrapper>(new FGWrapper(device, design, boardType));
}

int32_t FGWrapper::GetCameraLinkMode() const {
  // Family A is tested first, so a type in both families is read by register.
  if (IsBoardFamilyA(boardType_)) return ReadCameraLinkModeRegister();
  if (IsBoardFamilyB(boardType_)) return FindCameraLinkModeParameter();
  throw gencp_error("Cannot interpret board type.");
}

int32_t FGWrapper::ReadCameraLinkModeRegister() const {
  const int32_t address = KelGetRegisterByName(design_, "AACamPortConfig");
  // An address below 1 counts as "no such register".
  if (address < 1) throw gencp_error(kNoConfiguration);
  uint64_t value = 0;
  if (VHalRegisterRead(device_, static_cast<uint32_t>(address), &value) < 0) {
    throw gencp_error(kNoConfiguration);
  }
  // For example, 2 gives Full, while 7 falls to Base.
  switch (value) {
    case 1:
      return kCameraLinkMedium;
    case 2:
      return kCameraLinkFull;
    default:
      return kCameraLinkBase;
  }
}

int32_t FGWrapper::FindCameraLinkModeParameter() const {
  for (const ModeParameter& parameter : kModeParameters) {
    // Only presence counts, and the parameter's value is not read; a design with MediumMode and
    // FullMode gives Medium.
    if (KelGetRegisterByName(design_, parameter.name) > 0) return parameter.mode;
  }
  // Unlike family A, a design without a configuration does not throw here.
  return kCameraLinkNone;
}

}  // namespace vexa::genicam
