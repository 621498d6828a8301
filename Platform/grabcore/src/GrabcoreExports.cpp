// The frame-grabber library's exports over the simulated HAL and hardware-applet runtime.
//
// Three kinds of handle reach them: board records (Fg_Init and its kin), board records that
// run an applet (Fg_Init with an applet name: the calls below go to the applet's export of the
// same name), and inner handles (Fg_InitHandleSlaveAware, Fg_InitHandle: the applet's own
// handle, which serves the operators of the applet's hardware design). A plain board record
// answers the parameter, event, shading and acquisition calls as a missing entry would.
//
// The test builds compile this file with GRABCORE_SIM_WITHOUT_* definitions; each leaves a
// group of exports out.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "AppletHost.h"
#include "BoardRecords.h"
#include "ErrorTexts.h"
#include "InnerHandleCalls.h"
#include "ParameterTree.h"
#include "SimControl.h"
#include "StandInImports.h"
#include "StandInLog.h"
#include "grabcore.h"
#include "outside/GrabcoreEntries.h"

#define VEXA_GRABCORE_DECLARE_EXPORT(group, result, name, parameters, arguments, answer, \
                                     directory)                                          \
  extern "C" __attribute__((visibility("default"))) result name parameters;
VEXA_GRABCORE_ENTRIES(VEXA_GRABCORE_DECLARE_EXPORT)
#undef VEXA_GRABCORE_DECLARE_EXPORT

namespace {

using vexa::grabcore::AppletLibrary;
using vexa::grabcore::LastGlobalError;
using vexa::grabcore::MakeCall;
using vexa::grabcore::OperatorAccess;
using vexa::grabcore::OperatorTable;
using vexa::grabcore::RecordRole;
using vexa::grabcore::Records;
using vexa::grabcore::SimControl;

constexpr int32_t kInvalidRecord = FG_SIM_RECORD_NOT_OPEN;
constexpr int32_t kMissing = vexa::outside::kGrabcoreMissing;

// What a missing applet export answers: a missing grabcore entry's answer.
template <typename Result>
Result MissingAnswer() {
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else if constexpr (std::is_unsigned_v<Result>) {
    return 0;
  } else {
    return kMissing;
  }
}

// Calls an applet export with the applet's grabber handle first.
template <typename Result, typename... Parameters, typename... Arguments>
Result CallApplet(Result (*function)(Parameters...), Arguments... arguments) {
  if (function == nullptr) return MissingAnswer<Result>();
  return function(arguments...);
}

// A call's hold on its handle (Records::Hold) for as long as the call runs: an open board
// record, with its applet when it runs one, or an open inner handle; neither for a handle that
// is not open (null, freed, or being freed). Fg_FreeGrabber of the handle waits for the call.
class HandleCall {
 public:
  explicit HandleCall(const Fg_Struct* handle) : hold_(Records::Instance().Enter(handle)) {}
  Fg_Struct* board() const { return Is(RecordRole::kBoard) ? hold_.get() : nullptr; }
  Fg_Struct* inner() const { return Is(RecordRole::kInnerHandle) ? hold_.get() : nullptr; }
  const AppletLibrary* applet() const {
    return board() != nullptr ? board()->appletLibrary : nullptr;
  }
  bool open() const { return static_cast<bool>(hold_); }

