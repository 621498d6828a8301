// Board-type ids of the TB-1200 family: the numbers the HAL answers for "board/type".
//
// One list, shared by the camera-control library's board-type tables and by the simulated
// HAL, so that a board type means the same board everywhere. The class predicates below are
// the tables that pick controllers and board-dependent behaviour; add a board by adding its
// row and its class memberships here.
#pragma once

#include <cstdint>

// X(constant, id, display name)
#define VEXA_BOARD_TYPES(X)                                                       \
  /* CoaXPress, four ports up to 6250 Mbit/s, transceivers programmed over DRP */ \
  X(kBoardTb1200Cxp6x4, 0xB210u, "TB-1200-CXP6-x4")                               \
  /* CoaXPress, two ports up to 6250 Mbit/s, DRP or bit-rate registers */         \
  X(kBoardTb1200Cxp6x2, 0xB211u, "TB-1200-CXP6-x2")                               \
  /* CoaXPress, four ports up to 12500 Mbit/s, status and bit-rate registers */   \
  X(kBoardTb1200Cxp12x4, 0xB220u, "TB-1200-CXP12-x4")                             \
  /* CoaXPress, one port up to 12500 Mbit/s */                                    \
  X(kBoardTb1200Cxp12x1, 2915u, "TB-1200-CXP12-x1")                               \
  /* Camera Link, configuration published in the design register */               \
  X(kBoardTb1200ClFull, 0xB230u, "TB-1200-CL-Full")                               \
  /* Camera Link, configuration named by the design's mode parameter */           \
  X(kBoardTb1200ClBase, 0xB231u, "TB-1200-CL-Base")                               \
  /* Camera Link HS, two channels on the FPGA's own transceivers */               \
  X(kBoardTb1200ClhsX2, 0xB240u, "TB-1200-CLHS-x2")                               \
  /* Camera Link HS, two channels behind external PHYs reached over MDIO */       \
  X(kBoardTb1200ClhsX2Phy, 0xB241u, "TB-1200-CLHS-x2-PHY")

namespace vexa::boards {

#define VEXA_BOARD_TYPE_CONSTANT(constant, id, name) constexpr uint32_t constant = id;
VEXA_BOARD_TYPES(VEXA_BOARD_TYPE_CONSTANT)
#undef VEXA_BOARD_TYPE_CONSTANT

// Display name of a board type, or nullptr for a type that is not in the list.
constexpr const char* BoardTypeName(uint32_t type) {
#define VEXA_BOARD_TYPE_NAME(constant, id, name) \
  if (type == id) return name;
  VEXA_BOARD_TYPES(VEXA_BOARD_TYPE_NAME)
#undef VEXA_BOARD_TYPE_NAME
  return nullptr;
}

// CoaXPress boards, served by the CoaXPress controller.
constexpr bool IsCoaXPressBoard(uint32_t type) {
  return type == kBoardTb1200Cxp6x4 || type == kBoardTb1200Cxp6x2 || type == kBoardTb1200Cxp12x4 ||
         type == kBoardTb1200Cxp12x1;
}

// Camera Link boards, served by the Camera Link controller.
constexpr bool IsCameraLinkBoard(uint32_t type) {
  return type == kBoardTb1200ClFull || type == kBoardTb1200ClBase;
}

// Camera Link HS boards, served by the Camera Link HS controller.
constexpr bool IsCameraLinkHsBoard(uint32_t type) {
  return type == kBoardTb1200ClhsX2 || type == kBoardTb1200ClhsX2Phy;
}

// The Camera Link HS board whose transceivers sit behind external PHYs reached over MDIO.
constexpr bool IsMdioBoard(uint32_t type) {
  return type == kBoardTb1200ClhsX2Phy;
}

// CoaXPress board family: 1 transceivers programmed over DRP, 2 DRP or bit-rate registers,
// 3 status and bit-rate registers (the boards that run 10000 and 12500 Mbit/s); 0 otherwise.
constexpr int CoaXPressBoardFamily(uint32_t type) {
  if (type == kBoardTb1200Cxp6x4) return 1;
  if (type == kBoardTb1200Cxp6x2) return 2;
  if (type == kBoardTb1200Cxp12x4 || type == kBoardTb1200Cxp12x1) return 3;
  return 0;
}

// CoaXPress boards that run 10000 and 12500 Mbit/s (exactly board family 3).
constexpr bool IsHighSpeedCoaXPressBoard(uint32_t type) {
  return CoaXPressBoardFamily(type) == 3;
}

// Camera Link boards whose designs publish their configuration in the register
// "AACamPortConfig".
constexpr bool IsCameraLinkRegisterClass(uint32_t type) {
  return type == kBoardTb1200ClFull;
}

// Camera Link boards whose designs name their configuration by a mode parameter.
constexpr bool IsCameraLinkParameterClass(uint32_t type) {
  return type == kBoardTb1200ClBase;
}

}  // namespace vexa::boards
