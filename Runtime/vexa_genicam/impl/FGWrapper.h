// A board as the Camera Link control reaches it: its HAL device handle, its hardware-design
// handle and its board type, and the Camera Link configuration of the loaded design.
#pragma once

#include <cstdint>
#include <memory>

#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

namespace vexa::genicam {

// Camera Link configurations of a design.
constexpr int32_t kCameraLinkBase = 2;
constexpr int32_t kCameraLinkMedium = 3;
constexpr int32_t kCameraLinkFull = 4;
constexpr int32_t kCameraLinkNone = 5;

// Camera Link boards whose designs publish their configuration in the register
// "AACamPortConfig".
bool IsBoardFamilyA(uint32_t boardType);
// Camera Link boards whose designs name their configuration by a mode parameter.
bool IsBoardFamilyB(uint32_t boardType);

class FGWrapper {
 public:
  static std::shared_ptr<FGWrapper> Create(VHalDevice* device, KelDesign* design,
                                           uint32_t boardType);

  VHalDevice* GetDeviceHandle() const { return device_; }
  KelDesign* GetDesignHandle() const { return design_; }
  uint32_t GetBoardType() const { return boardType_; }

  // The Camera Link configuration (kCameraLinkBase .. kCameraLinkNone). Throws gencp_error
  // "Cannot interpret board type." for a board type of neither family, and "Cannot detect
  // Applet configuration." when the configuration register is absent or unreadable.
  int32_t GetCameraLinkMode() const;

  // Family A: the configuration register's value 0, 1, 2 as Base, Medium, Full (any other
  // value as Base); throws gencp_error "Cannot detect Applet configuration.".
  int32_t ReadCameraLinkModeRegister() const;
  // Family B: the configuration of the first mode parameter the design has, kCameraLinkNone
  // when it has none.
  int32_t FindCameraLinkModeParameter() const;

 private:
  FGWrapper(VHalDevice* device, KelDesign* design, uint32_t boardType)
      : device_(device), design_(design), boardType_(boardType) {}

  VHalDevice* const device_;
  KelDesign* const design_;
  const uint32_t boardType_;
};

}  // namespace vexa::genicam
