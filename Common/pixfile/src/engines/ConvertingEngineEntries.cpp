// The converting-engine exports' own work: argument checks with their failure records, then the
// engine. The exports around them trace the calls and keep the use count.
#include <new>

#include "engines/VexaAIoImageEngine.h"
#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "frame/WideName.h"

namespace pixfile {
namespace {

constexpr char kNullEngine[] = "Invalid image engine pointer";

// Returns null after a failure record for an empty name, a failed allocation or a refused OpenAs.
// On a refusal the engine is deleted first, and LogEngineRefusal records its code ahead of the
// general message.
VexaAIoImageEngine* OpenImage(const char* filename, int32_t bits, int32_t components,
                              bool trans1Bit8BitData) {
  if (IsEmptyName(filename)) {
    LogApiFailure("Invalid file name");
    return nullptr;
  }
  auto* engine = new (std::nothrow) VexaAIoImageEngine;
  if (engine == nullptr) {
    LogApiFailure("Failed to allocate memory");
    return nullptr;
  }
  if (const int32_t result = engine->OpenAs(filename, bits, components, trans1Bit8BitData);
      result != IO_OK) {
    delete engine;
    LogEngineRefusal(result);
    LogApiFailure("Failed to open image");
    return nullptr;
  }
  return engine;
}

// Free runs before the delete because it needs the live engine, and its status, not the delete, is
// the result.
int32_t FreeImage(VexaAIoImageEngine* engine) {
  const int32_t status = engine->Free();
  delete engine;
  return status;
}

// value names the getter, so one body serves each requested-value entry. A null engine gives
// IO_ERROR_INVALID_ENGINE after the failure record.
template <int32_t (VexaAIoImageEngine::*value)() const>
int32_t Get(VexaAIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return IO_ERROR_INVALID_ENGINE;
  }
  return (engine->*value)();
}

// Unlike the other number entries, the height is the engine's own Height, not a requested value.
int32_t GetHeight(VexaAIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return IO_ERROR_INVALID_ENGINE;
  }
  return engine->Height();
}

void* GetImageData(VexaAIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return nullptr;
  }
  return engine->HandedOutData();
}

// Wires the converting table: width, bits and components come from the values OpenAs stored.
const FormatEntriesFiller kConvertingEngineEntries([](FormatEntries& entries) {
  entries.aOpenImage = &OpenImage;
  entries.aFreeImage = &FreeImage;
  entries.aGetWidth = &Get<&VexaAIoImageEngine::RequestedWidth>;
  entries.aGetHeight = &GetHeight;
  entries.aGetBitsPerPixel = &Get<&VexaAIoImageEngine::RequestedBitsPerPixel>;
  entries.aGetBitsPerComponent = &Get<&VexaAIoImageEngine::RequestedBits>;
  entries.aGetNrOfComponents = &Get<&VexaAIoImageEngine::RequestedComponents>;
  entries.aGetImageData = &GetImageData;
});

}  // namespace
}  // namespace pixfile
