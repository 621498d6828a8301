// The thirty exports grabcore calls with its grabber handle: a pointer to the word that holds
// the applet object. Each checks the handle, then calls the object's operation or the grabcore
// function of the same name on the inner handle. No exception leaves an export: one that is not
// an int code answers -2130 (null or 0 for the pointer and mask results).
#include <cstring>
#include <string>

#include "AppletCodes.h"
#include "AppletExportDeclarations.h"
#include "FgFkWrapper.h"

namespace {

using vexa::wrapper::FgFkWrapper;
using vexa::wrapper::GrabcoreEntryTable;
using vexa::wrapper::kGrabcoreEntryMissing;
using vexa::wrapper::kInvalidHandle;
using vexa::wrapper::kNoParameterInfo;
using vexa::wrapper::kNotSupported;

// The handle points at a word that holds the object pointer. A null handle yields null, and so
// does a word holding null, such as one cleared by Fg_FreeGrabber, so both reach the
// invalid-handle answer.
FgFkWrapper* ObjectOf(AppletGrabberHandle handle) {
  return handle != nullptr ? reinterpret_cast<FgFkWrapper*>(*handle) : nullptr;
}

// Runs an operation on the handle's object: the null result for an invalid handle, the
// fallback when the operation throws.
template <typename Result, typename Operation>
Result OnObject(AppletGrabberHandle handle, Result nullResult, Result fallback,
                Operation operation) {
  FgFkWrapper* object = ObjectOf(handle);
  // Every answer, including the null result and the fallback, passes through NoteAnswered, so a
  // negative one is noted as answered by the applet.
  if (object == nullptr) return vexa::wrapper::NoteAnswered(nullResult);
  // Any exception the operation lets out, of any type, becomes the fallback. This includes an int
  // code thrown by a refusal such as refuseTypeCode's kInvalidArgument, and the thrown value
  // itself is not answered.
  try {
    return vexa::wrapper::NoteAnswered(operation(*object));
  } catch (...) {
    return vexa::wrapper::NoteAnswered(fallback);
  }
}

// The int32 form that most exports use: -2001 for an invalid handle and -2130 for any exception.
template <typename Operation>
int32_t OnObject(AppletGrabberHandle handle, Operation operation) {
  return OnObject<int32_t>(handle, kInvalidHandle, kNotSupported, operation);
}

// A shading operation, whose result becomes the last error.
template <typename Operation>
int32_t Shading(AppletGrabberHandle handle, Operation operation) {
  // The operation's code is stored as the last error, and setLastError's result is what the export
  // answers.
  return OnObject(handle,
                  [&](FgFkWrapper& object) { return object.setLastError(operation(object)); });
}

// Calls grabcore's function of the same name on the inner handle: -12 without the entry or the
// inner handle; afterwards the last error is grabcore's own after a negative result, else 0.
template <typename Result, typename Entry, typename... Arguments>
Result ForwardToGrabcore(const char* name, AppletGrabberHandle handle,
                         Entry GrabcoreEntryTable::*entry, Arguments... arguments) {
  return OnObject<Result>(handle, kInvalidHandle, kNotSupported, [&](FgFkWrapper& object) {
    // The member pointer picks the entry of the same name from the object's table of grabcore
    // functions; a null entry means grabcore lacks it.
    const Entry function = object.getGrabcoreEntries().*entry;
    Fg_Struct* inner = object.getInnerHandle();
    // A missing entry and a missing inner handle are handled alike, but the record names which one
    // it was; nothing is called in either case.
    if (function == nullptr || inner == nullptr) {
      object.reportCallerMistake([&] {
        return std::string(name) + ": " +
               (function == nullptr ? "the frame-grabber library has no " + std::string(name)
                                    : std::string("the applet has no inner handle")) +
               "; nothing done";
      });
      // The -12 is cast to the export's result type, so the int64 exports answer -12 as well.
      return static_cast<Result>(object.setLastError(kGrabcoreEntryMissing));
    }
    // The arguments go on unchanged after the inner handle, and grabcore's answer is noted as
    // received.
    const Result result = vexa::wrapper::NoteReceived(function(inner, arguments...));
    // Example: if Fg_AcquireEx answers -5, the last error becomes getGrabcoreLastError() rather
    // than -5. A result of 0 or more, such as picture number 42 from Fg_getLastPicNumberEx, clears
    // it to 0.
    object.setLastError(result < 0 ? object.getGrabcoreLastError() : 0);
    return result;
  });
}

}  // namespace

int32_t Fg_setParameterWithType(AppletGrabberHandle handle, int32_t id, const void* value,
                                uint32_t dma, int32_t type) {
  return OnObject(handle, [&](FgFkWrapper& object) {
    return object.setParameterWithType(id, value, dma, type);
  });
}

