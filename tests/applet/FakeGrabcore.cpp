#include "FakeGrabcore.h"

#include <cstring>

#include "OperatorIdTable.h"
#include "outside/OperatorText.h"

namespace applet_test {
namespace {

// Set by the newest FakeGrabcore's constructor and cleared by any destructor; every FakeEntries
// function reads it.
FakeGrabcore* gFake = nullptr;

}  // namespace

// Static functions whose addresses Lookup hands out; all of them work on gFake's operators, log
// and answer fields.
struct FakeEntries {
  // Takes callsMutex so that calls arriving on different threads append one at a time.
  static void Record(FakeCall call) {
    std::lock_guard<std::mutex> lock(gFake->callsMutex);
    gFake->calls.push_back(std::move(call));
  }

  // Goes from id to path through paths_, then from path to operator; an id never given out yields
  // null, which Get and Set answer with -2070.
  static FakeOperator* ById(std::int32_t id) {
    const auto path = gFake->paths_.find(id);
    return path != gFake->paths_.end() ? &gFake->operators_[path->second] : nullptr;
  }

  // The lookup is logged before the answer; an unknown path returns unknownPathAnswer, so a test
  // chooses what the applet sees for a missing name.
  static std::int32_t IdByName(Fg_Struct* handle, const char* name) {
    Record({"Fg_getParameterIdByName", handle, 0, name, 0, 0, 0});
    const FakeOperator* op = gFake->find(name);
    return op != nullptr ? op->id : gFake->unknownPathAnswer;
  }

  // A nonzero result on the operator is returned before anything is written to value. Type 6
  // copies the text, type 4 or 3 copies all 8 bytes, and any other type copies the low 32 bits: a
  // stored 0x100000005 read with type 2 gives 5.
  static std::int32_t Get(Fg_Struct* handle, std::int32_t id, void* value, std::uint32_t dma,
                          std::int32_t type) {
    Record({"Fg_getParameterWithType", handle, id, "", dma, type, 0});
    FakeOperator* op = ById(id);
    if (op == nullptr) return -2070;
    if (op->result != 0) return op->result;
    if (type == 6) {
      std::strncpy(static_cast<char*>(value), op->text.c_str(), VEXA_OPERATOR_TEXT_CAPACITY - 1);
    } else if (type == 4 || type == 3) {
      std::memcpy(value, &op->value, sizeof(std::uint64_t));
    } else {
      const auto narrow = static_cast<std::uint32_t>(op->value);
      std::memcpy(value, &narrow, sizeof narrow);
    }
    return 0;
  }

  // Only the first 4 bytes behind value are read, whatever the type, so the log and the stored
  // value both hold that 32-bit word, widened into the 64-bit field.
  static std::int32_t Set(Fg_Struct* handle, std::int32_t id, const void* value, std::uint32_t dma,
                          std::int32_t type) {
    std::uint32_t narrow = 0;
    std::memcpy(&narrow, value, sizeof narrow);
    Record({"Fg_setParameterWithType", handle, id, "", dma, type, narrow});
    FakeOperator* op = ById(id);
    if (op == nullptr) return -2070;
    if (op->result != 0) return op->result;
    op->value = narrow;
    return 0;
  }

  // Logs the call and answers 0; no operator state changes.
  static std::int32_t FreeString(Fg_Struct* handle, std::int32_t id, void*, std::uint32_t dma,
                                 std::int32_t type) {
    Record({"Fg_freeParameterStringWithType", handle, id, "", dma, type, 0});
    return 0;
  }

  // A null handle selects initLastError, the answer after an init that returned no handle; any
  // other handle gets lastError.
  static std::int32_t LastError(Fg_Struct* handle) {
    return handle == nullptr ? gFake->initLastError : gFake->lastError;
  }

  // Records which init entry ran and its flags, so tests can tell the two init paths apart;
  // initFails makes both return null.
  static Fg_Struct* InitSlaveAware(const char*, void*, void*, std::int32_t flags) {
    gFake->initFunction = "Fg_InitHandleSlaveAware";
    gFake->initFlags = flags;
    return gFake->initFails ? nullptr : gFake->innerHandle;
  }

  static Fg_Struct* Init(const char*, void*, void*) {
    gFake->initFunction = "Fg_InitHandle";
    return gFake->initFails ? nullptr : gFake->innerHandle;
  }

  static std::int32_t FreeGrabber(Fg_Struct* handle) {
    Record({"Fg_FreeGrabber", handle, 0, "", 0, 0, 0});
    return 0;
  }

  static std::int32_t AppletId(Fg_Struct* handle, const char*) {
    Record({"Fg_getAppletId", handle, 0, "", 0, 0, 0});
    // familyCResult is narrowed to 32 bits here and in AcquireEx, but returned whole by StatusEx.
    return static_cast<std::int32_t>(gFake->familyCResult);
  }

  static std::int32_t SaveConfig(Fg_Struct* handle, const char* path) {
    Record({"Fg_saveConfig", handle, 0, path != nullptr ? path : "", 0, 0, 0});
    return gFake->saveConfigResult;
  }

  static std::int32_t AcquireEx(Fg_Struct* handle, std::uint32_t dma, std::int64_t count,
                                std::int32_t flags, FgDmaMemory*) {
    // The flags go in the id slot and the frame count in the value slot of the logged call.
    Record({"Fg_AcquireEx", handle, flags, "", dma, 0, static_cast<std::uint64_t>(count)});
    return static_cast<std::int32_t>(gFake->familyCResult);
  }

