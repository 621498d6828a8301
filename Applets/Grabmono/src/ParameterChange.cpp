// A change of the applet's parameters that is put back whole when it fails: the values the
// object keeps, the operators written and the information nodes changed.
#include <cstring>

#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "outside/OperatorText.h"

namespace vexa::wrapper {
namespace {

// The bytes an operator's value takes with a type code: 32-bit integers (2), 64-bit integers
// (4) and doubles (5) in their width, text (6) in the design's text capacity.
std::size_t ValueSize(std::int32_t type) {
  switch (type) {
    case kUInt64Type:
    case kDoubleType:
      return 8;
    case kTextType:
      return VEXA_OPERATOR_TEXT_CAPACITY;
    default:
      return 4;
  }
}

}  // namespace

// The values the object keeps besides the design: the cache, the simulator's applied geometry
// and current frame rate, the front outputs' effective sources.
struct FgFkWrapperImpl::ParameterChange::KeptValues {
  SdkParameterCache cache;
  std::uint32_t simulatorWidth;
  std::uint32_t simulatorLineGap;
  std::uint32_t simulatorHeight;
  std::uint32_t simulatorFrameGap;
  double simulatorCurrentFrameRate;
  std::uint32_t frontOutputEffective[2];
};

FgFkWrapperImpl::ParameterChange::ParameterChange(FgFkWrapperImpl& owner)
    : owner_(owner),
      values_(new KeptValues{owner.cache_,
                             owner.simulatorWidth_,
                             owner.simulatorLineGap_,
                             owner.simulatorHeight_,
                             owner.simulatorFrameGap_,
                             owner.simulatorCurrentFrameRate_,
                             {owner.frontOutputEffective_[0], owner.frontOutputEffective_[1]}}),
      mark_(owner.changes_.open()) {}

// A change left by an exception other than a code is put back too.
FgFkWrapperImpl::ParameterChange::~ParameterChange() {
  if (open_) undo();
}

void FgFkWrapperImpl::ParameterChange::keep() {
  if (!open_) return;
  open_ = false;
  owner_.changes_.keep();
}

// An operator that does not take its former value back is left as it is; the others still are
// put back.
void FgFkWrapperImpl::ParameterChange::undo() {
  if (!open_) return;
  open_ = false;
  FgFkWrapperImpl& owner = owner_;
  owner.changes_.undo(
      mark_, [&owner](std::int32_t id, std::uint32_t dma, std::int32_t type, const void* value) {
        owner.forwardSetParameterWithType(id, value, dma, type);
      });
  KeptValues& kept = *values_;
  owner.cache_ = kept.cache;
  owner.simulatorWidth_ = kept.simulatorWidth;
  owner.simulatorLineGap_ = kept.simulatorLineGap;
  owner.simulatorHeight_ = kept.simulatorHeight;
  owner.simulatorFrameGap_ = kept.simulatorFrameGap;
  owner.simulatorCurrentFrameRate_ = kept.simulatorCurrentFrameRate;
  owner.frontOutputEffective_[0] = kept.frontOutputEffective[0];
  owner.frontOutputEffective_[1] = kept.frontOutputEffective[1];
}

// An operator whose value cannot be read is not written: the change could not be put back. The
// read's answer is the write's.
std::int32_t FgFkWrapperImpl::writeDesign(std::int32_t id, const void* value, std::uint32_t dma,
                                          std::int32_t type) {
  if (!changes_.recording()) return forwardSetParameterWithType(id, value, dma, type);
  unsigned char former[VEXA_OPERATOR_TEXT_CAPACITY] = {};
  const std::int32_t read = forwardGetParameterWithType(id, former, dma, type);
  if (read != 0) return read;
  const std::int32_t written = forwardSetParameterWithType(id, value, dma, type);
  if (written != 0) return written;
  std::size_t size = ValueSize(type);
  if (type == kTextType) {
    former[size - 1] = '\0';
    size = std::strlen(reinterpret_cast<char*>(former)) + 1;
  }
  changes_.recordOperator(id, dma, type, former, size);
  return 0;
}

void FgFkWrapperImpl::recordNodeChange(ParameterInfoNode* node) {
  if (changes_.recording()) changes_.recordNode(node);
}

}  // namespace vexa::wrapper
