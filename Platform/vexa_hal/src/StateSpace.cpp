#include "vexa_sim/StateSpace.h"

#include <algorithm>

namespace vexa::sim {
namespace {

// Changed values closer than this are shared as one range: a range costs its place and length.
constexpr uint32_t kJoinGap = 16;

// Adds a range to ranges in ascending order, joined with the last where they meet or nearly.
void AddRange(std::vector<StateRange>& ranges, uint32_t offset, uint32_t length) {
  if (!ranges.empty()) {
    StateRange& last = ranges.back();
    const uint32_t lastEnd = last.offset + last.length;
    if (offset >= last.offset && offset <= lastEnd + kJoinGap) {
      last.length = std::max(lastEnd, offset + length) - last.offset;
      return;
    }
  }
  ranges.push_back(StateRange{offset, length});
}

}  // namespace

uint32_t StateSpace::Grow(std::vector<uint64_t>& words, uint32_t& size, size_t bytes) {
  const uint32_t offset = size;
  size = static_cast<uint32_t>(offset + ((bytes + 7) & ~size_t{7}));
  words.resize(size / 8, 0);
  return offset;
}

bool StateSpace::Read(Run<uint8_t> run, uint64_t at, void* bytes, uint64_t length) const {
  if (at > run.count || length > run.count - at) return false;
  if (length != 0) std::memcpy(bytes, Base(runs_) + run.offset + at, length);
  return true;
}

bool StateSpace::Write(Run<uint8_t> run, uint64_t at, const void* bytes, uint64_t length) {
  if (at > run.count || length > run.count - at) return false;
  Store(static_cast<uint32_t>(run.offset + at), bytes, static_cast<uint32_t>(length));
  return true;
}

void StateSpace::BeginChanges() {
  // Room for the ranges an access notes, made before it: a write of the state never asks for
  // memory, so none that runs out leaves a change half made.
  written_.reserve(kWrittenRanges);
  noting_ = true;
}

void StateSpace::Store(uint32_t runOffset, const void* bytes, uint32_t length) {
  if (length == 0) return;
  std::memcpy(Base(runs_) + runOffset, bytes, length);
  if (!noting_) return;
  // Most writes follow the one before (a queue, a memory block): join them.
  if (!written_.empty()) {
    StateRange& last = written_.back();
    if (runOffset >= last.offset && runOffset <= last.offset + last.length) {
      last.length = std::max(last.offset + last.length, runOffset + length) - last.offset;
      return;
    }
  }
  if (written_.size() < written_.capacity()) {
    written_.push_back(StateRange{runOffset, length});
    return;
  }
  // More ranges than there is room for: the last one reaches over this one too.
  StateRange& last = written_.back();
  const uint32_t start = std::min(last.offset, runOffset);
  last.length = std::max(last.offset + last.length, runOffset + length) - start;
  last.offset = start;
}

bool StateSpace::CopyOut(uint32_t offset, void* bytes, uint32_t length) const {
  if (offset > Size() || length > Size() - offset) return false;
  if (length == 0) return true;
  auto* out = static_cast<uint8_t*>(bytes);
  const uint32_t inValues = offset < valuesSize_ ? std::min(length, valuesSize_ - offset) : 0;
  if (inValues != 0) std::memcpy(out, Base(values_) + offset, inValues);
  if (inValues < length) {
    std::memcpy(out + inValues, Base(runs_) + (offset + inValues - valuesSize_), length - inValues);
  }
  return true;
}

bool StateSpace::Apply(uint32_t offset, const void* bytes, uint32_t length) {
  if (offset > Size() || length > Size() - offset) return false;
  if (length == 0) return true;
  const auto* in = static_cast<const uint8_t*>(bytes);
  const uint32_t inValues = offset < valuesSize_ ? std::min(length, valuesSize_ - offset) : 0;
  if (inValues != 0) {
    std::memcpy(Base(values_) + offset, in, inValues);
    std::memcpy(Base(shared_) + offset, in, inValues);
  }
  if (inValues < length) {
    std::memcpy(Base(runs_) + (offset + inValues - valuesSize_), in + inValues, length - inValues);
  }
  return true;
}

void StateSpace::Load(const uint8_t* bytes) {
  if (valuesSize_ != 0) std::memcpy(Base(values_), bytes, valuesSize_);
  if (runsSize_ != 0) std::memcpy(Base(runs_), bytes + valuesSize_, runsSize_);
  shared_ = values_;
  written_.clear();
}

void StateSpace::TakeChanges(std::vector<StateRange>& changes) {
  changes.clear();
  shared_.resize(values_.size(), 0);
  const uint64_t* now = values_.data();
  uint64_t* before = shared_.data();
  const size_t words = values_.size();
  for (size_t i = 0; i < words;) {
    // Whole blocks that did not change are passed over at the speed of a comparison.
    constexpr size_t kBlock = 8;
    if (i + kBlock <= words && std::memcmp(now + i, before + i, kBlock * 8) == 0) {
      i += kBlock;
      continue;
    }
    if (now[i] != before[i]) {
      before[i] = now[i];
      AddRange(changes, static_cast<uint32_t>(i * 8), 8);
    }
    ++i;
  }
  for (const StateRange& range : written_) {
    AddRange(changes, valuesSize_ + range.offset, range.length);
  }
  written_.clear();
  noting_ = false;
}

StateSpace::Saved StateSpace::Save() const {
  return Saved{values_, runs_, shared_, valuesSize_, runsSize_, noting_, written_};
}

bool StateSpace::Restore(const Saved& saved) {
  if (saved.valuesSize != valuesSize_ || saved.runsSize != runsSize_) {
    shared_ = values_;
    noting_ = saved.noting;
    return false;
  }
  values_ = saved.values;
  runs_ = saved.runs;
  shared_ = saved.shared;
  noting_ = saved.noting;
  written_ = saved.written;
  return true;
}

void StateSpace::Clear() {
  values_.clear();
  runs_.clear();
  valuesSize_ = runsSize_ = 0;
  noting_ = false;
  written_.clear();
}

}  // namespace vexa::sim