 private:
  bool Is(RecordRole role) const { return hold_ && hold_.get()->role == role; }
  Records::Hold hold_;
};

std::string PointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

// A call with a record that is not open, the caller's mistake: one error record of the logger
// "grabcore" that names the call and the record, and the call's answer.
template <typename Result>
Result RefuseNotOpen(const char* function, const Fg_Struct* grabber, Result answer) {
  const std::string why = grabber == nullptr ? "a null record"
                                             : "no record of this library is open at " +
                                                   PointerText(grabber) +
                                                   " (never opened, or freed by Fg_FreeGrabber)";
  std::string answered;
  if constexpr (std::is_pointer_v<Result>) {
    answered = "null";
  } else {
    answered = std::to_string(answer);
  }
  vexa::standin::LogErrorRecord(vexa::grabcore::kLoggerName,
                                std::string(function) + ": " + why + "; answered " + answered);
  return answer;
}

// What an applet's call answers on a handle that runs no applet: a missing entry's answer on an
// open board record or inner handle, kInvalidRecord (with its record) on one that is not open.
int32_t WithoutApplet(const char* function, Fg_Struct* grabber, const HandleCall& call) {
  return call.open() ? kMissing : RefuseNotOpen(function, grabber, kInvalidRecord);
}

// The applet's grabber handle of a record.
AppletGrabberHandle AppletHandle(Fg_Struct* grabber) {
  return &grabber->applet;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// A call that an inner handle records and answers with what `run` gives for it (a handle that is
// not open: -2, with its record); logged. A negative answer is also the handle's last error.
template <typename Result, typename Run>
Result Record(const char* function, Fg_Struct* grabber, const HandleCall& handle,
              const std::string& path, const std::string& arguments, Run run) {
  Fg_Struct* inner = handle.inner();
  const Result result = inner == nullptr ? RefuseNotOpen<Result>(function, grabber, kInvalidRecord)
                                         : static_cast<Result>(run(inner));
  GrabcoreSimCall call = MakeCall(function, grabber, path);
  vexa::grabcore::CopyField(call.value, arguments);
  call.result = static_cast<int32_t>(result < INT32_MIN ? INT32_MIN : result);
  SimControl::Instance().Log(call);
  if (inner != nullptr) inner->lastError = result < 0 ? static_cast<int32_t>(result) : 0;
  return result;
}

// A call that an inner handle only records: 0.
template <typename Result>
Result Record(const char* function, Fg_Struct* grabber, const HandleCall& handle,
              const std::string& path, const std::string& arguments) {
  return Record<Result>(function, grabber, handle, path, arguments,
                        [](Fg_Struct*) { return 0; });
}

// The parameter of a refused access as a record names it: grabcore's own by its name, an
// operator by its path, else by its id.
std::string ParameterText(int32_t id, const std::string& path) {
  const std::string number = std::to_string(id);
  if (const char* name = vexa::grabcore::OwnParameters::NameOf(id)) {
    return std::string(name) + " (" + number + ")";
  }
  if (!path.empty()) return "operator " + path + " (id " + number + ")";
  return "id " + number;
}

// Why grabcore refused an access, by its code.
std::string RefusalReason(const OperatorAccess& access, int32_t type, uint32_t dma, bool write) {
  const std::string given = access.value.empty() ? std::string() : " " + access.value;
  switch (access.result) {
    case FG_SIM_TYPE_NOT_ACCEPTED:
      return "it takes the type code " + access.typeCodesTaken + ", not " + std::to_string(type);
    case FG_SIM_UNKNOWN_PARAMETER:
      return "the design has no parameter of that id";
    case FG_SIM_READ_ONLY:
      return "it is read only";
    case FG_SIM_VALUE_OUT_OF_RANGE:
      return write ? "it refuses the value" + given + ": beyond its width, bounds or text capacity"
                   : "its value" + given + " does not fit the type code " + std::to_string(type);
    case FG_SIM_NULL_VALUE:
      return "no value given (a null pointer)";
    case FG_SIM_UNKNOWN_DMA:
      return "DMA index " + std::to_string(dma) + ": the design has DMA index 0 only";
    default:
      return "refused";
  }
}

// A refused access, the caller's mistake: an error record of the logger "grabcore" that names the
// call, the parameter and why.
void ReportRefusal(const char* function, int32_t id, int32_t type, uint32_t dma, bool write,
                   const OperatorAccess& access) {
  vexa::standin::LogErrorRecord(vexa::grabcore::kLoggerName,
                                std::string(function) + ": " + ParameterText(id, access.path) +
                                    ": " + RefusalReason(access, type, dma, write) + " (" +
                                    std::to_string(access.result) + "); nothing done");
}

// An operator read or write on an inner handle, logged.
[[maybe_unused]] int32_t AccessOperator(const char* function, Fg_Struct* grabber,
                                        const HandleCall& handle, int32_t id, void* value,
                                        uint32_t dma, int32_t type, bool write) {
  Fg_Struct* inner = handle.inner();
  OperatorAccess access;
  if (inner == nullptr) {
    access.result = RefuseNotOpen(function, grabber, kInvalidRecord);
  } else {
    access.path = inner->operators->PathOf(id);
    int32_t injected = SimControl::Instance().TakeOperatorFailure(access.path);
    if (injected == 0 && write) injected = SimControl::Instance().TakeWriteFailure();
    if (injected != 0) {
      access.result = injected;
    } else if (vexa::grabcore::OwnParameters::Serves(id)) {
      access = write ? inner->own->Set(id, value, type)
                     : inner->own->Get(id, value, dma, type, *inner->operators,
                                       inner->operators->Pictures().Running());
    } else if (write) {
      access = inner->operators->Set(id, value, type);
    } else {
      access = inner->operators->Get(id, value, type);
    }
    inner->lastError = access.result;
    // A failure the simulator was told to inject has the record of whoever meets it.
    if (injected == 0 && access.result != 0) {
      ReportRefusal(function, id, type, dma, write, access);
    }
  }
  GrabcoreSimCall call = MakeCall(function, grabber, access.path);
  call.id = id;
  call.dma = dma;
  call.type = type;
  vexa::grabcore::CopyField(call.value, access.value);
  call.result = access.result;
  SimControl::Instance().Log(call);
  return access.result;
}

// Fg_InitHandleSlaveAware and Fg_InitHandle: the inner handle of the board whose context they
// get, serving the operators of the image's design. The image becomes the board record's
// design handle while the inner handle lives.
[[maybe_unused]] Fg_Struct* InitInnerHandle(const char* function, const char* kelName,
                                            void* boardContext, void* imageHandle, int32_t flags) {
  GrabcoreSimCall call = MakeCall(function, nullptr, kelName == nullptr ? "" : kelName);
  call.context = boardContext;
  call.image = imageHandle;
  call.flags = flags;
  auto answer = [&call](Fg_Struct* handle, int32_t lastError) {
    call.result = lastError;
    SimControl::Instance().Log(call);
    LastGlobalError() = lastError;
    return handle;
  };
  if (const auto failure = SimControl::Instance().TakeInitFailure()) {
    return answer(nullptr, *failure);
  }
  Fg_Struct* board = Records::Instance().BoardOfContext(boardContext);
  if (board == nullptr) return answer(nullptr, FG_SIM_UNKNOWN_BOARD_CONTEXT);
  auto* image = static_cast<KelDesign*>(imageHandle);
  const int64_t length = KelGetDesignLength(image);
  if (length < 0) return answer(nullptr, FG_SIM_DESIGN_NOT_LOADED);
  auto* inner = new Fg_Struct;
  inner->role = RecordRole::kInnerHandle;
  inner->device = board->device;
  inner->design = image;
  inner->boardIndex = board->boardIndex;
  inner->owner = board;
  inner->operators = std::make_unique<OperatorTable>(
      std::string_view(static_cast<const char*>(KelGetDesignData(image)),
                       static_cast<size_t>(length)),
      SimControl::Instance().Overrides(), vexa::grabcore::BoardLink{board->device, image});
  inner->own = std::make_unique<vexa::grabcore::OwnParameters>();
  board->design = image;
  Records::Instance().Add(inner);
  return answer(inner, 0);
}

// Ends the waits for the pictures of the handles a record's calls may wait on: the record itself
// (an inner handle) or the inner handles made for it (a board record).
void EndPictureWaits(Fg_Struct* record) {
  if (record->role == RecordRole::kInnerHandle) {
    record->operators->Pictures().Close();
    return;
  }
  for (const Records::Hold& inner : Records::Instance().EnterInnerHandlesOf(record)) {
    inner.get()->operators->Pictures().Close();
  }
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
  return vexa::grabcore::OpenBoard(boardIndex);
}

#ifndef GRABCORE_SIM_WITHOUT_INIT
// Opens the board; with an applet name also creates the applet's object for it.
Fg_Struct* Fg_InitEx(const char* applet, uint32_t boardIndex, int32_t flags) {
  Fg_Struct* record = vexa::grabcore::OpenBoard(boardIndex);
  if (record == nullptr || applet == nullptr) return record;
  const int32_t status = vexa::grabcore::CreateApplet(record, applet, flags);
  if (status != 0) {
    Records::Instance().Remove(record);
    vexa::grabcore::CloseBoard(record);
    LastGlobalError() = status;
    return nullptr;
  }
  LastGlobalError() = 0;
  return record;
}

Fg_Struct* Fg_Init(const char* applet, uint32_t boardIndex) {
  return Fg_InitEx(applet, boardIndex, 0);
}
#endif

int32_t Fg_FreeGrabber(Fg_Struct* grabber) {
  Records& records = Records::Instance();
  if (records.BeginClose(grabber, RecordRole::kInnerHandle)) {
    EndPictureWaits(grabber);
    records.EndClose(grabber);
    SimControl::Instance().Log(MakeCall("Fg_FreeGrabber", grabber, ""));
    delete grabber;
    return 0;
  }
  if (!records.BeginClose(grabber, RecordRole::kBoard)) {
    if (grabber == nullptr) SimControl::Instance().Log(MakeCall("Fg_FreeGrabber", nullptr, ""));
    return RefuseNotOpen("Fg_FreeGrabber", grabber, kInvalidRecord);
  }
  // No call takes the record any more; the calls that hold it end (their waits for pictures at
  // once), and then the applet frees its object (and through it its inner handle) while the board
  // is still open.
  EndPictureWaits(grabber);
  records.EndClose(grabber);
  int32_t result = 0;
  if (grabber->appletLibrary != nullptr && grabber->appletLibrary->Fg_FreeGrabber != nullptr) {
    result = grabber->appletLibrary->Fg_FreeGrabber(AppletHandle(grabber));
  }
  vexa::grabcore::CloseBoard(grabber);
  return result;
}

int32_t Fg_getLastErrorNumber(Fg_Struct* grabber) {
  if (grabber == nullptr) return LastGlobalError();
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getLastErrorNumber, AppletHandle(grabber));
  }
  if (Fg_Struct* record = call.board()) return record->lastError;
  if (Fg_Struct* inner = call.inner()) return inner->lastError;
  return RefuseNotOpen("Fg_getLastErrorNumber", grabber, kInvalidRecord);
}

