// The frame-grabber library's board records over the simulated HAL and hardware-applet
// runtime. A record opens its board in the HAL and the board's loaded design in the runtime
// and holds both handles where the camera-control library reads them. Functions that nothing
// needs from the stand-in yet are not exported; their stubs answer as for a missing entry.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "grabcore.h"
#include "outside/GrabcoreEntries.h"
#include "outside/HalEntries.h"
#include "outside/KelrtEntries.h"

#define VEXA_GRABCORE_DECLARE_EXPORT(group, result, name, parameters, arguments, answer, \
                                     directory)                                          \
  extern "C" __attribute__((visibility("default"))) result name parameters;
VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_DECLARE_EXPORT)
#undef VEXA_GRABCORE_DECLARE_EXPORT

// The HAL and the runtime, linked directly.
#define VEXA_DECLARE_IMPORT(group, result, name, parameters, arguments, answer) \
  extern "C" result name parameters;
VEXA_HAL_ENTRIES(VEXA_DECLARE_IMPORT)
VEXA_KELRT_ENTRIES(VEXA_DECLARE_IMPORT)
#undef VEXA_DECLARE_IMPORT

// The board record. Only the two handles have a fixed place: the camera-control library
// reads the 64-bit words at offsets 408 and 416.
struct Fg_Struct {
  unsigned char reserved[408];
  VHalDevice* device;
  KelDesign* design;
  uint32_t boardIndex;
  std::atomic<int32_t> lastError;
};
static_assert(offsetof(Fg_Struct, device) == 408, "device handle at offset 408");
static_assert(offsetof(Fg_Struct, design) == 416, "design handle at offset 416");

namespace {

constexpr int32_t kInvalidRecord = -2;
constexpr int32_t kBoardNotOpened = -101;
constexpr int32_t kDesignNotLoaded = -102;

std::atomic<int32_t> lastGlobalError{0};

// Open records, so that a record that is not open is refused instead of followed.
class OpenRecords {
 public:
  void Add(Fg_Struct* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.insert(record);
  }
  bool Remove(Fg_Struct* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.erase(record) != 0;
  }
  bool Contains(Fg_Struct* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.count(record) != 0;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<Fg_Struct*> records_;
};

OpenRecords& Records() {
  static OpenRecords records;
  return records;
}

// Opens the board and the design it runs; null with the global last error set on failure.
Fg_Struct* OpenBoard(uint32_t boardIndex) {
  int32_t status = 0;
  VHalDevice* device = VHalInitDevice(boardIndex, &status);
  if (device == nullptr) {
    lastGlobalError = kBoardNotOpened;
    return nullptr;
  }
  char designFile[4096];
  KelDesign* design = nullptr;
  if (VHalGetBoardInfoString(device, "design/file", designFile, sizeof designFile) == 0) {
    design = KelLoadKelFileWithType(
        designFile, static_cast<int32_t>(VHalGetBoardInfoInt(device, "board/type")));
  }
  if (design == nullptr) {
    // A board without an installed design runs an empty one.
    static const char kEmptyDesign[] = "design none\n";
    design = KelLoadDesignFromBuffer(kEmptyDesign, sizeof kEmptyDesign - 1, 0);
  }
  if (design == nullptr) {
    VHalFreeDevice(device);
    lastGlobalError = kDesignNotLoaded;
    return nullptr;
  }
  auto* record = new Fg_Struct{};
  record->device = device;
  record->design = design;
  record->boardIndex = boardIndex;
  Records().Add(record);
  lastGlobalError = 0;
  return record;
}

}  // namespace

extern "C" {

int32_t Fg_InitLibraries(const char*) {
  return 0;
}
int32_t Fg_FreeLibraries() {
  return 0;
}

Fg_Struct* Fg_InitTrampoline(uint32_t boardIndex) {
  return OpenBoard(boardIndex);
}

// Applets are not simulated yet: the board runs the design it was configured with.
Fg_Struct* Fg_InitEx(const char*, uint32_t boardIndex, int32_t) {
  return OpenBoard(boardIndex);
}
Fg_Struct* Fg_Init(const char* applet, uint32_t boardIndex) {
  return Fg_InitEx(applet, boardIndex, 0);
}

int32_t Fg_FreeGrabber(Fg_Struct* grabber) {
  if (!Records().Remove(grabber)) return kInvalidRecord;
  KelUnloadKelFile(grabber->design);
  VHalFreeDevice(grabber->device);
  delete grabber;
  return 0;
}

int32_t Fg_getLastErrorNumber(Fg_Struct* grabber) {
  if (grabber == nullptr) return lastGlobalError;
  return Records().Contains(grabber) ? grabber->lastError.load() : kInvalidRecord;
}

int32_t getLastErrorNumber() {
  return lastGlobalError;
}

int32_t Fg_getBoardType(uint32_t boardIndex) {
  VHalDevice* device = VHalInitDevice(boardIndex, nullptr);
  if (device == nullptr) return kBoardNotOpened;
  const auto type = static_cast<int32_t>(VHalGetBoardInfoInt(device, "board/type"));
  VHalFreeDevice(device);
  return type;
}

uint32_t Fg_getSerialNumber(Fg_Struct* grabber) {
  if (!Records().Contains(grabber)) return 0;
  return VHalGetBoardInfoInt(grabber->device, "board/serial");
}

const char* Fg_getSWVersion() {
  return "5.0-sim";
}

}  // extern "C"