int32_t Fg_getParameterWithType(AppletGrabberHandle handle, int32_t id, void* value, uint32_t dma,
                                int32_t type) {
  return OnObject(handle, [&](FgFkWrapper& object) {
    // For type codes 3 and 4 the first eight bytes of the caller's buffer are zeroed before the
    // getter runs, so any of those bytes the getter leaves unwritten read as zero.
    if ((type == 3 || type == 4) && value != nullptr) std::memset(value, 0, sizeof(uint64_t));
    return object.getParameterWithType(id, value, dma, type);
  });
}

int32_t Fg_freeParameterStringWithType(AppletGrabberHandle handle, int32_t id, void* value,
                                       uint32_t dma, int32_t type) {
  return OnObject(handle, [&](FgFkWrapper& object) {
    return object.freeParameterStringWithType(id, value, dma, type);
  });
}

int32_t Fg_getParameterIdByName(AppletGrabberHandle handle, const char* name) {
  return OnObject(handle, [&](FgFkWrapper& object) { return object.getParameterIdByName(name); });
}

// A null name comes back both for an invalid handle and for an exception, so the result alone
// cannot tell the two apart.
const char* Fg_getParameterName(AppletGrabberHandle handle, int32_t index) {
  return OnObject<const char*>(handle, nullptr, nullptr,
                               [&](FgFkWrapper& object) { return object.getParameterName(index); });
}

int32_t Fg_getParameterId(AppletGrabberHandle handle, int32_t index) {
  return OnObject(handle, [&](FgFkWrapper& object) { return object.getParameterId(index); });
}

int32_t Fg_getNrOfParameter(AppletGrabberHandle handle) {
  return OnObject(handle, [&](FgFkWrapper& object) { return object.getNrOfParameter(); });
}

// The object gets its own inner handle for the save. An exception answers -5001 here instead of
// -2130.
int32_t Fg_saveConfig(AppletGrabberHandle handle, const char* file) {
  return OnObject<int32_t>(
      handle, kInvalidHandle, vexa::wrapper::kConfigurationNotWritten,
      [&](FgFkWrapper& object) { return object.saveConfig(object.getInnerHandle(), file); });
}

// As with Fg_saveConfig, but an exception answers -5000.
int32_t Fg_loadConfig(AppletGrabberHandle handle, const char* file) {
  return OnObject<int32_t>(
      handle, kInvalidHandle, vexa::wrapper::kConfigurationNotRead,
      [&](FgFkWrapper& object) { return object.loadConfig(object.getInnerHandle(), file); });
}

// The outer grabber handle, not the inner one, is passed on to getParameterInfoXML.
int32_t Fg_getParameterInfoXML(AppletGrabberHandle handle, int32_t port, char* buffer,
                               size_t* size) {
  return OnObject(handle, [&](FgFkWrapper& object) {
    return object.getParameterInfoXML(handle, port, buffer, size);
  });
}

// Mask 0 stands for both an invalid handle and an exception.
uint64_t Fg_getEventMask(AppletGrabberHandle handle, const char* name) {
  return OnObject<uint64_t>(handle, 0, 0,
                            [&](FgFkWrapper& object) { return object.getEventMask(name); });
}

const char* Fg_getEventName(AppletGrabberHandle handle, uint64_t mask) {
  return OnObject<const char*>(handle, nullptr, nullptr,
                               [&](FgFkWrapper& object) { return object.getEventName(mask); });
}

// A pointer result cannot carry a code, so the last error is set instead: -1 when no shading was
// made, else 0. An invalid handle answers null and leaves no last error.
FgShading* Fg_AllocShading(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return OnObject<FgShading*>(handle, nullptr, nullptr, [&](FgFkWrapper& object) {
    FgShading* shading = object.AllocShading(first, second, third);
    object.setLastError(shading == nullptr ? -1 : 0);
    return shading;
  });
}

int32_t Fg_FreeShading(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return Shading(handle,
                 [&](FgFkWrapper& object) { return object.FreeShading(first, second, third); });
}

int32_t Shad_SetSubValueLine(AppletGrabberHandle handle, void* first, void* second, void* third,
                             float value) {
  return Shading(handle, [&](FgFkWrapper& object) {
    return object.Shad_SetSubValueLine(first, second, third, value);
  });
}

int32_t Shad_SetMultValueLine(AppletGrabberHandle handle, void* first, void* second, void* third,
                              float value) {
  return Shading(handle, [&](FgFkWrapper& object) {
    return object.Shad_SetMultValueLine(first, second, third, value);
  });
}

int32_t Shad_SetFixedPatternNoiseLine(AppletGrabberHandle handle, void* first, void* second,
                                      void* third, int32_t on) {
  return Shading(handle, [&](FgFkWrapper& object) {
    return object.Shad_SetFixedPatternNoiseLine(first, second, third, on);
  });
}

// Through Shading, even a non-negative answer such as a line count is stored as the last error.
int32_t Shad_GetMaxLine(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return Shading(handle,
                 [&](FgFkWrapper& object) { return object.Shad_GetMaxLine(first, second, third); });
}

int32_t Shad_GetAccess(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return Shading(handle,
                 [&](FgFkWrapper& object) { return object.Shad_GetAccess(first, second, third); });
}