int32_t getLastErrorNumber() {
  return LastGlobalError();
}

const char* getErrorDescription(int32_t code) {
  return vexa::grabcore::DescribeCode(code);
}

const char* Fg_getErrorDescription(Fg_Struct*, int32_t code) {
  return vexa::grabcore::DescribeCode(code);
}

const char* Fg_getLastErrorDescription(Fg_Struct* grabber) {
  return vexa::grabcore::DescribeCode(Fg_getLastErrorNumber(grabber));
}

int32_t Fg_getBoardType(uint32_t boardIndex) {
  VHalDevice* device = VHalInitDevice(boardIndex, nullptr);
  if (device == nullptr) return FG_SIM_BOARD_NOT_OPENED;
  const auto type = static_cast<int32_t>(VHalGetBoardInfoInt(device, "board/type"));
  VHalFreeDevice(device);
  return type;
}

uint32_t Fg_getSerialNumber(Fg_Struct* grabber) {
  const HandleCall call(grabber);
  if (Fg_Struct* record = call.board()) return VHalGetBoardInfoInt(record->device, "board/serial");
  return call.open() ? 0u : RefuseNotOpen("Fg_getSerialNumber", grabber, 0u);
}

const char* Fg_getSWVersion() {
  return "5.0-sim";
}

// Inner handles.

