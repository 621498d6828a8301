#pragma once

namespace vexa::templates::patterns {

// Common base of all scope guards. A guard takes its lock in the derived constructor and gives
// it back in the derived destructor while it is armed. Code that must give the lock back for a
// while inside the guard's scope releases it by hand, disarms the guard, and re-arms it after
// taking the lock again.
template <typename Target>
class Guard {
 public:
  explicit Guard(Target target) : target_(target) {}
  virtual ~Guard() = default;

  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  Target GetTarget() const { return target_; }
  bool IsArmed() const { return armed_; }
  void SetArmed(bool armed) { armed_ = armed; }

 protected:
  Target target_;
  bool armed_ = true;
};

}  // namespace vexa::templates::patterns
