// The hardware-applet runtime's functions over design profiles. Functions of the runtime that
// no part of the system needs from a simulated design are not exported; their stubs in the
// camera-control library answer as for a missing entry.
//
// A register's index is its address: KelGetRegisterByName answers it, and every function that
// takes a register index takes the address. KelGetRegisterName alone takes the register's
// number, 1 to the count in file order.
#include <algorithm>
#include <cstring>
#include <string>

#include "OpenDesigns.h"
#include "outside/KelrtEntries.h"

#define VEXA_KELRT_DECLARE_EXPORT(group, result, name, parameters, arguments, answer) \
  extern "C" __attribute__((visibility("default"))) result name parameters;
VEXA_KELRT_ENTRIES(VEXA_KELRT_DECLARE_EXPORT)
#undef VEXA_KELRT_DECLARE_EXPORT

namespace {

using vexa::sim::DesignProfile;
using vexa::sim::DesignRegister;
using vexa::sim::OpenDesigns;
using vexa::sim::RegisterDirection;

constexpr int32_t kNotFound = -1;

const DesignProfile* ProfileOf(KelDesign* design) {
  const KelDesign* open = OpenDesigns::Instance().Find(design);
  return open == nullptr ? nullptr : &open->profile;
}

// The register at that address (its index) in an open design, or null.
const DesignRegister* RegisterAt(KelDesign* design, int32_t index) {
  const DesignProfile* profile = ProfileOf(design);
  if (profile == nullptr || index <= 0) return nullptr;
  const int32_t found = profile->FindRegisterAt(static_cast<uint32_t>(index));
  return found < 0 ? nullptr : &profile->Registers()[static_cast<size_t>(found)];
}

// A number of the register at that index in an open design, or kNotFound.
template <typename Result, typename Field>
Result RegisterNumber(KelDesign* design, int32_t index, Field DesignRegister::*field) {
  const DesignRegister* entry = RegisterAt(design, index);
  return entry == nullptr ? kNotFound : static_cast<Result>(entry->*field);
}

// A file open as the log records it.
KelSimOpenRecord FileOpen(const char* path, int32_t boardType, uint32_t flags) {
  KelSimOpenRecord request{};
  request.source = KEL_SIM_OPEN_FILE;
  if (path != nullptr) {
    std::strncpy(request.path, path, sizeof request.path - 1);
  }
  request.boardType = boardType;
  request.flags = flags;
  return request;
}

KelDesign* OpenFile(const char* path, int32_t boardType, uint32_t flags) {
  std::optional<DesignProfile> profile;
  std::string error;
  if (path != nullptr) profile = DesignProfile::Load(path, error);
  return OpenDesigns::Instance().Open(FileOpen(path, boardType, flags), std::move(profile),
                                      boardType);
}

}  // namespace

extern "C" {

KelDesign* KelLoadKelFileWithType(const char* path, int32_t boardType) {
  return OpenFile(path, boardType, 0);
}

// The flags are taken and not used; a bare file name is found in the current directory.
KelDesign* KelLoadKelFileWithTypeEx(const char* path, int32_t boardType, uint32_t flags) {
  return OpenFile(path, boardType, flags);
}

// A hardware image held in memory: profile text, optionally followed by a NUL byte and any
// bytes. The flags are taken and not used; there is no board-type test.
KelDesign* KelLoadDesignFromBuffer(const void* data, uint64_t length, int32_t flags) {
  KelSimOpenRecord request{};
  request.source = KEL_SIM_OPEN_MEMORY;
  request.length = length;
  request.flags = static_cast<uint32_t>(flags);
  std::optional<DesignProfile> profile;
  std::string error;
  if (data != nullptr) {
    profile = DesignProfile::Parse(
        std::string_view(static_cast<const char*>(data), static_cast<size_t>(length)), "buffer",
        ".", error);
  }
  return OpenDesigns::Instance().Open(request, std::move(profile), 0);
}

int32_t KelUnloadKelFile(KelDesign* design) {
  return OpenDesigns::Instance().Close(design) ? 0 : kNotFound;
}

int32_t KelGetRegisterByName(KelDesign* design, const char* name) {
  const DesignProfile* profile = ProfileOf(design);
  if (profile == nullptr || name == nullptr) return 0;
  return static_cast<int32_t>(profile->AddressOf(name));
}

int32_t KelGetNrOfRegister(KelDesign* design) {
  const DesignProfile* profile = ProfileOf(design);
  return profile == nullptr ? kNotFound : static_cast<int32_t>(profile->Registers().size());
}

const char* KelGetRegisterName(KelDesign* design, int32_t number) {
  const DesignProfile* profile = ProfileOf(design);
  if (profile == nullptr || number < 1 ||
      static_cast<size_t>(number) > profile->Registers().size()) {
    return nullptr;
  }
  return profile->Registers()[static_cast<size_t>(number - 1)].name.c_str();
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

// 0 for a read-only register or none; else 2 (write only) or 3 (read and write).
int32_t KelGetRegisterDirection(KelDesign* design, int32_t index) {
  const DesignRegister* entry = RegisterAt(design, index);
  if (entry == nullptr || entry->direction == RegisterDirection::kRead) return 0;
  return static_cast<int32_t>(entry->direction);
}

int64_t KelGetRegisterInitValue(KelDesign* design, int32_t index) {
  return RegisterNumber<int64_t>(design, index, &DesignRegister::initValue);
}

const KelEventRecord* KelGetEvent(KelDesign* design, int32_t index) {
  const KelDesign* open = OpenDesigns::Instance().Find(design);
  if (open == nullptr || index < 0 || static_cast<size_t>(index) >= open->events.size()) {
    return nullptr;
  }
  return &open->events[static_cast<size_t>(index)];
}

const char* KelGetDesignVersion(KelDesign* design) {
  const DesignProfile* profile = ProfileOf(design);
  return profile == nullptr ? nullptr : profile->Version().c_str();
}

int32_t KelGetDesignTyp(KelDesign* design) {
  const DesignProfile* profile = ProfileOf(design);
  return profile == nullptr ? kNotFound : profile->DesignType();
}

const void* KelGetDesignData(KelDesign* design) {
  const DesignProfile* profile = ProfileOf(design);
  return profile == nullptr ? nullptr : profile->Text().data();
}

int64_t KelGetDesignLength(KelDesign* design) {
  const DesignProfile* profile = ProfileOf(design);
  return profile == nullptr ? kNotFound : static_cast<int64_t>(profile->Text().size());
}

const char* KelGetRuntimeVersion() {
  return "5.0-sim";
}

}  // extern "C"