  static std::int64_t StatusEx(Fg_Struct* handle, std::int32_t what, std::int64_t data,
                               std::uint32_t dma, FgDmaMemory*) {
    Record({"Fg_getStatusEx", handle, what, "", dma, 0, static_cast<std::uint64_t>(data)});
    return gFake->familyCResult;
  }

  // Always null, so no parameter tree is ever offered.
  static FgParameterInfo* ParameterInfo(Fg_Struct*, std::uint32_t) { return nullptr; }
};

// innerHandle is the address of a member, so each instance has its own non-null handle value, and
// the fake never dereferences it.
FakeGrabcore::FakeGrabcore() : innerHandle(reinterpret_cast<Fg_Struct*>(&handleWord_)) {
  gFake = this;
}

FakeGrabcore::~FakeGrabcore() {
  gFake = nullptr;
}

// A path already present keeps its id, but its value and text are overwritten. A new path gets
// paths_.size() + 1, so ids start at 1 and 0 marks an operator not yet numbered. Adding "A", then
// "B", then "A" again gives A id 1 and B id 2.
FakeOperator& FakeGrabcore::add(const std::string& path, std::uint64_t value,
                                const std::string& text) {
  FakeOperator& op = operators_[path];
  if (op.id == 0) {
    op.id = static_cast<std::int32_t>(paths_.size()) + 1;
    paths_[op.id] = path;
  }
  op.value = value;
  op.text = text;
  return op;
}

FakeOperator* FakeGrabcore::find(const std::string& path) {
  const auto entry = operators_.find(path);
  return entry != operators_.end() ? &entry->second : nullptr;
}

// Every known operator path with the default value and text, then the texts discovery reads: two
// debug entries (name, type and path each) and an output format of two inputs, each enabled and
// with a trash-enable operator.
void FakeGrabcore::addDesign() {
  for (const char* path : vexa::wrapper::kOperatorPathNames) add(path);
  add("Device1_Process0_Debug_Entries", 0, "2");
  add("Device1_Process0_Debug_Name0", 0, "CameraInject");
  add("Device1_Process0_Debug_Type0", 0, "Inject");
  add("Device1_Process0_Debug_Path0", 0, "Debug_CameraInject");
  add("Device1_Process0_Debug_Name1", 0, "OutputMonitor");
  add("Device1_Process0_Debug_Type1", 0, "InjectMonitor");
  add("Device1_Process0_Debug_Path1", 0, "Debug_OutputMonitor");
  add("Device1_Process0_OutputFormat_FG_FORMAT_NoOfInputs", 0, "2");
  add("Device1_Process0_OutputFormat_FG_FORMAT_MaxBits", 0, "16");
  add("Device1_Process0_OutputFormat_FG_FORMAT_Input0", 0, "FG_GRAY");
  add("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag0", 0, "1");
  add("Device1_Process0_OutputFormat_Convert0_VirtualTrash_EnableTrash_Value");
  add("Device1_Process0_OutputFormat_FG_FORMAT_Input1", 0, "FG_GRAY16");
  add("Device1_Process0_OutputFormat_FG_FORMAT_InputFlag1", 0, "1");
  add("Device1_Process0_OutputFormat_Convert1_VirtualTrash_EnableTrash_Value");
}

// A name listed in missing answers null before the table is consulted, as if the symbol did not
// exist; names absent from the table also answer null. The table is built once and shared by every
// instance.
void* FakeGrabcore::Lookup(void* context, const char* name) {
  auto* fake = static_cast<FakeGrabcore*>(context);
  if (fake->missing.count(name) != 0) return nullptr;
  static const std::map<std::string, void*> kEntries = {
      {"Fg_getParameterIdByName", reinterpret_cast<void*>(&FakeEntries::IdByName)},
      {"Fg_getParameterWithType", reinterpret_cast<void*>(&FakeEntries::Get)},
      {"Fg_setParameterWithType", reinterpret_cast<void*>(&FakeEntries::Set)},
      {"Fg_freeParameterStringWithType", reinterpret_cast<void*>(&FakeEntries::FreeString)},
      {"Fg_getLastErrorNumber", reinterpret_cast<void*>(&FakeEntries::LastError)},
      {"Fg_InitHandleSlaveAware", reinterpret_cast<void*>(&FakeEntries::InitSlaveAware)},
      {"Fg_InitHandle", reinterpret_cast<void*>(&FakeEntries::Init)},
      {"Fg_FreeGrabber", reinterpret_cast<void*>(&FakeEntries::FreeGrabber)},
      {"Fg_getAppletId", reinterpret_cast<void*>(&FakeEntries::AppletId)},
      {"Fg_AcquireEx", reinterpret_cast<void*>(&FakeEntries::AcquireEx)},
      {"Fg_saveConfig", reinterpret_cast<void*>(&FakeEntries::SaveConfig)},
      {"Fg_getStatusEx", reinterpret_cast<void*>(&FakeEntries::StatusEx)},
      {"Fg_getParameterInfo", reinterpret_cast<void*>(&FakeEntries::ParameterInfo)},
  };
  const auto entry = kEntries.find(name);
  return entry != kEntries.end() ? entry->second : nullptr;
}

}  // namespace applet_test
