/*
 * Implements the wrapper's own calls on top of a Private state holding grabcore, the kelrt image
 * handle, board context, parameter info and an atomic last-error cell. Configuration saves and
 * loads delegate to the grabmono config file functions with writeConfiguration and
 * readConfiguration as callbacks. Their status code goes into the last error and back to the
 * caller. The XML query builds the parameter description per port and negotiates the buffer size
 * with the caller. Event masks map to kelrt's events of the image set by attachBoardAndImage;
 * before that call every event query answers 0 or null. The shading calls all refuse.
 */
#include "FgFkWrapper.h"

#include <cstring>
#include <new>
#include <string>

#include "AppletCodes.h"
#include "FgFkWrapperPrivate.h"
#include "KelrtBinding.h"
#include "ParameterInfoXml.h"
#include "grabmono/config/ConfigFile.h"
#include "vexa/tools/logging/LogRecord.h"
#include "vexa/tools/logging/Logging.h"

namespace vexa::wrapper {

using tools::logging::Logger;
using tools::logging::Logging;

namespace {

// How a record names a configuration file: "configuration file '<path>'", or without a path.
std::string ConfigurationFileText(const char* file) {
  // E.g. "a.cfg" gives "configuration file 'a.cfg'"; a null path gives just "configuration file".
  return file != nullptr ? "configuration file '" + std::string(file) + "'"
                         : std::string("configuration file");
}

}  // namespace

FgFkWrapper::FgFkWrapper(std::int32_t portCount) : private_(std::make_unique<Private>(portCount)) {}

// The object's own reference to grabcore goes; grabcore stays loaded for whoever loaded it.
FgFkWrapper::~FgFkWrapper() {
  // Close drops only this object's reference; the image is unloaded through kelrt only when both
  // an image and kelrt are present.
  if (private_->grabcore != nullptr) private_->grabcore->Close();
  if (private_->imageHandle != nullptr) {
    const KelrtFunctions* kelrt = Kelrt();
    if (kelrt != nullptr) kelrt->unloadKelFile(private_->imageHandle);
  }
}

// Without a lock, two threads can both find null and both call GetLogger; the later store stays in
// the cache.
Logger* FgFkWrapper::cachedLogger(std::atomic<Logger*>& cache, const char* name) {
  Logger* logger = cache.load(std::memory_order_acquire);
  if (logger == nullptr) {
    logger = Logging::GetLogger(name);
    cache.store(logger, std::memory_order_release);
  }
  return logger;
}

Logger* FgFkWrapper::getLogger() {
  return cachedLogger(logger_, "vexa.wrapper.FgFkWrapper");
}

void FgFkWrapper::logFailure(std::uint32_t level, const std::string& message) {
  tools::logging::LogThreadRecord(getLogger(), level, message);
}

// The message is built only inside the try, so building it costs nothing when no record is made. A
// std::bad_alloc while building or logging is swallowed.
void FgFkWrapper::reportCallerMistake(const std::function<std::string()>& message) noexcept {
  try {
    logFailure(tools::logging::kLevelError, message());
  } catch (const std::bad_alloc&) {
    // No record without memory; the call is refused all the same.
  }
}

// The configuration files answer the applet's codes.
static_assert(grabmono::kConfigPathInvalid == kConfigurationPathInvalid &&
              grabmono::kConfigFileUnfit == kConfigurationNotRead &&
              grabmono::kConfigFileUnwritable == kConfigurationNotWritten);

std::int32_t FgFkWrapper::saveConfig(Fg_Struct*, const char* file) {
  const grabmono::ConfigFileIdentity identity{getVendorName(), getAppletName(),
                                              getAppletVersionText(), getLoadAppletId()};
  const grabmono::ConfigFileStatus status = grabmono::saveConfigFile(
      file, identity,
      [this](grabmono::Fg_ConfigFileParser& parser) { writeConfiguration(parser); });
  // A shortfall text takes precedence over the refusal, so a file with a shortfall gets one
  // record, not two.
  try {
    if (const char* shortfall = filesave::ShortfallText(status.shortfall)) {
      logFailure(tools::logging::kLevelError, ConfigurationFileText(file) + " " + shortfall);
    } else if (status.result != 0) {
      logFailure(tools::logging::kLevelError,
                 ConfigurationFileText(file) + " not saved: " + status.refusal);
    }
  } catch (const std::bad_alloc&) {
    // Memory that runs out loses the record, never the save's answer.
  }
  // The last error is set from the status even on success, so it never keeps an older code after a
  // save.
  setLastError(status.lastError);
  return status.result;
}

std::int32_t FgFkWrapper::loadConfig(Fg_Struct*, const char* file) {
  const grabmono::ConfigFileStatus status = grabmono::loadConfigFile(
      file, getAppletName(),
      [this](grabmono::Fg_ConfigFileParser& parser) { return readConfiguration(parser); });
  // Only a nonzero result makes a record.
  if (status.result != 0) {
    logFailure(tools::logging::kLevelError,
               ConfigurationFileText(file) + " not loaded: " + status.refusal);
  }
  setLastError(status.lastError);
  return status.result;
}
// The start of the records of a refused description.
static constexpr char kXmlCall[] = "Fg_getParameterInfoXML: ";

std::int32_t FgFkWrapper::getParameterInfoXML(AppletGrabberHandle, std::int32_t port, char* buffer,
                                              std::size_t* size) {
  // A buffer that does not hold the description (0: its size unknown yet).
  const auto tooSmall = [&](std::size_t needed) {
    // E.g. *size 10 for a 40-character text records "a buffer of 10 bytes does not hold the
    // description's 41".
    reportCallerMistake([&] {
      return kXmlCall + std::string("a buffer of ") + std::to_string(*size) +
             " bytes does not hold the description" +
             (needed == 0 ? std::string() : "'s " + std::to_string(needed)) +
             " (a null buffer asks for the size); nothing written";
    });
    return setLastError(kBufferTooSmall);
  };
  // Without a size there is nothing to report or fill, so the call ends here.
  if (size == nullptr) {
    reportCallerMistake([] { return std::string(kXmlCall) + "no size given (a null pointer)"; });
    return setLastError(kInvalidArgument);
  }
  // A buffer given with size 0 is refused before the description is built; the message leaves out
  // the needed size.
  if (buffer != nullptr && *size == 0) return tooSmall(0);
  if (private_->parameterInfo.getRoot(port) == nullptr) {
    reportCallerMistake([port] {
      return kXmlCall + std::string("the applet has no parameter tree for port ") +
             std::to_string(port);
    });
    return setLastError(kNoParameterInfo);
  }
  // The description is rebuilt on every call, both when the caller asks for the size and when it
  // fills the buffer.
  const std::string text = ParameterInfoBuilderXML(private_->parameterInfo, *this, port).buildXml();
  if (buffer != nullptr) {
    // The text needs one more byte for its terminating zero: a 40-character text needs *size of at
    // least 41, so 40 is refused with 41 as the needed size.
    if (text.size() >= *size) return tooSmall(text.size() + 1);
    std::memcpy(buffer, text.data(), text.size());
    // Zero-fills the rest of the buffer after the text, e.g. *size 50 and 40 characters write 10
    // zero bytes.
    std::memset(buffer + text.size(), 0, *size - text.size());
  }
  *size = text.size() + 1;
  // On success *size is the text length plus one, whether or not a buffer was filled.
  return setLastError(0);
}

// Shading is not supported: allocation gives null and every other shading call answers
// kNotSupported without touching its arguments.
FgShading* FgFkWrapper::AllocShading(void*, void*, void*) {
  return nullptr;
}
std::int32_t FgFkWrapper::FreeShading(void*, void*, void*) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_SetSubValueLine(void*, void*, void*, float) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_SetMultValueLine(void*, void*, void*, float) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_SetFixedPatternNoiseLine(void*, void*, void*, std::int32_t) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_GetMaxLine(void*, void*, void*) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_GetAccess(void*, void*, void*) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_FreeAccess(void*, void*, void*) {
  return kNotSupported;
}
std::int32_t FgFkWrapper::Shad_WriteActLine(void*, void*, void*) {
  return kNotSupported;
}

namespace {

// Event bits 0 to 63 stand for kelrt's events 0 to 63 of the image.
constexpr std::int32_t kEventBits = 64;

// Null when no image is attached or kelrt is unavailable, so callers treat both like an event that
// does not exist.
const KelEventRecord* EventOf(void* image, std::int32_t index) {
  const KelrtFunctions* kelrt = Kelrt();
  if (image == nullptr || kelrt == nullptr) return nullptr;
  return kelrt->getEvent(image, index);
}

}  // namespace

// Scans bits 0 to 63 and returns the first event whose name matches, e.g. a match at event 4 gives
// 0x10. A null name or no match gives 0.
std::uint64_t FgFkWrapper::getEventMask(const char* name) {
  if (name == nullptr) return 0;
  for (std::int32_t bit = 0; bit < kEventBits; ++bit) {
    const KelEventRecord* event = EventOf(private_->imageHandle, bit);
    if (event != nullptr && event->name != nullptr && std::strcmp(event->name, name) == 0) {
      return std::uint64_t{1} << bit;
    }
  }
  return 0;
}

// Only a mask with exactly one bit set names an event; 0 or a mask with two bits skips every bit
// and returns null.
const char* FgFkWrapper::getEventName(std::uint64_t mask) {
  for (std::int32_t bit = 0; bit < kEventBits; ++bit) {
    if (mask != (std::uint64_t{1} << bit)) continue;
    const KelEventRecord* event = EventOf(private_->imageHandle, bit);
    return event != nullptr ? event->name : nullptr;
  }
  return nullptr;
}

// Stores both handles as given; the destructor later unloads the image handle through kelrt.
void FgFkWrapper::attachBoardAndImage(void* boardContext, void* imageHandle) {
  private_->boardContext = boardContext;
  private_->imageHandle = imageHandle;
}

void* FgFkWrapper::getBoardContext() const {
  return private_->boardContext;
}
void* FgFkWrapper::getImageHandle() const {
  return private_->imageHandle;
}
Fg_Struct* FgFkWrapper::getInnerHandle() const {
  return private_->innerHandle;
}
const GrabcoreEntryTable& FgFkWrapper::getGrabcoreEntries() const {
  return private_->entries;
}
ParameterInfoList& FgFkWrapper::getParameterInfoList() {
  return private_->parameterInfo;
}

ParameterInfoNode* FgFkWrapper::getParameterInfoRoot(std::int32_t port) const {
  return private_->parameterInfo.getRoot(port);
}

// A two-level lookup, first by port and then by parameter id; a missing port or id gives null
// rather than inserting an entry.
ParameterInfoNode* FgFkWrapper::findParameterInfo(std::int32_t port, std::int32_t id) const {
  const auto ofPort = parameterInfoIndex.find(port);
  if (ofPort == parameterInfoIndex.end()) return nullptr;
  const auto node = ofPort->second.find(id);
  return node != ofPort->second.end() ? node->second : nullptr;
}

std::int32_t FgFkWrapper::getLastError() const {
  return private_->lastError.load(std::memory_order_relaxed);
}

// Returns the code so that a call can end with return setLastError(code).
std::int32_t FgFkWrapper::setLastError(std::int32_t code) {
  private_->lastError.store(code, std::memory_order_relaxed);
  return code;
}

// Gives direct access to the atomic so callers can read or store it with their own memory order.
std::atomic<std::int32_t>& FgFkWrapper::lastErrorCell() {
  return private_->lastError;
}

}  // namespace vexa::wrapper
