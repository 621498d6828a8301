#include "FgFkWrapperImpl.h"

#include <algorithm>
#include <cstdio>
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

constexpr char kSetCall[] = "Fg_setParameterWithType";
constexpr char kGetCall[] = "Fg_getParameterWithType";
constexpr char kFreeCall[] = "Fg_freeParameterStringWithType";

// FG_DEBUGSAVECONFIG: its write saves the configuration to the file it names.
constexpr std::int32_t kDebugSaveConfig = 900013;

// The parameters whose string reads the SDK layer forwards to grabcore, so grabcore frees them.
bool IsGrabcoreString(std::int32_t id) {
  static constexpr std::int32_t kIds[] = {601, 3050, 3060, 3070, 3080, 3090, 5210};
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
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
  if (value == nullptr) return refuseNullValue(kSetCall, id);
  std::int32_t result = 0;
  {
    CriticalSectionGuard guard(&parameterLock_);
    // The design's operators and registers, like the applet's own parameters, have the DMA index
    // of process 0 only: another names nothing and is refused before it reaches the board.
    try {
      if (id > kOperatorIdBase) {
        processOfCallersDma(kSetCall, id, dma);
        result = forwardSetParameterWithType(id - kOperatorIdBase, value, dma, type);
      } else if (directRegisterAccess && id > kRegisterIdBase) {
        processOfCallersDma(kSetCall, id, dma);
        result = writeRegister(id, value, type);
      } else {
        setSdkParameter(id, value, dma, type);
      }
    } catch (std::int32_t code) {
      result = code;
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
  if (value == nullptr) return refuseNullValue(kGetCall, id);
  CriticalSectionGuard guard(&parameterLock_);
  std::int32_t result = 0;
  // A DMA index other than process 0's is refused before the board, as for a set.
  try {
    if (id > kOperatorIdBase) {
      processOfCallersDma(kGetCall, id, dma);
      result = forwardGetParameterWithType(id - kOperatorIdBase, value, dma, type);
    } else if (directRegisterAccess && id > kRegisterIdBase) {
      processOfCallersDma(kGetCall, id, dma);
      result = readRegister(id, value, type);
    } else {
      getSdkParameter(id, value, dma, type);
    }
  } catch (std::int32_t code) {
    result = code;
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
    if (!codes.Contains(type)) refuseTypeCode(kSetCall, id, type, codes);
    word = TakeInteger(value, type);
    if (!wide && word > UINT32_MAX) {
      reportRefusedValue(
          id, [value, type] { return IntegerText(value, type); }, kValueRefused);
      return kValueRefused;
    }
  } catch (std::int32_t code) {
    return code;
  }
  const std::int32_t result = NoteReceived(
      VexaRegisterWrite(static_cast<const BoardContext*>(getBoardContext()), index, word));
  if (result != 0) reportRegisterFailure(kSetCall, id, result);
  return result;
}

// A register that can only be written holds no value a read could give: a read of it refuses,
// so that no value read and written back changes what the register controls.
std::int32_t FgFkWrapperImpl::readRegister(std::int32_t id, void* value, std::int32_t type) {
  const auto index = static_cast<std::uint32_t>(id - kRegisterIdBase);
  const bool wide = RegisterWidth(getImageHandle(), index) > kNarrowRegisterBits;
  try {
    const TypeCodes codes = RegisterTypeCodes(wide);
    if (!codes.Contains(type)) refuseTypeCode(kGetCall, id, type, codes);
  } catch (std::int32_t code) {
    return code;
  }
  if (!RegisterAccessOf(getImageHandle(), static_cast<std::int32_t>(index)).readable) {
    reportCallerMistake([&] {
      return std::string(kGetCall) + ": " + parameterText(id) +
             " is a register the design can only write: it cannot be read (" +
             std::to_string(kReadOnlyParameter) + "); nothing read";
    });
    return kReadOnlyParameter;
  }
  std::uint64_t word = 0;
  const std::int32_t result = NoteReceived(
      VexaRegisterRead(static_cast<const BoardContext*>(getBoardContext()), index, &word));
  if (result != 0) {
    reportRegisterFailure(kGetCall, id, result);
    return result;
  }
  StoreInteger(word, value, type);
  return 0;
}

std::int32_t FgFkWrapperImpl::freeParameterStringWithType(std::int32_t id, void* value,
                                                          std::uint32_t dma, std::int32_t type) {
  // Only a text handed out (type code 22) is given back; the refusal is the last error as well.
  if (type != kHandedOutTextType) {
    reportCallerMistake([&] {
      return std::string(kFreeCall) + ": " + parameterText(id) + " with the type code " +
             TypeCodeText(type) + ": only a text handed out (type code 22) is given back; " +
             "nothing freed";
    });
    return setLastError(kWrongStringType);
  }
  // The lock keeps the set of handed-out strings whole while a string read adds to it.
  CriticalSectionGuard guard(&parameterLock_);
  std::int32_t process = 0;
  try {
    process = processOfCallersDma(kFreeCall, id, dma);
  } catch (std::int32_t code) {
    return setLastError(code);
  }
  if (id > kOperatorIdBase) {
    return setLastError(forwardFreeParameterString(id - kOperatorIdBase, value, dma, type));
  }
  if (process == 0 && IsGrabcoreString(id)) {
    // grabcore's refusal (and its record) becomes the last error too; a text given back leaves
    // the last error alone.
    const std::int32_t result = forwardFreeParameterString(id, value, dma, type);
    return result != 0 ? setLastError(result) : result;
  }
  const auto entry = handedOutStrings_.find(static_cast<char*>(value));
  if (entry == handedOutStrings_.end()) {
    reportCallerMistake([&] {
      return std::string(kFreeCall) + ": " + parameterText(id) +
             ": the applet did not hand out a text at " + PointerText(value) +
             " (or it was given back already); nothing freed";
    });
    return setLastError(kInvalidArgument);
  }
  delete[] * entry;
  handedOutStrings_.erase(entry);
  return 0;
}

std::int32_t FgFkWrapperImpl::getParameterIdByName(const char* name) {
  const auto entry = name != nullptr ? parameterIds_.find(name) : parameterIds_.end();
  if (entry == parameterIds_.end()) {
    reportCallerMistake([this, name] { return unknownNameText(name); });
    return setLastError(kInvalidArgument);
  }
  setLastError(0);
  return entry->second;
}

const char* FgFkWrapperImpl::getParameterName(std::int32_t index) {
  const auto entry = parameterNames_.find(index);
  if (entry == parameterNames_.end()) {
    reportCallerMistake([&] { return "Fg_getParameterName: " + unknownIndexText(index); });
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
  if (id == parameterIds_.end()) {
    reportCallerMistake([&] {
      const std::string call = "Fg_getParameterId: ";
      if (name == parameterNames_.end()) return call + unknownIndexText(index);
      return call + "index " + std::to_string(index) + " is " + name->second +
             ", an operator of the design, whose id is not given by index; it is the id of its "
             "node in the parameter tree (Fg_getParameterInfo)";
    });
    return setLastError(kInvalidArgument);
  }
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

// A program learns the design's events by looking them up (a mask bit by bit, or a name it
// knows), so an event the design lacks is an answer, not a mistake: no record.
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
