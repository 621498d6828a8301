// The runtime stand-in's process state: the open design handles, the log of opens and the
// failures a test asked for.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kelrt_sim_control.h"
#include "outside/KelrtOrdinals.h"
#include "profile/DesignProfile.h"

// An open design: the handle the runtime hands out, with its event records.
struct KelDesign {
  explicit KelDesign(vexa::sim::DesignProfile designProfile);

  vexa::sim::DesignProfile profile;
  std::vector<KelEventRecord> events;  // names point into `profile`
};

namespace vexa::sim {

class OpenDesigns {
 public:
  static OpenDesigns& Instance();

  // Logs the open and hands out a handle for the profile; null when the profile is missing,
  // does not run on `boardType` (0 skips the test) or a failure was asked for.
  KelDesign* Open(const KelSimOpenRecord& request, std::optional<DesignProfile> profile,
                  int32_t boardType);
  bool Close(KelDesign* design);
  // The design of an open handle, or null.
  const KelDesign* Find(KelDesign* design);

  int32_t Count();
  int32_t ReadLog(KelSimOpenRecord* records, int32_t capacity);
  void ClearLog();
  void FailNextOpens(int32_t count);

 private:
  std::mutex mutex_;
  std::unordered_set<KelDesign*> designs_;
  std::vector<KelSimOpenRecord> log_;
  int32_t failingOpens_ = 0;
};

}  // namespace vexa::sim
