#include "AppletHost.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "ErrorTexts.h"
#include "StandInLog.h"
#include "grabcore.h"
#include "outside/BoardTypes.h"
#include "outside/HalEntries.h"

#include "StandInImports.h"

namespace vexa::grabcore {
namespace {

// The installation folder: the parent of the folder this library was loaded from.
std::string InstallationDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&InstallationDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return ".";
  }
  std::string path = info.dli_fname;
  for (int level = 0; level < 2; ++level) {
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }
  return path.empty() ? std::string("/") : path;
}

// The applets the folder holds, as a record lists them: "Grabmono, ..." or "none".
std::string AppletsIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string file = entry->d_name;
      if (file.size() > 6 && file.compare(0, 3, "lib") == 0 &&
          file.compare(file.size() - 3, 3, ".so") == 0) {
        names.insert(file.substr(3, file.size() - 6));
      }
    }
    closedir(listing);
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none" : list;
}

// The bound exports of an applet file, loaded once; null with `error` set when the file does
// not load or has no Std_entry. A file that does not load leaves an error record that names
// why and the applets the folder holds.
const AppletLibrary* BindApplet(const std::string& folder, const char* applet, int32_t& error) {
  static std::mutex mutex;
  static std::map<std::string, AppletLibrary> bound;
  const std::string path = folder + "/lib" + applet + ".so";
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = bound.find(path); found != bound.end()) return &found->second;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    standin::LogErrorRecord(kLoggerName, std::string("applet ") + applet +
                                             " cannot be loaded: " + (why != nullptr ? why : path) +
                                             "; the installation's applets: " + AppletsIn(folder));
    error = FG_SIM_NO_APPLET_FILE;
    return nullptr;
  }
  AppletLibrary exports;
#define VEXA_GRABCORE_BIND_APPLET(result, name, parameters, arguments) \
  exports.name = reinterpret_cast<result(*) parameters>(dlsym(module, #name));
  VEXA_APPLET_EXPORTS(VEXA_GRABCORE_BIND_APPLET)
#undef VEXA_GRABCORE_BIND_APPLET
  if (exports.Std_entry == nullptr) {
    error = FG_SIM_NO_APPLET_ENTRY;
    return nullptr;
  }
  return &bound.emplace(path, exports).first->second;
}

// A board type as a record names it: "TB-1200-CXP12-x1 (type 0xB63)".
std::string BoardTypeText(int32_t type) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(type));
  const char* name = boards::BoardTypeName(static_cast<uint32_t>(type));
  return name != nullptr ? std::string(name) + " (type " + id + ")" : std::string("type ") + id;
}

// Info queries of an applet: the board type it is built for, its hardware image.
constexpr int32_t kInfoBoardType = 2176;
constexpr int32_t kInfoImage = 1042;

// Loads the design the applet carries into the board, as the board must run it before the
// applet's object is made: 0, FG_SIM_APPLET_WRONG_BOARD for an applet of another board type
// (with an error record of the logger "grabcore" that names both types),
// or the HAL's status. An applet without Info carries no design and leaves the board as it is.
int32_t LoadAppletDesign(Fg_Struct* record, const char* applet, const AppletLibrary& library) {
  if (library.Info == nullptr) return 0;
  const int32_t boardType = VHalGetBoardInfoInt(record->device, "board/type");
  const int32_t appletType = library.Info(kInfoBoardType, 0, 0, nullptr, nullptr);
  if (appletType != boardType) {
    standin::LogErrorRecord(
        kLoggerName,
        std::string("applet ") + applet + " cannot run on board " +
            std::to_string(record->boardIndex) + ": it is built for a " +
            BoardTypeText(appletType) + " board, and board " + std::to_string(record->boardIndex) +
            " is a " + BoardTypeText(boardType) +
            ": a board file named by VEXA_SIM_BOARDS gives the process its boards, and "
            "bin/boards/grabmono.boards holds the board Grabmono runs on");
    return FG_SIM_APPLET_WRONG_BOARD;
  }
  uintptr_t length = 0;
  const char* image = nullptr;
  const int32_t status = library.Info(kInfoImage, 0, 0, &length, &image);
  if (status != 0) return status;
  return VHalConfigureFpga(record->device, image, length);
}

}  // namespace

int32_t CreateApplet(Fg_Struct* record, const char* applet, int32_t flags) {
  int32_t error = 0;
  const AppletLibrary* library =
      BindApplet(InstallationDirectory() + "/Hardware Applets", applet, error);
  if (library == nullptr) return error;
  if (const int32_t loaded = LoadAppletDesign(record, applet, *library); loaded != 0) return loaded;
  int32_t status = 0;
  AppletObject* object = library->Std_entry(&record->context, &status, flags);
  if (object == nullptr) return status != 0 ? status : FG_SIM_APPLET_NOT_CREATED;
  record->applet = object;
  record->appletLibrary = library;
  return 0;
}

}  // namespace vexa::grabcore
