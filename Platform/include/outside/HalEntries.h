// The HAL (vexa_hal): every function the camera-control library binds, in table order.
//
// This list is the one place that names them. It generates the binding's function table,
// its binder and its stubs (bindings/HalBinding.cpp), and the simulated HAL declares its
// exports from it, so both sides agree on every signature.
//
// Row: X(group, result, name, parameters, arguments, answer)
//   group   REQUIRED or OPTIONAL: whether the system treats the entry as always present.
//   answer  what the stub returns without calling when the entry is missing (library not
//           loadable or name not exported); a stub never calls through a null entry.
#pragma once

#include <cstdint>

extern "C" {
// A board opened in the HAL (opaque).
struct VHalDevice;
// Progress of a flash or SPI operation: context, done, total.
typedef void (*VHalProgressCallback)(void* context, uint64_t done, uint64_t total);
// Asynchronous notification: context, notification word.
typedef void (*VHalNotifyCallback)(void* context, uint64_t notification);
}

namespace vexa::outside {
// Answer of a HAL stub whose library or entry is missing.
constexpr int32_t kHalMissing = -2130;
}  // namespace vexa::outside

// clang-format off
#define VEXA_HAL_ENTRIES(X) \
  X(OPTIONAL, int32_t, VHalInitLibraries, (const char* directory), (directory), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalFreeLibraries, (), (), vexa::outside::kHalMissing) \
  X(REQUIRED, VHalDevice*, VHalInitDevice, (uint32_t boardIndex, int32_t* status), (boardIndex, status), nullptr) \
  X(REQUIRED, int32_t, VHalFreeDevice, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(OPTIONAL, VHalDevice*, VHalGetDevice, (uint32_t boardIndex), (boardIndex), nullptr) \
  X(OPTIONAL, int32_t, VHalPutDevice, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDeviceCount, (), (), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetMaxDevices, (), (), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDeviceSpecificIndex, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(REQUIRED, uint32_t, VHalGetBoardIndex, (VHalDevice* device, uint32_t reserved), (device, reserved), 0xFFFFFFFFu) \
  X(REQUIRED, int32_t, VHalConfigureFpga, (VHalDevice* device, const void* image, uint64_t length), (device, image, length), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalConfigureSlave, (VHalDevice* device, uint32_t slave, const void* image, uint64_t length), (device, slave, image, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUnloadFpga, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetInterfaceClk, (VHalDevice* device, uint32_t* hertz), (device, hertz), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetFpgaClk, (VHalDevice* device, uint32_t* hertz), (device, hertz), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalSetFpgaClk, (VHalDevice* device, uint32_t hertz), (device, hertz), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalSetInterfaceClk, (VHalDevice* device, uint32_t hertz), (device, hertz), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalRegisterWrite, (VHalDevice* device, uint32_t address, uint64_t value), (device, address, value), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalRegisterRead, (VHalDevice* device, uint32_t address, uint64_t* value), (device, address, value), vexa::outside::kHalMissing) \
  X(REQUIRED, void*, VHalGetVirtualUserBuffer, (VHalDevice* device, uint64_t size, uint32_t flags), (device, size, flags), nullptr) \
  X(REQUIRED, int32_t, VHalFreeVirtualUserBuffer, (VHalDevice* device, void* buffer), (device, buffer), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalAddUserBuffer, (VHalDevice* device, uint32_t dma, void* buffer, uint64_t size, int64_t number), (device, dma, buffer, size, number), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDelUserBuffer, (VHalDevice* device, uint32_t dma, int64_t number), (device, dma, number), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalUnlockBuffer, (VHalDevice* device, uint32_t dma, int64_t number), (device, dma, number), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetBufferStatus, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t* status), (device, dma, number, status), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalSetBufferStatus, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t status), (device, dma, number, status), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDmaStart, (VHalDevice* device, uint32_t dma, int64_t frames, uint32_t flags), (device, dma, frames, flags), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDmaStop, (VHalDevice* device, uint32_t dma), (device, dma), vexa::outside::kHalMissing) \
  X(REQUIRED, int64_t, VHalDmaWaitForBuffer, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t timeoutMs), (device, dma, number, timeoutMs), vexa::outside::kHalMissing) \
  X(REQUIRED, int64_t, VHalDmaWaitForBufferExtended, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t timeoutMs, uint32_t flags), (device, dma, number, timeoutMs, flags), vexa::outside::kHalMissing) \
  X(REQUIRED, int64_t, VHalDmaTestBuffer, (VHalDevice* device, uint32_t dma, int64_t number), (device, dma, number), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDmaTag, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t* tag), (device, dma, number, tag), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDmaTimeStamp, (VHalDevice* device, uint32_t dma, int64_t number, uint32_t* stamp), (device, dma, number, stamp), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDmaTimeStampLong, (VHalDevice* device, uint32_t dma, int64_t number, uint64_t* stamp), (device, dma, number, stamp), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetDmaTimeStampLongFrequency, (VHalDevice* device, uint64_t* hertz), (device, hertz), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetDmaLength, (VHalDevice* device, uint32_t dma, int64_t number, uint64_t* length), (device, dma, number, length), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueReadBuffer, (VHalDevice* device, int32_t queue, uint8_t* bytes, uint32_t count, uint32_t timeoutMs), (device, queue, bytes, count, timeoutMs), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueReadBufferLong, (VHalDevice* device, int32_t queue, uint32_t* words, uint32_t byteCount, uint32_t timeoutMs), (device, queue, words, byteCount, timeoutMs), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueWriteBuffer, (VHalDevice* device, int32_t queue, const uint8_t* bytes, uint32_t count, uint32_t timeoutMs), (device, queue, bytes, count, timeoutMs), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalDataQueueWriteBufferLong, (VHalDevice* device, int32_t queue, const uint32_t* words, uint32_t byteCount, uint32_t timeoutMs), (device, queue, words, byteCount, timeoutMs), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueGetNrOfWords, (VHalDevice* device, int32_t queue), (device, queue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueGetNrOfLostWords, (VHalDevice* device, int32_t queue), (device, queue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueGetStatus, (VHalDevice* device, int32_t queue, uint32_t* status), (device, queue, status), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueGetNrOfTransfers, (VHalDevice* device, int32_t queue), (device, queue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueClear, (VHalDevice* device, int32_t queue), (device, queue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueueFlush, (VHalDevice* device, int32_t queue), (device, queue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalDataQueuePoll, (VHalDevice* device, int32_t queue, uint32_t timeoutMs), (device, queue, timeoutMs), vexa::outside::kHalMissing) \
  X(REQUIRED, void*, VHalGetBufferByNumber, (VHalDevice* device, uint32_t dma, int64_t number), (device, dma, number), nullptr) \
  X(REQUIRED, int64_t, VHalGetBufferSize, (VHalDevice* device, uint32_t dma, int64_t number), (device, dma, number), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalGetNrOfSubbuffer, (VHalDevice* device, uint32_t dma), (device, dma), vexa::outside::kHalMissing) \
  X(REQUIRED, uint32_t, VHalGetBoardInfoInt, (VHalDevice* device, const char* key), (device, key), 0u) \
  X(REQUIRED, int32_t, VHalGetBoardInfoString, (VHalDevice* device, const char* key, char* text, uint32_t size), (device, key, text, size), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalSetBoardParamInt, (VHalDevice* device, const char* key, uint32_t value), (device, key, value), vexa::outside::kHalMissing) \
  X(REQUIRED, uint32_t, VHalGetCameraStatusExtended, (VHalDevice* device, uint32_t index), (device, index), 0u) \
  X(REQUIRED, int32_t, VHalClSerInit, (VHalDevice* device, uint32_t port, uint32_t baudRate, int32_t* rxQueue, int32_t* txQueue), (device, port, baudRate, rxQueue, txQueue), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalClSerSetParity, (VHalDevice* device, uint32_t port, uint32_t parity), (device, port, parity), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalClSerPortChange, (VHalDevice* device, uint32_t port, uint32_t newPort), (device, port, newPort), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalClSerSetBaudrate, (VHalDevice* device, uint32_t port, uint32_t baudRate), (device, port, baudRate), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalClSerSetConfig, (VHalDevice* device, uint32_t port, uint32_t dataBits, uint32_t parity, uint32_t stopBits), (device, port, dataBits, parity, stopBits), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalClSerSetFlowControlMode, (VHalDevice* device, uint32_t port, uint32_t mode), (device, port, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalClSerSetFIFODepth, (VHalDevice* device, uint32_t port, uint32_t depth), (device, port, depth), vexa::outside::kHalMissing) \
  X(REQUIRED, uint64_t, VHalTx3GetRombase, (VHalDevice* device), (device), 0u) \
  X(OPTIONAL, int32_t, VHalInvalidatePartition, (VHalDevice* device, uint32_t partition), (device, partition), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUpdateFirmware, (VHalDevice* device, uint32_t partition, const void* image, uint64_t length), (device, partition, image, length), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalUpdateCpld, (VHalDevice* device, const void* image, uint64_t length), (device, image, length), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalRegisterProgressCallback, (VHalDevice* device, VHalProgressCallback callback, void* context), (device, callback, context), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalTx4RegisterWriteSPICallback, (VHalDevice* device, VHalProgressCallback callback, void* context), (device, callback, context), vexa::outside::kHalMissing) \
  X(REQUIRED, int32_t, VHalTx4WriteSPI, (VHalDevice* device, uint32_t address, const void* data, uint32_t length), (device, address, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalTx4WriteSPIEx, (VHalDevice* device, uint32_t address, const void* data, uint32_t length, uint32_t flags), (device, address, data, length, flags), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalReadFirmware, (VHalDevice* device, uint32_t address, void* data, uint32_t length), (device, address, data, length), vexa::outside::kHalMissing) \
  X(REQUIRED, uint64_t, VHalTx4GetRuntimeBase, (VHalDevice* device), (device), 0u) \
  X(REQUIRED, void*, VHalTx4MapFpgaBase, (VHalDevice* device), (device), nullptr) \
  X(REQUIRED, int32_t, VHalTx4UnmapFpgaBase, (VHalDevice* device, void* base), (device, base), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalDataQueueAcquireLock, (VHalDevice* device, int32_t queue), (device, queue), 0) \
  X(OPTIONAL, int32_t, VHalDataQueueReleaseLock, (VHalDevice* device, int32_t queue), (device, queue), 0) \
  X(OPTIONAL, int32_t, VHalGetPartitionList, (VHalDevice* device, uint32_t* partitions, uint32_t* count), (device, partitions, count), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetPeripheralList, (VHalDevice* device, uint32_t* peripherals, uint32_t* count), (device, peripherals, count), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalReadConfig, (VHalDevice* device, uint32_t offset, void* data, uint32_t length), (device, offset, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalWriteConfig, (VHalDevice* device, uint32_t offset, const void* data, uint32_t length), (device, offset, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalEraseConfig, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetLEDs, (VHalDevice* device, uint32_t* leds), (device, leds), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalSetLEDs, (VHalDevice* device, uint32_t leds), (device, leds), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalDmaStopMode, (VHalDevice* device, uint32_t dma, uint32_t mode), (device, dma, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetDmaParam, (VHalDevice* device, uint32_t dma, uint32_t parameter, uint64_t* value), (device, dma, parameter, value), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalSetDmaParam, (VHalDevice* device, uint32_t dma, uint32_t parameter, uint64_t value), (device, dma, parameter, value), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortEnumeratePorts, (VHalDevice* device, uint32_t* ports, uint32_t* count), (device, ports, count), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortAcquireLock, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortReleaseLock, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortGetFrequency, (VHalDevice* device, uint32_t port, uint32_t* hertz), (device, port, hertz), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortSetFrequency, (VHalDevice* device, uint32_t port, uint32_t hertz), (device, port, hertz), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortWriteData, (VHalDevice* device, uint32_t port, const void* data, uint32_t length), (device, port, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortReadData, (VHalDevice* device, uint32_t port, void* data, uint32_t length), (device, port, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortFlushData, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortStartTransferBlock, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalAuxPortStopTransferBlock, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalJTAGPortSetState, (VHalDevice* device, uint32_t port, uint32_t state), (device, port, state), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUiqPortSetTransmissionMode, (VHalDevice* device, uint32_t port, uint32_t mode), (device, port, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUiqPortSetSpiMode, (VHalDevice* device, uint32_t port, uint32_t mode), (device, port, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUiqPortGetTransmissionMode, (VHalDevice* device, uint32_t port, uint32_t* mode), (device, port, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUiqPortGetSpiMode, (VHalDevice* device, uint32_t port, uint32_t* mode), (device, port, mode), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUiqPortGetNrOfWords, (VHalDevice* device, uint32_t port), (device, port), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalRegisterAsyncNotifyCallback, (VHalDevice* device, VHalNotifyCallback callback, void* context), (device, callback, context), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalUnregisterAsyncNotifyCallback, (VHalDevice* device, VHalNotifyCallback callback, void* context), (device, callback, context), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetAsyncNotify, (VHalDevice* device, uint64_t* notification), (device, notification), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalResetAsyncNotify, (VHalDevice* device, uint64_t notification), (device, notification), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalSetAsyncNotify, (VHalDevice* device, uint64_t notification), (device, notification), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetDeviceStatus, (VHalDevice* device, uint32_t* status), (device, status), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalReconfigureFpga, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalGetKelConfigData, (VHalDevice* device, void* data, uint64_t* length), (device, data, length), vexa::outside::kHalMissing) \
  X(OPTIONAL, int32_t, VHalReleaseFpga, (VHalDevice* device), (device), vexa::outside::kHalMissing) \
  X(OPTIONAL, void*, VHalDevMgmReadSortfile, (const char* path), (path), nullptr) \
  X(OPTIONAL, void*, VHalDevMgmSortBoardMap, (void* sortfile), (sortfile), nullptr) \
  X(OPTIONAL, void*, VHalDevMgmSortBoardMapEx, (void* sortfile, uint32_t flags), (sortfile, flags), nullptr) \
  X(OPTIONAL, uint32_t*, VHalDevMgmGetDeviceIdListForService, (const char* service, uint32_t* count), (service, count), nullptr) \
  X(OPTIONAL, int32_t, VHalDevMgmFreeDeviceIdList, (uint32_t* list), (list), 0) \
  X(OPTIONAL, int32_t, VHalDevMgmGetPCIAddressForDeviceId, (uint32_t deviceId, char* text, uint32_t size), (deviceId, text, size), -1) \
  X(OPTIONAL, const char*, VHalGetBoardFeaturesXml, (VHalDevice* device), (device), nullptr)
// clang-format on

// The export that fills the VHalReadFirmware entry when the HAL has no VHalReadFirmware.
#define VEXA_HAL_READ_FIRMWARE_FALLBACK "VHalTx4ReadSPI"
