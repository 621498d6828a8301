// The hardware-applet runtime's functions over design profiles. Functions of the runtime that
// no part of the system needs from a simulated design are not exported; their stubs in the
// camera-control library answer as for a missing entry.
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "outside/KelrtEntries.h"
#include "profile/DesignProfile.h"

#define VEXA_KELRT_DECLARE_EXPORT(group, result, name, parameters, arguments, answer) \
  extern "C" __attribute__((visibility("default"))) result name parameters;
VEXA_KELRT_ENTRIES(VEXA_KELRT_DECLARE_EXPORT)
#undef VEXA_KELRT_DECLARE_EXPORT

// An open design: the handle the runtime hands out.
struct KelDesign {
  vexa::sim::DesignProfile profile;
};

namespace {

using vexa::sim::DesignEvent;
using vexa::sim::DesignProfile;
using vexa::sim::DesignRegister;

constexpr int32_t kNotFound = -1;

// Open handles, so that a handle that is not open is refused instead of followed.
class OpenDesigns {
 public:
  KelDesign* Add(DesignProfile profile, int32_t boardType) {
    if (boardType != 0 && !profile.RunsOn(static_cast<uint32_t>(boardType))) return nullptr;
    auto* design = new KelDesign{std::move(profile)};
    std::lock_guard<std::mutex> lock(mutex_);
    designs_.insert(design);
    return design;
  }
  bool Remove(KelDesign* design) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (designs_.erase(design) == 0) return false;
    }
    delete design;
    return true;
  }
  // The design's profile, or null for a handle that is not open.
  const DesignProfile* Find(KelDesign* design) {
    std::lock_guard<std::mutex> lock(mutex_);
    return designs_.count(design) != 0 ? &design->profile : nullptr;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<KelDesign*> designs_;
};

OpenDesigns& Designs() {
  static OpenDesigns designs;
  return designs;
}

// The item of that index, or null for an index outside the list.
template <typename Item>
const Item* ItemAt(const std::vector<Item>& items, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(index)];
}

// The register of that index in an open design, or null.
const DesignRegister* RegisterAt(KelDesign* design, int32_t index) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? nullptr : ItemAt(profile->Registers(), index);
}

// A number of the register of that index in an open design, or kNotFound.
template <typename Result, typename Field>
Result RegisterNumber(KelDesign* design, int32_t index, Field DesignRegister::*field) {
  const DesignRegister* entry = RegisterAt(design, index);
  return entry == nullptr ? kNotFound : static_cast<Result>(entry->*field);
}

}  // namespace

extern "C" {

KelDesign* KelLoadKelFileWithType(const char* path, int32_t boardType) {
  if (path == nullptr) return nullptr;
  std::string error;
  auto profile = DesignProfile::Load(path, error);
  return profile ? Designs().Add(std::move(*profile), boardType) : nullptr;
}

KelDesign* KelLoadKelFileWithTypeEx(const char* path, int32_t boardType, uint32_t) {
  return KelLoadKelFileWithType(path, boardType);
}

KelDesign* KelLoadDesignFromBuffer(const void* data, uint64_t length, int32_t boardType) {
  if (data == nullptr) return nullptr;
  std::string error;
  auto profile = DesignProfile::Parse(
      std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)), "buffer", ".",
      error);
  return profile ? Designs().Add(std::move(*profile), boardType) : nullptr;
}

int32_t KelUnloadKelFile(KelDesign* design) {
  return Designs().Remove(design) ? 0 : kNotFound;
}

int32_t KelGetRegisterByName(KelDesign* design, const char* name) {
  const DesignProfile* profile = Designs().Find(design);
  if (profile == nullptr || name == nullptr) return 0;
  return static_cast<int32_t>(profile->AddressOf(name));
}

int32_t KelGetNrOfRegister(KelDesign* design) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? kNotFound : static_cast<int32_t>(profile->Registers().size());
}

const char* KelGetRegisterName(KelDesign* design, int32_t index) {
  const DesignRegister* entry = RegisterAt(design, index);
  return entry == nullptr ? nullptr : entry->name.c_str();
}

int32_t KelGetRegisterAddress(KelDesign* design, int32_t index) {
  return RegisterNumber<int32_t>(design, index, &DesignRegister::address);
}

int32_t KelGetRegisterBitRange(KelDesign* design, int32_t index) {
  return RegisterNumber<int32_t>(design, index, &DesignRegister::width);
}

int32_t KelGetRegisterBitPos(KelDesign* design, int32_t index) {
  return RegisterNumber<int32_t>(design, index, &DesignRegister::bitPosition);
}

int32_t KelGetRegisterDirection(KelDesign* design, int32_t index) {
  return RegisterNumber<int32_t>(design, index, &DesignRegister::direction);
}

int64_t KelGetRegisterInitValue(KelDesign* design, int32_t index) {
  return RegisterNumber<int64_t>(design, index, &DesignRegister::initValue);
}

const char* KelGetEvent(KelDesign* design, int32_t index, uint64_t* id) {
  const DesignProfile* profile = Designs().Find(design);
  const DesignEvent* event = profile == nullptr ? nullptr : ItemAt(profile->Events(), index);
  if (event == nullptr) return nullptr;
  if (id != nullptr) *id = event->id;
  return event->name.c_str();
}

const char* KelGetDesignVersion(KelDesign* design) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? nullptr : profile->Version().c_str();
}

int32_t KelGetDesignTyp(KelDesign* design) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? kNotFound : profile->DesignType();
}

const void* KelGetDesignData(KelDesign* design) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? nullptr : profile->Text().data();
}

int64_t KelGetDesignLength(KelDesign* design) {
  const DesignProfile* profile = Designs().Find(design);
  return profile == nullptr ? kNotFound : static_cast<int64_t>(profile->Text().size());
}

const char* KelGetRuntimeVersion() {
  return "5.0-sim";
}

}  // extern "C"