#ifndef GRABCORE_SIM_WITHOUT_SLAVE_AWARE_INIT
Fg_Struct* Fg_InitHandleSlaveAware(const char* kelName, void* boardContext, void* imageHandle,
                                   int32_t flags) {
  return InitInnerHandle("Fg_InitHandleSlaveAware", kelName, boardContext, imageHandle, flags);
}
#endif

#ifndef GRABCORE_SIM_WITHOUT_INIT_HANDLE
Fg_Struct* Fg_InitHandle(const char* kelName, void* boardContext, void* imageHandle) {
  return InitInnerHandle("Fg_InitHandle", kelName, boardContext, imageHandle, 0);
}
#endif

// Parameters.

// The typed parameter access behind both the typed and the older entries, so that a build
// without the typed exports keeps its older ones.
static int32_t SetParameterTyped(Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma,
                                 int32_t type) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_setParameterWithType, AppletHandle(grabber), id, value, dma, type);
  }
  if (call.board() != nullptr) return kMissing;
  return AccessOperator("Fg_setParameterWithType", grabber, call, id, const_cast<void*>(value),
                        dma, type, true);
}

static int32_t GetParameterTyped(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma,
                                 int32_t type) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getParameterWithType, AppletHandle(grabber), id, value, dma, type);
  }
  if (call.board() != nullptr) return kMissing;
  return AccessOperator("Fg_getParameterWithType", grabber, call, id, value, dma, type, false);
}

