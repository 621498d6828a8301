#include "model/GenICamManager.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include <vexa/templates/platform/Environment.h>
#include <vexa/templates/platform/InstallDir.h>
#include <vexa/templates/platform/KnownFolders.h>
#include <vexa/templates/platform/ThreadId.h>

#include "model/ModelLog.h"

namespace vexa::genicam {

namespace {

namespace platform = vexa::templates::platform;

// The engine's binary folder below its root on this platform.
constexpr const char* kBinaryFolder = "/bin/Linux64_x64";
constexpr char kPathListSeparator = ':';

struct ManagedVariable {
  const char* name;
  const char* overrideName;
};

constexpr ManagedVariable kVariables[] = {
    {"GENICAM_ROOT", "VEXA_GENICAM_ROOT"},
    {"GENICAM_CACHE_V3_1", "VEXA_GENICAM_CACHE_V3_1"},
    {"GENICAM_LOG_CONFIG_V3_1", "VEXA_GENICAM_LOG_CONFIG_V3_1"},
};
constexpr size_t kVariableCount = sizeof(kVariables) / sizeof(kVariables[0]);

std::optional<std::string> ReadVariable(const char* name) {
  std::string value;
  if (!platform::GetEnvironmentText(name, &value)) return std::nullopt;
  return value;
}

void WriteVariable(const char* name, const std::string& value) {
  platform::SetEnvironmentText(name, value);
}

// The process-wide environment lock, re-entrant for its owner, with the values saved by the
// outermost apply. Never destroyed, so late users at process exit still find it.
class EnvironmentState {
 public:
  void Enter() {
    const uint32_t self = platform::CurrentThreadId();
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
  }

  // Called by the holder only.
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ == 0) {
      owner_ = 0;
      released_.notify_all();
    }
  }

  // How often the calling thread holds the environment (0: not at all).
  uint32_t DepthOfCaller() {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == platform::CurrentThreadId() ? depth_ : 0;
  }

  std::optional<std::string> saved[kVariableCount];

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  uint32_t owner_ = 0;
  uint32_t depth_ = 0;
};

EnvironmentState& State() {
  static EnvironmentState* state = new EnvironmentState();
  return *state;
}

void Apply(EnvironmentState& state) {
  for (size_t i = 0; i < kVariableCount; ++i) state.saved[i] = ReadVariable(kVariables[i].name);

  const std::string installDir = GenICamManager::GetInstallDirectory();
  std::string values[kVariableCount] = {
      installDir + "/genicam",
      GenICamManager::GetCacheDirectory(),
      installDir + "/genicam/log/config/VexaLogging.properties",
  };
  bool rootOverridden = false;
  for (size_t i = 0; i < kVariableCount; ++i) {
    if (auto overrideValue = ReadVariable(kVariables[i].overrideName)) {
      values[i] = *overrideValue;
      rootOverridden |= i == 0;
    }
  }

  Logger* logger = GetNamedLogger("vexa.core.GenICamManager");
  for (size_t i = 0; i < kVariableCount; ++i) {
    WriteVariable(kVariables[i].name, values[i]);
    Log(logger, 3, [&] {
      return std::string("setting environment variable ") + kVariables[i].name + "=" + values[i];
    });
  }

  // Without an installation the root would be a folder at the top of the file system: such a
  // folder is not put in front of PATH.
  if (installDir.empty() && !rootOverridden) return;
  const std::string bin = values[0] + kBinaryFolder;
  const std::string current = ReadVariable("PATH").value_or("");
  if (current.compare(0, bin.size(), bin) == 0) return;
  WriteVariable("PATH", current.empty() ? bin : bin + kPathListSeparator + current);
  Log(logger, 3, [&] { return "prepending '" + bin + "' to PATH"; });
}

// Puts back the variables that existed before the apply. The others keep the applied values for
// the rest of the process, and PATH keeps the binary folder in front: the engine may read them
// long after the node map was built.
void Restore(const EnvironmentState& state) {
  for (size_t i = 0; i < kVariableCount; ++i) {
    if (state.saved[i]) WriteVariable(kVariables[i].name, *state.saved[i]);
  }
}

}  // namespace

void GenICamManager::SetGenICamEnvironment(bool apply) {
  EnvironmentState& state = State();
  if (apply) {
    state.Enter();
    if (state.DepthOfCaller() == 1) Apply(state);
    return;
  }
  // A restore without an apply on this thread changes nothing; only the outermost restore
  // puts the values back.
  const uint32_t depth = state.DepthOfCaller();
  if (depth == 0) return;
  if (depth == 1) Restore(state);
  state.Leave();
}

std::string GenICamManager::GetInstallDirectory() {
  const char* directory = platform::FindInstallDir();
  return directory == nullptr ? std::string() : std::string(directory);
}

std::string GenICamManager::GetCacheDirectory() {
  const std::string common = platform::GetCommonAppDataDir();
  if (common.empty()) return GetInstallDirectory() + "/genicam";
  return common + "/GenICam/xml/cache";
}

}  // namespace vexa::genicam
