/*
 * Splits a module path at its last slash or backslash into a folder and a bare name, dropping the
 * last extension and a leading "lib": "/opt/a/libGrabmono.so" gives "/opt/a" and "Grabmono", while
 * "libGrabmono.so" with no folder, or "/libGrabmono.so" with its slash at the start, is refused.
 */
#include "AppletModule.h"

#include "vexa/templates/platform/PathLimits.h"

namespace vexa::wrapper {

bool SplitAppletModulePath(const std::string& path, std::string* folder, std::string* name) {
  if (path.size() > templates::platform::kMaxPathLength) return false;
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  std::string file = path.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  if (dot != std::string::npos) file.erase(dot);
  if (file.compare(0, 3, "lib") == 0) file.erase(0, 3);
  if (slash == 0 || file.empty()) return false;
  *folder = path.substr(0, slash);
  *name = file;
  return true;
}

}  // namespace vexa::wrapper
