// The applet object's own binding of grabcore: the library, its entries by name, the inner
// grabber handle, and the calls on that handle.
#include <atomic>

#include "AppletCodes.h"
#include "FgFkWrapper.h"
#include "FgFkWrapperPrivate.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::wrapper {
namespace {

using templates::platform::DynamicLibrary;
using tools::logging::kLevelError;
using tools::logging::kLevelFatal;

// These process-wide cells hold the latest non-null board context and image handle and are shared
// by every applet object, unlike the per-object fields in Private.
std::atomic<void*> gLastBoardContext{nullptr};
std::atomic<void*> gLastImageHandle{nullptr};

// Stores only a non-null replacement and then returns the cell's value, so passing null just reads
// it. The release store pairs with the acquire load on other threads.
void* Remember(std::atomic<void*>& cell, void* replacement) {
  if (replacement != nullptr) cell.store(replacement, std::memory_order_release);
  return cell.load(std::memory_order_acquire);
}

void* LookUpInModule(void* module, const char* name) {
  return DynamicLibrary::GetSymbol(module, name);
}

// Casts the found address to the slot's function type. A missing export leaves the slot null,
// which each caller checks before calling.
template <typename Function>
void Bind(GrabcoreSymbolLookup lookup, void* context, const char* name, Function* slot) {
  *slot = reinterpret_cast<Function>(lookup(context, name));
}

}  // namespace

void* lastBoardContext(void* replacement) {
  return Remember(gLastBoardContext, replacement);
}
void* lastImageHandle(void* replacement) {
  return Remember(gLastImageHandle, replacement);
}

// Builds the platform file name from the bare name and binds every entry through the module. It
// keeps the library in Private so the module stays loaded while the entries are used.
std::int32_t FgFkWrapper::bindGrabcore(const char* bareName) {
  const std::string fileName = templates::platform::MakeLibraryFileName(bareName);
  // grabcore normally loaded this applet: take one more reference to that library; else load
  // it from the installation, never by a search for the bare file name.
  std::unique_ptr<DynamicLibrary> library = DynamicLibrary::OpenLoaded(fileName.c_str());
  if (library == nullptr) library = DynamicLibrary::OpenInBinDir(bareName);
  if (library == nullptr) {
    if (getLogger()->IsEnabled(kLevelFatal)) {
      logFailure(kLevelFatal, "error opening dll '" + fileName + "'");
    }
    return setLastError(kGrabcoreNotLoaded);
  }
  // The module is read before the move, because afterwards library is null.
  void* module = library->GetModule();
  private_->grabcore = std::move(library);
  return bindGrabcoreEntries(&LookUpInModule, module);
}

// Records the lookup and context so initInnerHandle can bind its own entries later. Binds the
// table in list order, plus Fg_getParameterIdByName, which is not in the table. Returns 0 even
// when entries are missing.
std::int32_t FgFkWrapper::bindGrabcoreEntries(GrabcoreSymbolLookup lookup, void* context) {
  private_->lookup = lookup;
  private_->lookupContext = context;
#define GRABMONO_BIND_ENTRY(name) Bind(lookup, context, #name, &private_->entries.name);
  GRABMONO_GRABCORE_TABLE(GRABMONO_BIND_ENTRY)
#undef GRABMONO_BIND_ENTRY
  Bind(lookup, context, "Fg_getParameterIdByName", &private_->getParameterIdByName);
  return 0;
}

