// The process environment that the GenICam engine reads while node maps are built: its root
// folder, its description cache and its logging configuration (GENICAM_ROOT,
// GENICAM_CACHE_V3_1, GENICAM_LOG_CONFIG_V3_1) and its binary folder in front of PATH.
//
// An apply takes one process-wide lock that the matching restore gives back, so no two threads
// change or build under the environment at once. Applies nest on one thread: only the outermost
// apply saves and sets, and only the outermost restore puts back the values from before it.
// Variables that did not exist before keep the applied values, and PATH keeps the binary folder
// in front, for the rest of the process: the engine may read them after the node map is built.
#pragma once

#include <string>

namespace vexa::genicam {

class GenICamManager {
 public:
  // true applies the environment, false restores it. Callers pair each apply with one restore
  // on the same thread on every way out (GenICamEnvironmentScope does).
  static void SetGenICamEnvironment(bool apply);

  // The installation directory, empty when none is found.
  static std::string GetInstallDirectory();
  // <common application data>/GenICam/xml/cache, or <installation>/genicam without that folder.
  static std::string GetCacheDirectory();
};

// Applies the GenICam environment for a scope.
class GenICamEnvironmentScope {
 public:
  GenICamEnvironmentScope() { GenICamManager::SetGenICamEnvironment(true); }
  ~GenICamEnvironmentScope() { GenICamManager::SetGenICamEnvironment(false); }
  GenICamEnvironmentScope(const GenICamEnvironmentScope&) = delete;
  GenICamEnvironmentScope& operator=(const GenICamEnvironmentScope&) = delete;
};

}  // namespace vexa::genicam
