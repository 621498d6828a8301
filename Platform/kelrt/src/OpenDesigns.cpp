/*
 * Keeps the process-wide set of open design handles, a log of every open request and a count of
 * opens forced to fail, all under one mutex in a function-local singleton. Open logs the request
 * first and only then may refuse it. Find checks a handle by membership in the set, and Close
 * removes it before deleting it. The C functions at the end give tests the count, the log and
 * forced failures.
 */
#include "OpenDesigns.h"

#include <algorithm>

// The event records point at names inside this object's own profile, so they stay valid only while
// this KelDesign lives.
KelDesign::KelDesign(vexa::sim::DesignProfile designProfile) : profile(std::move(designProfile)) {
  for (const vexa::sim::DesignEvent& event : profile.Events()) {
    events.push_back(
        KelEventRecord{static_cast<intptr_t>(event.id), event.name.c_str(), event.kind});
  }
}

namespace vexa::sim {

OpenDesigns& OpenDesigns::Instance() {
  static OpenDesigns designs;
  return designs;
}

KelDesign* OpenDesigns::Open(const KelSimOpenRecord& request, std::optional<DesignProfile> profile,
                             int32_t boardType) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(request);
  KelSimOpenRecord& entry = log_.back();
  // Forced failures are used up before the profile is checked, so after FailNextOpens(2) the next
  // two opens return null even for good profiles.
  if (failingOpens_ > 0) {
    --failingOpens_;
    return nullptr;
  }
  if (!profile) return nullptr;
  if (boardType != 0 && !profile->RunsOn(static_cast<uint32_t>(boardType))) return nullptr;
  auto* design = new KelDesign(std::move(*profile));
  designs_.insert(design);
  entry.opened = 1;
  return design;
}

bool OpenDesigns::Close(KelDesign* design) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (designs_.erase(design) == 0) return false;
  }
  // Only the caller whose erase succeeded deletes the handle, and it does so after the lock is
  // released.
  delete design;
  return true;
}

const KelDesign* OpenDesigns::Find(KelDesign* design) {
  std::lock_guard<std::mutex> lock(mutex_);
  return designs_.count(design) != 0 ? design : nullptr;
}

int32_t OpenDesigns::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int32_t>(designs_.size());
}

int32_t OpenDesigns::ReadLog(KelSimOpenRecord* records, int32_t capacity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (records != nullptr && capacity > 0) {
    // With 5 records and capacity 3, three are copied but 5 is returned, so the caller can tell
    // that the log was cut short.
    std::copy_n(log_.begin(), std::min(log_.size(), static_cast<size_t>(capacity)), records);
  }
  return static_cast<int32_t>(log_.size());
}

void OpenDesigns::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

void OpenDesigns::FailNextOpens(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  failingOpens_ = std::max(count, 0);
}

}  // namespace vexa::sim

extern "C" {

__attribute__((visibility("default"))) int32_t KelSimOpenDesignCount() {
  return vexa::sim::OpenDesigns::Instance().Count();
}

__attribute__((visibility("default"))) int32_t KelSimReadOpenLog(KelSimOpenRecord* records,
                                                                 int32_t capacity) {
  return vexa::sim::OpenDesigns::Instance().ReadLog(records, capacity);
}

__attribute__((visibility("default"))) void KelSimClearOpenLog() {
  vexa::sim::OpenDesigns::Instance().ClearLog();
}

__attribute__((visibility("default"))) void KelSimFailNextOpens(int32_t count) {
  vexa::sim::OpenDesigns::Instance().FailNextOpens(count);
}

}  // extern "C"