#ifndef GRABCORE_SIM_WITHOUT_WITH_TYPE
int32_t Fg_setParameterWithType(Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma,
                                int32_t type) {
  return SetParameterTyped(grabber, id, value, dma, type);
}

int32_t Fg_getParameterWithType(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma,
                                int32_t type) {
  return GetParameterTyped(grabber, id, value, dma, type);
}
#endif

int32_t Fg_freeParameterStringWithType(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma,
                                       int32_t type) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_freeParameterStringWithType, AppletHandle(grabber), id, value, dma,
                      type);
  }
  if (call.board() != nullptr) return kMissing;
  const int32_t result =
      Record<int32_t>("Fg_freeParameterStringWithType", grabber, call, "",
                      Format("id=%d value=%p dma=%u type=%d", id, value, dma, type),
                      [value](Fg_Struct* inner) { return inner->own->Free(value); });
  if (result == FG_SIM_NOT_HANDED_OUT) {
    vexa::standin::LogErrorRecord(
        vexa::grabcore::kLoggerName,
        "Fg_freeParameterStringWithType: " +
            ParameterText(id, call.inner()->operators->PathOf(id)) +
            Format(": no text at %p was handed out, or it was given back already (%d); nothing "
                   "freed",
                   value, result));
  }
  return result;
}

#ifndef GRABCORE_SIM_WITHOUT_ID_BY_NAME
int32_t Fg_getParameterIdByName(Fg_Struct* grabber, const char* name) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getParameterIdByName, AppletHandle(grabber), name);
  }
  if (call.board() != nullptr) return kMissing;
  Fg_Struct* inner = call.inner();
  const std::string path = name == nullptr ? std::string() : name;
  int32_t id = kInvalidRecord;
  if (inner != nullptr) {
    id = name == nullptr ? 0 : inner->operators->IdOf(path);
    if (id == 0) id = SimControl::Instance().UnknownPathAnswer();
  } else {
    RefuseNotOpen("Fg_getParameterIdByName", grabber, id);
  }
  GrabcoreSimCall logged = MakeCall("Fg_getParameterIdByName", grabber, path);
  logged.id = id;
  logged.result = id;
  SimControl::Instance().Log(logged);
  return id;
}
#endif

const char* Fg_getParameterName(Fg_Struct* grabber, int32_t index) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getParameterName, AppletHandle(grabber), index);
  }
  return call.open() ? nullptr
                     : RefuseNotOpen("Fg_getParameterName", grabber, static_cast<const char*>(nullptr));
}

int32_t Fg_getParameterId(Fg_Struct* grabber, int32_t index) {
  const HandleCall call(grabber);
  const AppletLibrary* applet = call.applet();
  return applet == nullptr ? WithoutApplet("Fg_getParameterId", grabber, call)
                           : CallApplet(applet->Fg_getParameterId, AppletHandle(grabber), index);
}

