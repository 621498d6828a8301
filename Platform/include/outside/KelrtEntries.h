// The hardware-applet runtime (kelrt): every function the camera-control library binds, in
// table order. The one place that names them; see HalEntries.h for the row format. The
// simulated runtime declares its exports from this list.
#pragma once

#include <cstdint>

#include "outside/KelrtOrdinals.h"

extern "C" {
// A hardware design opened in the runtime (opaque).
struct KelDesign;
}

namespace vexa::outside {
// Answer of an optional kelrt stub whose library or entry is missing.
constexpr int32_t kKelrtMissing = -114;
}  // namespace vexa::outside

// KelGetRegisterByName answers 0 when missing: its callers keep register addresses as
// unsigned numbers and read 0 as "no such register".
// clang-format off
#define VEXA_KELRT_ENTRIES(X) \
  X(REQUIRED, int32_t, KelModuleGetParam, (KelDesign* design, int32_t module, int32_t index), (design, module, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelModuleGetParamCount, (KelDesign* design, int32_t module), (design, module), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelModuleGetChannel, (KelDesign* design, int32_t module, int32_t index), (design, module, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelModuleGetChannelCount, (KelDesign* design, int32_t module), (design, module), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfModules, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetModuleByNumber, (KelDesign* design, int32_t number), (design, number), vexa::outside::kKelrtMissing) \
  X(REQUIRED, const char*, KelGetModuleName, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(REQUIRED, int32_t, KelGetModuleTyp, (KelDesign* design, int32_t module), (design, module), vexa::outside::kKelrtMissing) \
  X(REQUIRED, const char*, KelGetModuleFullName, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(OPTIONAL, const char*, KelGetModuleProcessName, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(REQUIRED, int32_t, KelGetModuleProcessId, (KelDesign* design, int32_t module), (design, module), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetProcessClk, (KelDesign* design, int32_t process), (design, process), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfProcess, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetProcessName, (KelDesign* design, int32_t process), (design, process), nullptr) \
  X(OPTIONAL, int32_t, KelGetProcessId, (KelDesign* design, int32_t process), (design, process), vexa::outside::kKelrtMissing) \
  X(REQUIRED, const char*, KelGetParamName, (KelDesign* design, int32_t parameter), (design, parameter), nullptr) \
  X(REQUIRED, const char*, KelGetParamFullName, (KelDesign* design, int32_t parameter), (design, parameter), nullptr) \
  X(OPTIONAL, const char*, KelGetParamFullNameHier, (KelDesign* design, int32_t parameter), (design, parameter), nullptr) \
  X(OPTIONAL, int32_t, KelGetParamValue, (KelDesign* design, int32_t parameter), (design, parameter), 0) \
  X(OPTIONAL, int64_t, KelGetParamValue64, (KelDesign* design, int32_t parameter), (design, parameter), 0) \
  X(OPTIONAL, double, KelGetParamValueDouble, (KelDesign* design, int32_t parameter), (design, parameter), 0.0) \
  X(OPTIONAL, uint32_t, KelGetParamFlags, (KelDesign* design, int32_t parameter), (design, parameter), 0u) \
  X(REQUIRED, int32_t, KelGetNrOfParam, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetParameterFullName, (KelDesign* design, int32_t parameter), (design, parameter), nullptr) \
  X(REQUIRED, int32_t, KelGetAbsolutParamIndex, (KelDesign* design, int32_t module, int32_t relative), (design, module, relative), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetRelativeParamIndex, (KelDesign* design, int32_t absolute), (design, absolute), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetParamModuleIndex, (KelDesign* design, int32_t parameter), (design, parameter), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int64_t, KelGetAbsolutParamValue, (KelDesign* design, int32_t parameter), (design, parameter), 0) \
  X(REQUIRED, int32_t, KelGetDmaWidth, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetDmaHeight, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetDmaFormat, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetDmaBitWidth, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfDmas, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetDmaChannel, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetDmaModuleNr, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfCams, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfCamsPerProcess, (KelDesign* design, int32_t process), (design, process), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetCamChannelPerProcess, (KelDesign* design, int32_t process, int32_t index), (design, process, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetCamChannel, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetNrOfParameter, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetParameterName, (KelDesign* design, int32_t index), (design, index), nullptr) \
  X(REQUIRED, const char*, KelGetModuleDllName, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(REQUIRED, const char*, KelGetModuleDllDir, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(REQUIRED, const char*, KelGetModuleDecoratedName, (KelDesign* design, int32_t module), (design, module), nullptr) \
  X(OPTIONAL, KelDesign*, KelLoadKelFileWithTypeEx, (const char* path, int32_t boardType, uint32_t flags), (path, boardType, flags), nullptr) \
  X(REQUIRED, KelDesign*, KelLoadKelFileWithType, (const char* path, int32_t boardType), (path, boardType), nullptr) \
  X(OPTIONAL, KelDesign*, KelLoadKelFileWithTypeFiltered, (const char* path, int32_t boardType, const char* filter), (path, boardType, filter), nullptr) \
  X(OPTIONAL, KelDesign*, KelLoadDesignFromBuffer, (const void* data, uint64_t length, int32_t flags), (data, length, flags), nullptr) \
  X(OPTIONAL, KelDesign*, KelLoadDesignFromBufferFiltered, (const void* data, uint64_t length, int32_t boardType, const char* filter), (data, length, boardType, filter), nullptr) \
  X(OPTIONAL, void*, KelFirmwareTrampoline, (KelDesign* design), (design), nullptr) \
  X(REQUIRED, int32_t, KelUnloadKelFile, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const void*, KelGetDesignData, (KelDesign* design), (design), nullptr) \
  X(OPTIONAL, int64_t, KelGetDesignLength, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetRegisterAddress, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetNrOfRegister, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, const char*, KelGetRegisterName, (KelDesign* design, int32_t index), (design, index), nullptr) \
  X(REQUIRED, int32_t, KelGetRegisterDirection, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetRegisterByName, (KelDesign* design, const char* name), (design, name), 0) \
  X(REQUIRED, int32_t, KelGetRegisterBitRange, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetNrOfUserInfos, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetUserInfoByNumber, (KelDesign* design, int32_t index), (design, index), nullptr) \
  X(REQUIRED, const char*, KelGetUserInfoByName, (KelDesign* design, const char* name), (design, name), nullptr) \
  X(OPTIONAL, int32_t, KelGetUserInfoTypByNumber, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetUserInfoTypByName, (KelDesign* design, const char* name), (design, name), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, uint32_t, KelGetId, (KelDesign* design), (design), 0u) \
  X(OPTIONAL, uint32_t, KelGetConfigIdAt, (KelDesign* design, int32_t index), (design, index), 0u) \
  X(OPTIONAL, int32_t, KelGetDesignTyp, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetRegisterBitPos, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int64_t, KelGetRegisterInitValue, (KelDesign* design, int32_t index), (design, index), vexa::outside::kKelrtMissing) \
  X(REQUIRED, const char*, KelGetDesignVersion, (KelDesign* design), (design), nullptr) \
  X(OPTIONAL, int32_t, KelGetDesignVersionNumber, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(REQUIRED, int32_t, KelGetProcessNrFromDmaChannel, (KelDesign* design, int32_t dma), (design, dma), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetMaxConfigIndex, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelGetRequiredFixedVersion, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const void*, KelGetConfigData, (KelDesign* design, int32_t index, uint64_t* length), (design, index, length), nullptr) \
  X(OPTIONAL, int32_t, KelMergeFpgaDesign, (KelDesign* design, const char* path), (design, path), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelMergeFpgaDesignWithMem, (KelDesign* design, const void* data, uint64_t length), (design, data, length), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelEvaluateModuleData, (KelDesign* design, int32_t module), (design, module), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, int32_t, KelScanDllDir, (const char* directory), (directory), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetOperatorDir, (), (), nullptr) \
  X(OPTIONAL, int32_t, KelSupportsOs, (int32_t os), (os), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const KelEventRecord*, KelGetEvent, (KelDesign* design, int32_t index), (design, index), nullptr) \
  X(OPTIONAL, int32_t, KelStripConfigs, (KelDesign* design), (design), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, KelGetRuntimeVersion, (), (), nullptr) \
  X(OPTIONAL, int32_t, RBTstring2FPGAtype, (const char* text), (text), vexa::outside::kKelrtMissing) \
  X(OPTIONAL, const char*, FPGAtype2RBTstring, (int32_t type), (type), nullptr)
// clang-format on