int32_t Shad_FreeAccess(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return Shading(handle,
                 [&](FgFkWrapper& object) { return object.Shad_FreeAccess(first, second, third); });
}

int32_t Shad_WriteActLine(AppletGrabberHandle handle, void* first, void* second, void* third) {
  return Shading(
      handle, [&](FgFkWrapper& object) { return object.Shad_WriteActLine(first, second, third); });
}

// The applet name is passed on to grabcore's Fg_getAppletId unchanged.
int32_t Fg_getAppletId(AppletGrabberHandle handle, const char* applet) {
  return ForwardToGrabcore<int32_t>("Fg_getAppletId", handle, &GrabcoreEntryTable::Fg_getAppletId,
                                    applet);
}

int32_t Fg_AcquireEx(AppletGrabberHandle handle, uint32_t dma, int64_t count, int32_t flags,
                     FgDmaMemory* memory) {
  return ForwardToGrabcore<int32_t>("Fg_AcquireEx", handle, &GrabcoreEntryTable::Fg_AcquireEx, dma,
                                    count, flags, memory);
}

int32_t Fg_stopAcquireEx(AppletGrabberHandle handle, uint32_t dma, FgDmaMemory* memory,
                         int32_t flags) {
  return ForwardToGrabcore<int32_t>("Fg_stopAcquireEx", handle,
                                    &GrabcoreEntryTable::Fg_stopAcquireEx, dma, memory, flags);
}

// The int64 result keeps its full width. Only a negative one makes the last error grabcore's own.
int64_t Fg_getLastPicNumberEx(AppletGrabberHandle handle, uint32_t dma, FgDmaMemory* memory) {
  return ForwardToGrabcore<int64_t>("Fg_getLastPicNumberEx", handle,
                                    &GrabcoreEntryTable::Fg_getLastPicNumberEx, dma, memory);
}

int64_t Fg_getLastPicNumberBlockingEx(AppletGrabberHandle handle, int64_t picture, uint32_t dma,
                                      int32_t timeoutSeconds, FgDmaMemory* memory) {
  // The arguments follow grabcore's order: picture, DMA, timeout in seconds, then memory.
  return ForwardToGrabcore<int64_t>("Fg_getLastPicNumberBlockingEx", handle,
                                    &GrabcoreEntryTable::Fg_getLastPicNumberBlockingEx, picture,
                                    dma, timeoutSeconds, memory);
}

int64_t Fg_getStatusEx(AppletGrabberHandle handle, int32_t what, int64_t data, uint32_t dma,
                       FgDmaMemory* memory) {
  return ForwardToGrabcore<int64_t>("Fg_getStatusEx", handle, &GrabcoreEntryTable::Fg_getStatusEx,
                                    what, data, dma, memory);
}

int32_t Fg_getLastErrorNumber(AppletGrabberHandle handle) {
  // Reading the last error leaves it unchanged, but a negative value is still noted as answered,
  // like any other result.
  return OnObject(handle, [](FgFkWrapper& object) { return object.getLastError(); });
}

// A port without a tree answers null with its record and -2075 as the last error; a tree found
// leaves the last error as it was.
ParameterInfoNode* Fg_getParameterInfo(AppletGrabberHandle handle, int32_t port) {
  return OnObject<ParameterInfoNode*>(handle, nullptr, nullptr, [&](FgFkWrapper& object) {
    // With no grabcore entry or no inner handle, the answer is null with no record and the last
    // error unchanged, unlike a port without a tree below.
    if (object.getGrabcoreEntries().Fg_getParameterInfo == nullptr ||
        object.getInnerHandle() == nullptr) {
      return static_cast<ParameterInfoNode*>(nullptr);
    }
    ParameterInfoNode* root = object.getParameterInfoRoot(port);
    if (root == nullptr) {
      object.reportCallerMistake([port] {
        return "Fg_getParameterInfo: the applet has no parameter tree for port " +
               std::to_string(port) + " (" + std::to_string(kNoParameterInfo) + "); null answered";
      });
      // The last error is set only on the null path; a found tree returns with the last error
      // untouched.
      object.setLastError(kNoParameterInfo);
    }
    return root;
  });
}

int32_t Fg_FreeGrabber(AppletGrabberHandle handle) {
  return OnObject(handle, [&](FgFkWrapper& object) {
    int32_t result = 0;
    const auto freeGrabber = object.getGrabcoreEntries().Fg_FreeGrabber;
    // Grabcore's Fg_FreeGrabber runs only when both its entry and the inner handle exist;
    // otherwise the answer stays 0.
    if (freeGrabber != nullptr && object.getInnerHandle() != nullptr) {
      result = vexa::wrapper::NoteReceived(freeGrabber(object.getInnerHandle()));
    }
    // The object is deleted whatever grabcore answered. The caller's word is then cleared so that
    // a later export on this handle answers -2001 instead of using a freed object.
    delete &object;
    *handle = nullptr;
    // Grabcore's answer is returned even when negative; with the object gone, no last error can
    // hold it.
    return result;
  });
}