int32_t Fg_getNrOfParameter(Fg_Struct* grabber) {
  const HandleCall call(grabber);
  const AppletLibrary* applet = call.applet();
  return applet == nullptr ? WithoutApplet("Fg_getNrOfParameter", grabber, call)
                           : CallApplet(applet->Fg_getNrOfParameter, AppletHandle(grabber));
}

FgParameterInfo* Fg_getParameterInfo(Fg_Struct* grabber, uint32_t port) {
  const HandleCall call(grabber);
  // An inner handle: grabcore's own tree of the image's operators, one port.
  if (Fg_Struct* inner = call.inner()) {
    return port == 0 ? reinterpret_cast<FgParameterInfo*>(inner->operators->ParameterInfoRoot())
                     : nullptr;
  }
  if (const AppletLibrary* applet = call.applet()) {
    return reinterpret_cast<FgParameterInfo*>(CallApplet(
        applet->Fg_getParameterInfo, AppletHandle(grabber), static_cast<int32_t>(port)));
  }
  return call.open()
             ? nullptr
             : RefuseNotOpen("Fg_getParameterInfo", grabber, static_cast<FgParameterInfo*>(nullptr));
}

int32_t Fg_getParameterInfoXML(Fg_Struct* grabber, int32_t port, char* text, uint64_t* size) {
  const HandleCall call(grabber);
  const AppletLibrary* applet = call.applet();
  static_assert(sizeof(uint64_t) == sizeof(size_t), "sizes are 64-bit");
  return applet == nullptr ? WithoutApplet("Fg_getParameterInfoXML", grabber, call)
                           : CallApplet(applet->Fg_getParameterInfoXML, AppletHandle(grabber), port,
                                        text, reinterpret_cast<size_t*>(size));
}

// On an inner handle the save is the applet's that runs on the handle's board, as on the board
// record: the applet writes its configuration file as it writes it for the application (one way
// of writing the file, in the applet's turn and order of the file's saves and loads). Without an
// applet on the board nothing is written.
int32_t Fg_saveConfig(Fg_Struct* grabber, const char* path) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_saveConfig, AppletHandle(grabber), path);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>(
      "Fg_saveConfig", grabber, call, path == nullptr ? "" : path, "", [path](Fg_Struct* inner) {
        const Records::Hold board = Records::Instance().EnterOwner(inner);
        const AppletLibrary* applet = board ? board.get()->appletLibrary : nullptr;
        return applet != nullptr
                   ? CallApplet(applet->Fg_saveConfig, AppletHandle(board.get()), path)
                   : static_cast<int32_t>(FG_SIM_FILE_NOT_WRITTEN);
      });
}

int32_t Fg_loadConfig(Fg_Struct* grabber, const char* path) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_loadConfig, AppletHandle(grabber), path);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>("Fg_loadConfig", grabber, call, path == nullptr ? "" : path, "");
}

int32_t Fg_getAppletId(Fg_Struct* grabber, const char* name) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getAppletId, AppletHandle(grabber), name);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>("Fg_getAppletId", grabber, call, name == nullptr ? "" : name, "");
}

#ifndef GRABCORE_SIM_WITHOUT_SHADING_AND_OLDER
int32_t Fg_setParameter(Fg_Struct* grabber, int32_t id, const void* value, uint32_t dma) {
  return SetParameterTyped(grabber, id, value, dma, vexa::grabcore::kTypeUInt32);
}

int32_t Fg_getParameter(Fg_Struct* grabber, int32_t id, void* value, uint32_t dma) {
  return GetParameterTyped(grabber, id, value, dma, vexa::grabcore::kTypeUInt32);
}
#endif

// Events.

uint64_t Fg_getEventMask(Fg_Struct* grabber, const char* name) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getEventMask, AppletHandle(grabber), name);
  }
  return call.open() ? 0 : RefuseNotOpen("Fg_getEventMask", grabber, uint64_t{0});
}

const char* Fg_getEventName(Fg_Struct* grabber, uint64_t mask) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getEventName, AppletHandle(grabber), mask);
  }
  return call.open() ? nullptr
                     : RefuseNotOpen("Fg_getEventName", grabber, static_cast<const char*>(nullptr));
}

