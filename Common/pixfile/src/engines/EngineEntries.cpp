// The image-engine exports' own work: argument checks with their failure records, then the
// engine. The exports around them trace the calls and keep the use count.
#include <new>

#include "engines/VexaAIoImageEngine.h"
#include "frame/ApiCallTrace.h"
#include "frame/FormatEntries.h"
#include "frame/WideName.h"
#include "pixels/PixelOps.h"

namespace pixfile {
namespace {

constexpr char kInvalidFileName[] = "Invalid file name";
constexpr char kNullEngine[] = "Invalid io image engine handle, it is null";
constexpr char kNoEngineMemory[] = "Failed to allocate memory for vexa image engine object";
constexpr char kOpenFailed[] = "Failed to open image file";

// Checks the name, then the handle, and writes *engine only once Open accepts the file. Every
// failure returns its code and leaves *engine as it was.
int32_t ImageOpenEx(const char* filename, VexaIoImageEngine** engine, int32_t RGBSequence) {
  if (IsEmptyName(filename)) {
    LogApiFailure(kInvalidFileName);
    return IO_ERROR_INVALID_PARAMETER;
  }
  if (engine == nullptr) {
    LogApiFailure("Invalid handle, it cannot be null");
    return IO_ERROR_INVALID_PARAMETER;
  }
  auto* opened = new (std::nothrow) VexaIoImageEngine;
  if (opened == nullptr) {
    LogApiFailure(kNoEngineMemory);
    return IO_ERROR_NO_MEMORY;
  }
  // RGBSequence goes straight to Open. On a refusal the engine is deleted and its code is recorded
  // before the general message.
  const int32_t result = opened->Open(filename, RGBSequence);
  if (result != IO_OK) {
    delete opened;
    LogEngineRefusal(result);
    LogApiFailure(kOpenFailed);
    return result;
  }
  *engine = opened;
  return IO_OK;
}

// Delegates to IoImageOpen and turns any result other than IO_OK into null, with its own record.
VexaIoImageEngine* OpenImage(const char* filename) {
  if (IsEmptyName(filename)) {
    LogApiFailure(kInvalidFileName);
    return nullptr;
  }
  VexaIoImageEngine* engine = nullptr;
  if (IoImageOpen(filename, &engine) != IO_OK) {
    LogApiFailure("IoOpenImage failed");
    return nullptr;
  }
  return engine;
}

// The out pointers are checked before any allocation and written only after Open with 0 succeeds,
// so on a null return they still hold what the caller put there.
VexaIoImageEngine* OpenImageExt(const char* filename, void** data, int32_t* width, int32_t* height,
                                int32_t* bits) {
  if (IsEmptyName(filename)) {
    LogApiFailure(kInvalidFileName);
    return nullptr;
  }
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return nullptr;
  }
  if (width == nullptr || height == nullptr || bits == nullptr) {
    LogApiFailure("width, height and bits should be valid pointers");
    return nullptr;
  }
  auto* engine = new (std::nothrow) VexaIoImageEngine;
  if (engine == nullptr) {
    LogApiFailure(kNoEngineMemory);
    return nullptr;
  }
  if (const int32_t result = engine->Open(filename, 0); result != IO_OK) {
    delete engine;
    LogEngineRefusal(result);
    LogApiFailure(kOpenFailed);
    return nullptr;
  }
  *data = engine->Data();
  *width = engine->Width();
  *height = engine->Height();
  *bits = engine->BitsPerPixel();
  return engine;
}

// Checks the name, then the data, then the sizes; each failure gives IO_ERROR_INVALID_PARAMETER.
// The engine lives on the stack because nothing is handed back.
int32_t SaveImageExt(const char* filename, const void* data, int32_t width, int32_t height,
                     int32_t bits) {
  if (IsEmptyName(filename)) {
    LogApiFailure(kInvalidFileName);
    return IO_ERROR_INVALID_PARAMETER;
  }
  if (data == nullptr) {
    LogApiFailure("Invalid data pointer");
    return IO_ERROR_INVALID_PARAMETER;
  }
  if (width < 0 || height < 0 || bits < 1) {
    LogApiFailure("The value of width, height and bits should be greater than 0");
    return IO_ERROR_INVALID_PARAMETER;
  }
  VexaIoImageEngine engine;
  const int32_t result = engine.Save(filename, data, width, height, bits);
  // Save's code is returned unchanged, with the engine's refusal recorded first.
  if (result != IO_OK) {
    LogEngineRefusal(result);
    LogApiFailure("Failed to save image");
  }
  return result;
}

// Deleting null does nothing, so a null engine also gives IO_OK.
int32_t FreeImage(VexaIoImageEngine* engine) {
  delete engine;
  return IO_OK;
}

// The number getters: the value, or -1000010 after the failure record for a null handle.
template <int32_t (VexaIoImageEngine::*value)() const>
int32_t Get(VexaIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return IO_ERROR_INVALID_ENGINE;
  }
  return (engine->*value)();
}

// A null engine gives null here, after the same failure record as the getters.
void* ImageGetData(VexaIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return nullptr;
  }
  return engine->Data();
}

void ImageSwapRedBlue(VexaIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure(kNullEngine);
    return;
  }
  // Only three-component images are swapped; others are left as they are, with no failure record.
  if (engine->ReportedComponents() == 3) {
    SwapRedBlue(engine->Data(), engine->Width(), engine->Height(), engine->BitsPerComponent());
  }
}

// A null engine gives IO_ERROR_FAILED here, not IO_ERROR_INVALID_ENGINE as in the getters.
// Otherwise the result is the expansion's own.
int32_t Convert1BitTo8BitData(VexaIoImageEngine* engine) {
  if (engine == nullptr) {
    LogApiFailure("Invalid image engine pointer");
    return IO_ERROR_FAILED;
  }
  return engine->Expand1BitTo8Bit();
}

// Fills the image-engine entries. The number getters share the template above, with one
// instantiation per engine getter.
const FormatEntriesFiller kEngineEntries([](FormatEntries& entries) {
  entries.openImage = &OpenImage;
  entries.imageOpenEx = &ImageOpenEx;
  entries.openImageExt = &OpenImageExt;
  entries.saveImageExt = &SaveImageExt;
  entries.freeImage = &FreeImage;
  entries.getWidth = &Get<&VexaIoImageEngine::Width>;
  entries.getHeight = &Get<&VexaIoImageEngine::Height>;
  entries.getBitsPerPixel = &Get<&VexaIoImageEngine::BitsPerPixel>;
  entries.getBitsPerComponent = &Get<&VexaIoImageEngine::BitsPerComponent>;
  entries.getNrOfComponents = &Get<&VexaIoImageEngine::ReportedComponents>;
  entries.imageGetData = &ImageGetData;
  entries.imageSwapRedBlue = &ImageSwapRedBlue;
  entries.convert1BitTo8BitData = &Convert1BitTo8BitData;
});

}  // namespace
}  // namespace pixfile
