/* The exports of the hardware shim, one line each, in ordinal order:
 *   VEXA_HW_FORWARD(ordinal, name, result kind, slot offset, default result)
 *   VEXA_HW_CONSTANT(ordinal, name, result kind, constant result)
 *   VEXA_HW_OWN(ordinal, name): written out by hand (forced arguments, the record itself, keys
 *   answered by the shim, typed register access).
 * Result kinds: STATUS (signed 32-bit), WORD (pointer-width, the slot's full register),
 * STATUS64 (signed 64-bit), WIDENED (the slot's signed 32-bit result widened to 64 bits).
 * ELF has no ordinals: a caller that knows an export by its ordinal binds the name listed here
 * (VexaHwExportName in vexa_hw.h). */
#ifndef VEXA_HW_EXPORT_LIST_H
#define VEXA_HW_EXPORT_LIST_H

#define VEXA_HW_EXPORTS(VEXA_HW_FORWARD, VEXA_HW_CONSTANT, VEXA_HW_OWN)     \
  VEXA_HW_CONSTANT(1, VexaHwOrdinal1, STATUS, 0)                            \
  VEXA_HW_CONSTANT(2, VexaHwOrdinal2, STATUS, 0)                            \
  VEXA_HW_CONSTANT(3, VexaHwOrdinal3, STATUS, -2130)                        \
  VEXA_HW_CONSTANT(4, VexaHwOrdinal4, STATUS, 0)                            \
  VEXA_HW_FORWARD(5, VexaConfigureFpga, STATUS, 0x020, -2130)               \
  VEXA_HW_FORWARD(6, VexaGetInterfaceClk, STATUS, 0x030, -2130)             \
  VEXA_HW_FORWARD(7, VexaGetFpgaClk, STATUS, 0x038, -2130)                  \
  VEXA_HW_FORWARD(8, VexaSetFpgaClk, STATUS, 0x040, -2130)                  \
  VEXA_HW_FORWARD(9, VexaSetInterfaceClk, STATUS, 0x048, -2130)             \
  VEXA_HW_FORWARD(10, VexaGetAccessPointer, WORD, 0x050, 0)                 \
  VEXA_HW_FORWARD(11, VexaFreeAccessPointer, STATUS, 0x058, -2130)          \
  VEXA_HW_OWN(12, VexaRegisterWrite)                                        \
  VEXA_HW_OWN(13, VexaRegisterRead)                                         \
  VEXA_HW_FORWARD(14, VexaGetVirtualUserBuffer, WORD, 0x080, 0)             \
  VEXA_HW_FORWARD(15, VexaFreeVirtualUserBuffer, STATUS, 0x088, -2130)      \
  VEXA_HW_FORWARD(16, VexaAddUserBuffer, STATUS, 0x090, -2130)              \
  VEXA_HW_FORWARD(17, VexaDelUserBuffer, STATUS, 0x098, -2130)              \
  VEXA_HW_FORWARD(18, VexaUnlockBuffer, STATUS, 0x0a0, -2130)               \
  VEXA_HW_OWN(19, VexaGetBufferStatus)                                      \
  VEXA_HW_FORWARD(20, VexaGetBufferByNumber, WORD, 0x150, 0)                \
  VEXA_HW_FORWARD(21, VexaGetBufferSize, WIDENED, 0x158, 0)                 \
  VEXA_HW_FORWARD(22, VexaGetNrOfSubbuffer, STATUS64, 0x160, -2130)         \
  VEXA_HW_FORWARD(23, VexaDmaStartRead, STATUS, 0x0b8, -2130)               \
  VEXA_HW_FORWARD(24, VexaDmaStartWrite, STATUS, 0x0c0, -2130)              \
  VEXA_HW_FORWARD(25, VexaDmaStop, STATUS, 0x0c8, -2130)                    \
  VEXA_HW_CONSTANT(26, VexaHwOrdinal26, STATUS, -2130)                      \
  VEXA_HW_FORWARD(27, VexaDmaWaitForBuffer, STATUS64, 0x0d0, -2130)         \
  VEXA_HW_FORWARD(28, VexaDmaWaitForBufferExtended, STATUS64, 0x0d8, -2130) \
  VEXA_HW_FORWARD(29, VexaDmaTestBuffer, STATUS64, 0x0e0, -2130)            \
  VEXA_HW_OWN(30, VexaGetDmaTag)                                            \
  VEXA_HW_FORWARD(31, VexaGetDmaTimeStamp, WORD, 0x0f0, 0)                  \
  VEXA_HW_FORWARD(32, VexaGetDmaTimeStampLong, WORD, 0x0f8, 0)              \
  VEXA_HW_FORWARD(33, VexaGetDmaLength, WIDENED, 0x100, 0)                  \
  VEXA_HW_FORWARD(35, VexaGetCameraStatusExtended, STATUS, 0x168, -2130)    \
  VEXA_HW_OWN(36, VexaGetBoardInfoInt)                                      \
  VEXA_HW_FORWARD(37, VexaGetBoardInfoString, WORD, 0x178, 0)               \
  VEXA_HW_FORWARD(38, VexaDataQueueReadBufferLong, STATUS, 0x110, -2130)    \
  VEXA_HW_FORWARD(39, VexaDataQueueWriteBuffer, STATUS, 0x118, -2130)       \
  VEXA_HW_FORWARD(40, VexaDataQueueGetNrOfWords, STATUS, 0x120, -2130)      \
  VEXA_HW_FORWARD(41, VexaDataQueueGetNrOfLostWords, STATUS, 0x128, -2130)  \
  VEXA_HW_FORWARD(42, VexaDataQueueClear, STATUS, 0x148, -2130)             \
  VEXA_HW_CONSTANT(43, VexaHwOrdinal43, STATUS, 0)                          \
  VEXA_HW_FORWARD(44, VexaHwOrdinal44, STATUS, 0x138, -2130)                \
  VEXA_HW_CONSTANT(45, VexaHwOrdinal45, STATUS, 0)                          \
  VEXA_HW_FORWARD(46, VexaHwOrdinal46, STATUS, 0x108, -2130)                \
  VEXA_HW_FORWARD(47, VexaConfigureSlave, STATUS, 0x1a8, -2130)             \
  VEXA_HW_CONSTANT(48, VexaHwOrdinal48, STATUS, 0)                          \
  VEXA_HW_OWN(49, VexaHwOrdinal49)

#endif /* VEXA_HW_EXPORT_LIST_H */