// Acquisition: an applet's record forwards; an inner handle records the call.

int32_t Fg_AcquireEx(Fg_Struct* grabber, uint32_t dma, int64_t count, int32_t flags,
                     FgDmaMemory* memory) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_AcquireEx, AppletHandle(grabber), dma, count, flags, memory);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>(
      "Fg_AcquireEx", grabber, call, "",
      Format("dma=%u count=%" PRId64 " flags=%d memory=%p", dma, count, flags,
             static_cast<void*>(memory)),
      [dma, count](Fg_Struct* inner) { return vexa::grabcore::StartPictures(inner, dma, count); });
}

int32_t Fg_stopAcquireEx(Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory, int32_t flags) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_stopAcquireEx, AppletHandle(grabber), dma, memory, flags);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>(
      "Fg_stopAcquireEx", grabber, call, "",
      Format("dma=%u memory=%p flags=%d", dma, static_cast<void*>(memory), flags),
      [dma](Fg_Struct* inner) { return vexa::grabcore::StopPictures(inner, dma); });
}

int64_t Fg_getLastPicNumberEx(Fg_Struct* grabber, uint32_t dma, FgDmaMemory* memory) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getLastPicNumberEx, AppletHandle(grabber), dma, memory);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int64_t>(
      "Fg_getLastPicNumberEx", grabber, call, "",
      Format("dma=%u memory=%p", dma, static_cast<void*>(memory)),
      [dma](Fg_Struct* inner) { return vexa::grabcore::LastPicture(inner, dma); });
}

int64_t Fg_getLastPicNumberBlockingEx(Fg_Struct* grabber, int64_t picture, uint32_t dma,
                                      int32_t timeoutSeconds, FgDmaMemory* memory) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getLastPicNumberBlockingEx, AppletHandle(grabber), picture, dma,
                      timeoutSeconds, memory);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int64_t>("Fg_getLastPicNumberBlockingEx", grabber, call, "",
                         Format("picture=%" PRId64 " dma=%u timeout=%d memory=%p", picture, dma,
                                timeoutSeconds, static_cast<void*>(memory)),
                         [picture, dma, timeoutSeconds](Fg_Struct* inner) {
                           return vexa::grabcore::WaitForPicture(inner, picture, dma,
                                                                 timeoutSeconds);
                         });
}

int64_t Fg_getStatusEx(Fg_Struct* grabber, int32_t parameter, int64_t data, uint32_t dma,
                       FgDmaMemory* memory) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_getStatusEx, AppletHandle(grabber), parameter, data, dma, memory);
  }
  if (call.board() != nullptr) return kMissing;
  return Record<int64_t>("Fg_getStatusEx", grabber, call, "",
                         Format("parameter=%d data=%" PRId64 " dma=%u memory=%p", parameter, data,
                                dma, static_cast<void*>(memory)),
                         [parameter, dma](Fg_Struct* inner) {
                           return vexa::grabcore::AcquisitionStatus(inner, parameter, dma);
                         });
}

#ifndef GRABCORE_SIM_WITHOUT_SHADING_AND_OLDER
int32_t Fg_Acquire(Fg_Struct* grabber, uint32_t dma, int64_t count) {
  const HandleCall call(grabber);
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>("Fg_Acquire", grabber, call, "",
                         Format("dma=%u count=%" PRId64, dma, count));
}

int32_t Fg_stopAcquire(Fg_Struct* grabber, uint32_t dma) {
  const HandleCall call(grabber);
  if (call.board() != nullptr) return kMissing;
  return Record<int32_t>("Fg_stopAcquire", grabber, call, "", Format("dma=%u", dma));
}

// Shading: an applet's record forwards; inner handles have no shading.

#define VEXA_GRABCORE_APPLET_ARGUMENT(value) reinterpret_cast<void*>(static_cast<intptr_t>(value))

