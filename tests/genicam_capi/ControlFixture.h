// Fixture of the feature-write, enumeration, command and description-file tests: a camera on the
// controller double connected to a description with writable features of each kind, enumerations
// and commands; and the records that a traced export is expected to write.
#pragma once

#include <string>
#include <vector>

#include "CapiFixture.h"

namespace capi_test {

// Registers of the control description (port 0, big-endian 32-bit unless said otherwise):
//   Width        Integer over 0x1000, 16 to 4096 in steps of 16
//   Gain         FloatReg 0x1004 RW        Enabled  Boolean over 0x1008
//   UserName     StringReg 0x1010 RW (16)  Model    StringReg 0x1030 RO (16)
//   Key          IntReg 0x1020 WO          Serial   IntReg 0x1024 RO
//   PixelFormat  Enumeration over 0x1040: Mono8 0x01080001, Mono16 0x01100007, RGB8 0x02180014
//   TestMode     Enumeration over 0x1044 (WO): Off 0, On 1
//   AcquisitionStart, AcquisitionStop  Commands writing 1 to 0x1050 and 0x1054; done when the
//                register reads back something else
std::string ControlDescription();

inline constexpr uint64_t kWidthAddress = 0x1000;
inline constexpr uint64_t kPixelFormatAddress = 0x1040;
inline constexpr uint64_t kAcquisitionStartAddress = 0x1050;
inline constexpr int64_t kMono8 = 0x01080001;
inline constexpr int64_t kMono16 = 0x01100007;

// The control description with a constant feature, Version (Integer of value 3, which the node map
// reads without the camera), listed first in Root.
std::string ControlDescriptionWithAConstantFirst();

// A camera on port 0 of a double board, connected to the control description (or another).
struct ControlledCamera {
  explicit ControlledCamera(std::string description = ControlDescription());
  // Makes the node map read the registers again after they were poked.
  void Invalidate();
  uint32_t Register(uint64_t address) const { return fixture.controller->PeekRegister(0, address); }

  DoubleBoard fixture;
  VgcCameraHandle* camera = nullptr;
};

// The records of one traced call of function (traced in file below impl/capi/) on this thread:
// the enter record, the failure line when failure is not empty, the leave record.
std::vector<std::string> ExpectedTrace(const std::string& file, const std::string& function,
                                       const std::string& arguments, const std::string& extra,
                                       const std::string& leaveTail, const std::string& failure);

}  // namespace capi_test