std::int32_t FgFkWrapper::initInnerHandle(const char* kelName, void* boardContext,
                                          void* imageHandle, std::int32_t flags) {
  Private& state = *private_;
  // Without a recorded lookup, the init slots stay null and the call ends with kGrabcoreNotLoaded.
  if (state.lookup != nullptr) {
    Bind(state.lookup, state.lookupContext, "Fg_InitHandleSlaveAware", &state.initHandleSlaveAware);
    Bind(state.lookup, state.lookupContext, "Fg_InitHandle", &state.initHandle);
    Bind(state.lookup, state.lookupContext, "Fg_getLastErrorNumber", &state.initLastErrorNumber);
  }
  const char* called = nullptr;
  // The slave-aware entry is preferred because only it takes flags; if the plain entry is used,
  // flags are dropped.
  if (state.initHandleSlaveAware != nullptr) {
    called = "Fg_InitHandleSlaveAware";
    state.innerHandle = state.initHandleSlaveAware(kelName, boardContext, imageHandle, flags);
  } else if (state.initHandle != nullptr) {
    called = "Fg_InitHandle";
    state.innerHandle = state.initHandle(kelName, boardContext, imageHandle);
  } else {
    if (getLogger()->IsEnabled(kLevelFatal)) {
      logFailure(kLevelFatal,
                 "cannot resolve function 'Fg_InitHandle' and/or 'Fg_InitHandleSlaveAware'");
    }
    return setLastError(kGrabcoreNotLoaded);
  }
  if (state.innerHandle != nullptr) return 0;
  if (getLogger()->IsEnabled(kLevelError)) {
    logFailure(kLevelError, std::string("error calling '") + called + "' (kelName = '" +
                                (kelName != nullptr ? kelName : "") + "')");
  }
  // Asks grabcore's last-error entry with a null handle, since no inner handle exists yet. Without
  // that entry, kImageNotOpened is used.
  const std::int32_t code = state.initLastErrorNumber != nullptr
                                ? NoteReceived(state.initLastErrorNumber(nullptr))
                                : kImageNotOpened;
  return setLastError(code);
}

// Before a successful initInnerHandle this returns kGrabcoreEntryMissing without calling grabcore.
std::int32_t FgFkWrapper::resolveOperatorId(const char* path) {
  if (private_->getParameterIdByName == nullptr || private_->innerHandle == nullptr) {
    return kGrabcoreEntryMissing;
  }
  return NoteReceived(private_->getParameterIdByName(private_->innerHandle, path));
}

// This and the next forwarding methods share one pattern. Each returns kGrabcoreEntryMissing when
// the entry or inner handle is null, else calls through with the inner handle first and passes the
// result to NoteReceived.
std::int32_t FgFkWrapper::forwardSetParameterWithType(std::int32_t id, const void* value,
                                                      std::uint32_t dma, std::int32_t type) {
  const auto entry = private_->entries.Fg_setParameterWithType;
  if (entry == nullptr || private_->innerHandle == nullptr) return kGrabcoreEntryMissing;
  return NoteReceived(entry(private_->innerHandle, id, value, dma, type));
}

std::int32_t FgFkWrapper::forwardGetParameterWithType(std::int32_t id, void* value,
                                                      std::uint32_t dma, std::int32_t type) {
  const auto entry = private_->entries.Fg_getParameterWithType;
  if (entry == nullptr || private_->innerHandle == nullptr) return kGrabcoreEntryMissing;
  return NoteReceived(entry(private_->innerHandle, id, value, dma, type));
}

std::int32_t FgFkWrapper::forwardFreeParameterString(std::int32_t id, void* value,
                                                     std::uint32_t dma, std::int32_t type) {
  const auto entry = private_->entries.Fg_freeParameterStringWithType;
  if (entry == nullptr || private_->innerHandle == nullptr) return kGrabcoreEntryMissing;
  return NoteReceived(entry(private_->innerHandle, id, value, dma, type));
}

// Passes 0 as the second argument and returns null rather than an error code when the entry or
// handle is missing.
FgParameterInfo* FgFkWrapper::fetchGrabcoreParameterInfo() {
  const auto entry = private_->entries.Fg_getParameterInfo;
  if (entry == nullptr || private_->innerHandle == nullptr) return nullptr;
  return entry(private_->innerHandle, 0);
}

// Unlike the fallback in initInnerHandle, this needs the inner handle and uses the table entry.
std::int32_t FgFkWrapper::getGrabcoreLastError() {
  const auto entry = private_->entries.Fg_getLastErrorNumber;
  if (entry == nullptr || private_->innerHandle == nullptr) return kGrabcoreEntryMissing;
  return NoteReceived(entry(private_->innerHandle));
}

}  // namespace vexa::wrapper