FgShading* Fg_AllocShading(Fg_Struct* grabber, int32_t set, uint32_t port) {
  const HandleCall call(grabber);
  if (const AppletLibrary* applet = call.applet()) {
    return CallApplet(applet->Fg_AllocShading, AppletHandle(grabber),
                      VEXA_GRABCORE_APPLET_ARGUMENT(set), VEXA_GRABCORE_APPLET_ARGUMENT(port),
                      nullptr);
  }
  return call.open() ? nullptr
                     : RefuseNotOpen("Fg_AllocShading", grabber, static_cast<FgShading*>(nullptr));
}

int32_t Fg_FreeShading(Fg_Struct* grabber, FgShading* shading) {
  const HandleCall call(grabber);
  const AppletLibrary* applet = call.applet();
  return applet == nullptr
             ? WithoutApplet("Fg_FreeShading", grabber, call)
             : CallApplet(applet->Fg_FreeShading, AppletHandle(grabber), shading, nullptr, nullptr);
}

#define VEXA_GRABCORE_SHADING_ACCESS(name)                                                   \
  int32_t name(Fg_Struct* grabber, FgShading* shading) {                                     \
    const HandleCall call(grabber);                                                          \
    const AppletLibrary* applet = call.applet();                                             \
    return applet == nullptr                                                                 \
               ? WithoutApplet(#name, grabber, call)                                         \
               : CallApplet(applet->name, AppletHandle(grabber), shading, nullptr, nullptr); \
  }
VEXA_GRABCORE_SHADING_ACCESS(Shad_GetAccess)
VEXA_GRABCORE_SHADING_ACCESS(Shad_FreeAccess)
VEXA_GRABCORE_SHADING_ACCESS(Shad_GetMaxLine)
#undef VEXA_GRABCORE_SHADING_ACCESS

int32_t Shad_WriteActLine(Fg_Struct* grabber, FgShading* shading, int32_t line) {
  const HandleCall call(grabber);
  const AppletLibrary* applet = call.applet();
  return applet == nullptr ? WithoutApplet("Shad_WriteActLine", grabber, call)
                           : CallApplet(applet->Shad_WriteActLine, AppletHandle(grabber), shading,
                                        VEXA_GRABCORE_APPLET_ARGUMENT(line), nullptr);
}

#define VEXA_GRABCORE_SHADING_LINE(name, valueType)                                       \
  int32_t name(Fg_Struct* grabber, FgShading* shading, int32_t x, int32_t channel,        \
               valueType value) {                                                         \
    const HandleCall call(grabber);                                                       \
    const AppletLibrary* applet = call.applet();                                          \
    return applet == nullptr ? WithoutApplet(#name, grabber, call)                        \
                             : CallApplet(applet->name, AppletHandle(grabber), shading,   \
                                          VEXA_GRABCORE_APPLET_ARGUMENT(x),               \
                                          VEXA_GRABCORE_APPLET_ARGUMENT(channel), value); \
  }
VEXA_GRABCORE_SHADING_LINE(Shad_SetSubValueLine, float)
VEXA_GRABCORE_SHADING_LINE(Shad_SetMultValueLine, float)
VEXA_GRABCORE_SHADING_LINE(Shad_SetFixedPatternNoiseLine, int32_t)
#undef VEXA_GRABCORE_SHADING_LINE
#undef VEXA_GRABCORE_APPLET_ARGUMENT
#endif

}  // extern "C"

using vexa::grabcore::Records;

extern "C" __attribute__((visibility("default"))) int32_t GrabcoreSimDescribeParameterTree(
    Fg_Struct* handle, uint32_t port, char* text, int32_t capacity) {
  const auto* root = reinterpret_cast<const ParameterInfoNode*>(Fg_getParameterInfo(handle, port));
  if (root == nullptr) return -1;
  const std::string description = vexa::grabcore::DescribeParameterTree(root);
  const auto length = static_cast<int32_t>(description.size());
  if (text != nullptr && capacity > length) {
    std::memcpy(text, description.c_str(), description.size() + 1);
  }
  return length;
}

extern "C" __attribute__((visibility("default"))) void* GrabcoreSimBoardContext(Fg_Struct* record) {
  Fg_Struct* board = Records::Instance().Find(record, RecordRole::kBoard);
  return board == nullptr ? nullptr : &board->context;
}
