#include "FgFkWrapperImpl.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "AppletCodes.h"
#include "AppletModule.h"
#include "KelrtBinding.h"
#include "ParameterTypes.h"
#include "SwitchText.h"
#include "vexa/templates/platform/InstallDir.h"
#include "vexa_hw/vexa_hw.h"

namespace vexa::wrapper {
namespace {

using templates::platform::CriticalSectionGuard;

// FG_DEBUGSAVECONFIG: its write saves the configuration to the file it names.
constexpr std::int32_t kDebugSaveConfig = 900013;

// The parameters whose string reads the SDK layer forwards to grabcore, so grabcore frees them.
bool IsGrabcoreString(std::int32_t id) {
  static constexpr std::int32_t kIds[] = {601, 3050, 3060, 3070, 3080, 3090, 5210};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

}  // namespace

FgFkWrapperImpl::FgFkWrapperImpl(std::int32_t portCount) : FgFkWrapper(portCount) {
  directRegisterAccess = IsEnvironmentSwitchOn("VEXA_ENABLE_DRA");
  appletName_ = "none";
  inspectSettings_.setKeepCase(true);
  loadInspectSettings();
}

FgFkWrapperImpl::~FgFkWrapperImpl() {
  for (char* text : handedOutStrings_) delete[] text;
}

void FgFkWrapperImpl::loadInspectSettings() {
  std::string path;
  std::string folder;
  std::string name;
  if (!templates::platform::GetOwnModulePath(&path) ||
      !SplitAppletModulePath(path, &folder, &name)) {
    return;
  }
  appletName_ = name;
  inspectSettings_.Load(folder + "/inspect.conf", true, true);
}

tools::logging::Logger* FgFkWrapperImpl::getLogger() {
  return cachedLogger(logger_, "vexa.wrapper.Grabmono");
}

std::int32_t FgFkWrapperImpl::processChannelToDma(std::int32_t, std::int32_t) {
  throw std::runtime_error("processChannelToDma() is not implemented.");
}
std::int32_t FgFkWrapperImpl::mapDmaToFormat(std::uint32_t) {
  throw std::runtime_error("mapDmaToFormat() is not implemented.");
}
std::int32_t FgFkWrapperImpl::setDmaAlignment(std::uint32_t, std::int32_t) {
  throw std::runtime_error("setDmaAlignment() is not implemented.");
}
std::int32_t FgFkWrapperImpl::getDmaAlignment(std::uint32_t) {
  throw std::runtime_error("getDmaAlignment() is not implemented.");
}

std::int32_t FgFkWrapperImpl::lookupProcessOfDma(std::uint32_t dma) const {
  const auto entry = dmaToProcess_.find(static_cast<std::int32_t>(dma));
  if (entry == dmaToProcess_.end()) throw kInvalidArgument;
  return entry->second;
}

std::int32_t FgFkWrapperImpl::setParameterWithType(std::int32_t id, const void* value,
                                                   std::uint32_t dma, std::int32_t type) {
  if (value == nullptr) return refuseNullValue("Fg_setParameterWithType", id);
  std::int32_t result = 0;
  {
    CriticalSectionGuard guard(&parameterLock_);
    if (id > kOperatorIdBase) {
      result = forwardSetParameterWithType(id - kOperatorIdBase, value, dma, type);
    } else if (directRegisterAccess && id > kRegisterIdBase) {
      result = writeRegister(id, value, type);
    } else {
      try {
        setSdkParameter(id, value, dma, type);
      } catch (std::int32_t code) {
        result = code;
      }
    }
  }
  // A debug save's value passed every check of a write under the lock, its type code first: the
  // value is a text. The save runs without the lock.
  if (result == 0 && id == kDebugSaveConfig) {
    result = saveConfigForDebug(static_cast<const char*>(value));
  }
  return setLastError(result);
}

// grabcore hands the save back to this applet's Fg_saveConfig, which takes the parameter lock for
// its snapshot only: every wait of the save (for the file's turn among this process's saves and
// loads, another program's lock, a lease) holds no other parameter call. A file that was not
// written keeps the former name.
std::int32_t FgFkWrapperImpl::saveConfigForDebug(const char* path) {
  std::string name(path);
  const auto saveConfig = getGrabcoreEntries().Fg_saveConfig;
  const std::int32_t result = saveConfig == nullptr || getInnerHandle() == nullptr
                                  ? kGrabcoreEntryMissing
                                  : NoteReceived(saveConfig(getInnerHandle(), path));
  CriticalSectionGuard guard(&parameterLock_);
  if (result == 0) {
    cache_.debugSaveConfigFile = std::move(name);
  } else {
    reportRefusedValue(
        kDebugSaveConfig, [path] { return ValueText(path); }, result);
  }
  return result;
}

std::int32_t FgFkWrapperImpl::getParameterWithType(std::int32_t id, void* value, std::uint32_t dma,
                                                   std::int32_t type) {
  if (value == nullptr) return refuseNullValue("Fg_getParameterWithType", id);
  CriticalSectionGuard guard(&parameterLock_);
  std::int32_t result = 0;
  if (id > kOperatorIdBase) {
    result = forwardGetParameterWithType(id - kOperatorIdBase, value, dma, type);
  } else if (directRegisterAccess && id > kRegisterIdBase) {
    result = readRegister(id, value, type);
  } else {
    try {
      getSdkParameter(id, value, dma, type);
    } catch (std::int32_t code) {
      result = code;
    }
  }
  return setLastError(result);
}

namespace {

// Width in bits of a design register of the image; 0 when kelrt cannot tell.
std::int32_t RegisterWidth(void* image, std::uint32_t index) {
  const KelrtFunctions* kelrt = Kelrt();
  if (kelrt == nullptr || image == nullptr) return 0;
  return kelrt->registerBitRange(image, static_cast<std::int32_t>(index));
}

constexpr std::int32_t kNarrowRegisterBits = 32;

// The type codes of a register of that width.
TypeCodes RegisterTypeCodes(bool wide) {
  return wide ? TypeCodesOf<std::uint64_t>() : TypeCodesOf<std::uint32_t>();
}

}  // namespace

std::int32_t FgFkWrapperImpl::writeRegister(std::int32_t id, const void* value, std::int32_t type) {
  const auto index = static_cast<std::uint32_t>(id - kRegisterIdBase);
  const bool wide = RegisterWidth(getImageHandle(), index) > kNarrowRegisterBits;
  std::uint64_t word = 0;
  try {
    const TypeCodes codes = RegisterTypeCodes(wide);
    if (!codes.Contains(type)) refuseTypeCode("Fg_setParameterWithType", id, type, codes);
    word = TakeInteger(value, type);
    if (!wide && word > UINT32_MAX) {
      reportRefusedValue(
          id, [word] { return ValueText(word); }, kValueRefused);
      return kValueRefused;
    }
  } catch (std::int32_t code) {
    return code;
  }
  return VexaRegisterWrite(static_cast<const BoardContext*>(getBoardContext()), index, word);
}

std::int32_t FgFkWrapperImpl::readRegister(std::int32_t id, void* value, std::int32_t type) {
  const auto index = static_cast<std::uint32_t>(id - kRegisterIdBase);
  const bool wide = RegisterWidth(getImageHandle(), index) > kNarrowRegisterBits;
  try {
    const TypeCodes codes = RegisterTypeCodes(wide);
    if (!codes.Contains(type)) refuseTypeCode("Fg_getParameterWithType", id, type, codes);
  } catch (std::int32_t code) {
    return code;
  }
  std::uint64_t word = 0;
  const std::int32_t result =
      VexaRegisterRead(static_cast<const BoardContext*>(getBoardContext()), index, &word);
  if (result != 0) return result;
  StoreInteger(word, value, type);
  return 0;
}

std::int32_t FgFkWrapperImpl::freeParameterStringWithType(std::int32_t id, void* value,
                                                          std::uint32_t dma, std::int32_t type) {
  // The lock keeps the set of handed-out strings whole while a string read adds to it.
  CriticalSectionGuard guard(&parameterLock_);
  if (id > kOperatorIdBase) {
    return setLastError(forwardFreeParameterString(id - kOperatorIdBase, value, dma, type));
  }
  std::int32_t process = 0;
  try {
    process = processOfCallersDma("Fg_freeParameterStringWithType", id, dma);
  } catch (std::int32_t code) {
    return setLastError(code);
  }
  if (process == 0 && IsGrabcoreString(id)) {
    return forwardFreeParameterString(id, value, dma, type);
  }
  const auto entry = handedOutStrings_.find(static_cast<char*>(value));
  if (entry == handedOutStrings_.end()) return setLastError(kInvalidArgument);
  delete[] * entry;
  handedOutStrings_.erase(entry);
  return 0;
}

std::int32_t FgFkWrapperImpl::getParameterIdByName(const char* name) {
  const auto entry = name != nullptr ? parameterIds_.find(name) : parameterIds_.end();
  if (entry == parameterIds_.end()) {
    reportCallerMistake([name] {
      return name == nullptr
                 ? std::string("Fg_getParameterIdByName: no name given")
                 : "Fg_getParameterIdByName: the applet has no parameter named '" +
                       std::string(name) + "' (docs/applet-parameters.md lists them, names exact)";
    });
    return setLastError(kInvalidArgument);
  }
  setLastError(0);
  return entry->second;
}

const char* FgFkWrapperImpl::getParameterName(std::int32_t index) {
  const auto entry = parameterNames_.find(index);
  if (entry == parameterNames_.end()) {
    setLastError(kInvalidArgument);
    return nullptr;
  }
  setLastError(0);
  return entry->second.c_str();
}

std::int32_t FgFkWrapperImpl::getParameterId(std::int32_t index) {
  const auto name = parameterNames_.find(index);
  const auto id =
      name != parameterNames_.end() ? parameterIds_.find(name->second) : parameterIds_.end();
  if (id == parameterIds_.end()) return setLastError(kInvalidArgument);
  setLastError(0);
  return id->second;
}

std::int32_t FgFkWrapperImpl::getNrOfParameter() {
  return static_cast<std::int32_t>(parameterNames_.size());
}

std::int32_t FgFkWrapperImpl::getParameterInfoXML(AppletGrabberHandle handle, std::int32_t port,
                                                  char* buffer, std::size_t* size) {
  CriticalSectionGuard guard(&parameterLock_);
  return FgFkWrapper::getParameterInfoXML(handle, port, buffer, size);
}

std::uint64_t FgFkWrapperImpl::getEventMask(const char* name) {
  const auto entry = name != nullptr ? eventMasks_.find(name) : eventMasks_.end();
  if (entry == eventMasks_.end()) {
    setLastError(kInvalidArgument);
    return 0;
  }
  setLastError(0);
  return entry->second;
}

const char* FgFkWrapperImpl::getEventName(std::uint64_t mask) {
  const auto entry = eventNames_.find(mask);
  if (entry == eventNames_.end()) {
    setLastError(kInvalidArgument);
    return nullptr;
  }
  setLastError(0);
  return entry->second.c_str();
}

const char* FgFkWrapperImpl::getVendorName() {
  return "Quellmark";
}
const char* FgFkWrapperImpl::getAppletName() {
  return "Grabmono";
}
const char* FgFkWrapperImpl::getAppletVersionText() {
  return "1.0";
}
std::int32_t FgFkWrapperImpl::getLoadAppletId() {
  return 0;
}

}  // namespace vexa::wrapper
