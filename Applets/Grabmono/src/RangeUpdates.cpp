// The bounds of the parameter-information tree that follow other parameters: after a setter
// has stored its value, each of its updates recomputes one bound of another parameter's node.
// An update that cannot compute its bound leaves the node as it was.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <set>
#include <vector>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "outside/ParameterInfoNode.h"

namespace vexa::wrapper {
namespace {

// These limits have the cached sizes and offsets subtracted from them in unsigned 32-bit
// arithmetic.
constexpr std::uint32_t kMaxLine = 131072;
constexpr std::uint32_t kMaxFrame = 65536;
constexpr std::uint32_t kColumns = 65536;
constexpr std::uint32_t kLines = 65535;

// Minimum and Maximum write the int32Range of 32-bit integer nodes; DoubleMaximum writes
// doubleRange.max of double nodes. If the field does not fit the node's kind, the node is left
// unchanged.
enum class Field { Minimum, Maximum, DoubleMaximum };

// The largest bit shift of an output format; -2031 for a format without one.
std::uint32_t BitShiftMaximum(std::uint32_t format) {
  // Any format not listed throws kGrabcoreNotLoaded. updateInfoRange catches it, so the BitShift
  // bound stays as it was.
  switch (format) {
    case 3:
    case 2:
    case 50:
    case 408:
      return 7;
    case 21:
    case 5:
    case 410:
      return 9;
    case 22:
    case 7:
    case 412:
      return 11;
    case 23:
    case 9:
    case 414:
      return 13;
    case 1:
    case 6:
    case 416:
      return 15;
    case 4:
    case 20:
      return 31;
    case 8:
      return 0;
    default:
      throw kGrabcoreNotLoaded;
  }
}

}  // namespace

// The first node of that id that is no category, depth first from the root along the port's
// older roots. The tree may be grabcore's: each category is entered once and a missing or
// negative child list counts as none.
ParameterInfoNode* findInfoNodeById(ParameterInfoNode* root, std::int32_t id) {
  // Works in two passes. The first collects the roots along prevRoot and stops at a root already
  // seen, so a loop of roots ends. seen is then cleared and reused to mark categories.
  std::vector<ParameterInfoNode*> work;
  std::vector<ParameterInfoNode*> roots;
  std::set<const ParameterInfoNode*> seen;
  for (ParameterInfoNode* node = root; node != nullptr && seen.insert(node).second;
       node = node->prevRoot) {
    roots.push_back(node);
  }
  seen.clear();
  // The list is pushed reversed so the given root is popped first and older roots follow.
  work.assign(roots.rbegin(), roots.rend());
  while (!work.empty()) {
    ParameterInfoNode* node = work.back();
    work.pop_back();
    // Any node that is not a category is compared by id, so the first match in depth-first order
    // wins.
    if (!IsCategory(node)) {
      if (node->id == id) return node;
      continue;
    }
    if (!seen.insert(node).second) continue;
    const ParameterInfoCategory& category = node->value.category;
    if (category.children == nullptr) continue;
    // Children are pushed last to first so that child 0 is popped first, keeping their order. A
    // negative childCount skips the loop.
    for (std::int32_t i = category.childCount - 1; i >= 0; --i) {
      if (category.children[i] != nullptr) work.push_back(category.children[i]);
    }
  }
  return nullptr;
}

void FgFkWrapperImpl::updateInfoRanges(std::initializer_list<RangeUpdate> updates) {
  // Updates run in the order given; each one recomputes its own bound independently of the others.
  for (const RangeUpdate update : updates) updateInfoRange(update);
}

// Returns 0 when the debug entry monitors are not selected. Otherwise it takes the max of
// grabcore's node for the pixel-value operator, truncated to its low 32 bits for the 64-bit kinds.
// A missing node throws, and updateInfoRange catches it.
std::uint32_t FgFkWrapperImpl::debugPixelMaximum() {
  if (!selectedDebugEntryMonitors()) return 0;
  const std::int32_t id = resolveOperatorId(debugEntryPath("_PixelValue").c_str());
  auto* root = reinterpret_cast<ParameterInfoNode*>(fetchGrabcoreParameterInfo());
  const ParameterInfoNode* node = findInfoNodeById(root, id);
  if (node == nullptr) throw kGrabcoreNotLoaded;
  if (node->kind == kParameterInfoUInt64 || node->kind == kParameterInfoInt64) {
    return static_cast<std::uint32_t>(node->value.int64Range.max);
  }
  return node->value.int32Range.max;
}

void FgFkWrapperImpl::updateInfoRange(RangeUpdate update) {
  struct Bound {
    std::int32_t id;
    Field field;
    double value;
  };
  // The simulator's cached values are read once, before the switch picks a bound.
  const std::uint32_t mode = cache_.simulatorSelectMode;
  const std::uint32_t width = simulatorWidth_;
  const std::uint32_t height = cache_.simulatorHeight;
  const double rate = simulatorMaxPixelRate_;
  const auto pulse = [this](std::size_t n) -> const PulseFormGeneratorValues& {
    return cache_.pulseFormGenerators[n];
  };
  try {
    Bound bound{};
    switch (update) {
      case RangeUpdate::SimulatorFrameRate: {
        // The frame size in 64 bits, as the frame-rate setter's own check.
        const std::uint64_t frame = (std::uint64_t{width} + 8) * height;
        bound = {200352, Field::DoubleMaximum,
                 std::max(rate / static_cast<double>(frame), DBL_MIN)};
        break;
      }
      case RangeUpdate::SimulatorLineRate:
        bound = {200329, Field::DoubleMaximum, std::max(rate / (width + 8.0), DBL_MIN)};
        break;
      case RangeUpdate::SimulatorFrameGap:
        // The frame gap only gets room in mode 0. Example: height 1000 allows a gap of up to
        // 64536; every other mode allows 0.
        bound = {200325, Field::Maximum, mode == 0 ? double(kMaxFrame - height) : 0.0};
        break;
      case RangeUpdate::SimulatorHeight: {
        // In mode 2 the frame gap is not subtracted, and the limit is also capped by the pixel
        // rate. Example: rate 1e8, width 1016 and frame rate 100 give 1e8 / (1024 × 100) = 976.56,
        // truncated to 976.
        std::uint32_t limit = kMaxFrame - (mode == 2 ? 0 : simulatorFrameGap_);
        if (mode == 2) {
          limit =
              std::min(limit, TruncatedLimit(rate / ((width + 8.0) * cameraSimulatorFrameRate(2))));
        }
        bound = {200322, Field::Maximum, double(limit)};
        break;
      }
      case RangeUpdate::SimulatorLineGap: {
        // In mode 1 the pixel rate per line caps the gap. Example: rate 1e8, line rate 1e5 and
        // width 992 give 1000 - 992 - 8 = 0. Mode 2 always allows 0.
        std::uint32_t limit = kMaxLine - width;
        if (mode == 1) {
          limit = std::min(limit, TruncatedLimit(rate / cameraSimulatorLineRate(1) - width - 8.0));
        } else if (mode == 2) {
          limit = 0;
        }
        bound = {30105, Field::Maximum, double(limit)};
        break;
      }
      case RangeUpdate::SimulatorWidth: {
        // The line gap only reduces the width in mode 0; in the other modes only the rate caps
        // below apply.
        const std::uint32_t gap = mode == 0 ? simulatorLineGap_ : 0;
        std::uint32_t limit = kMaxLine - gap;
        if (mode == 1) {
          limit = std::min(limit, TruncatedLimit(rate / cameraSimulatorLineRate(1) - gap - 8.0));
        } else if (mode == 2) {
          limit = std::min(
              limit, TruncatedLimit(rate / (height * cameraSimulatorFrameRate(2)) - gap - 8.0));
        }
        bound = {30102, Field::Maximum, double(limit)};
        break;
      }
      case RangeUpdate::BitShift:
        bound = {200396, Field::Maximum, double(BitShiftMaximum(cache_.format))};
        break;
      case RangeUpdate::DebugPixel:
        bound = {900009, Field::Maximum, double(debugPixelMaximum())};
        break;
      case RangeUpdate::Width:
        // Each size and its offset limit one another. Example: xOffset 256 gives a Width maximum
        // of 65280. Heights count from 65535, not 65536.
        bound = {100, Field::Maximum, double(kColumns - cache_.xOffset)};
        break;
      case RangeUpdate::XOffset:
        bound = {300, Field::Maximum, double(kColumns - cache_.width)};
        break;
      case RangeUpdate::Height:
        bound = {200, Field::Maximum, double(kLines - cache_.yOffset)};
        break;
      case RangeUpdate::YOffset:
        bound = {400, Field::Maximum, double(kLines - cache_.height)};
        break;
      case RangeUpdate::SoftwareTrigger:
        // Trigger queue mode 1 allows up to 2040; every other mode allows 1.
        bound = {8800, Field::Maximum, cache_.triggerQueueMode == 1 ? 2040.0 : 1.0};
        break;
      case RangeUpdate::TriggerInDownscale:
        // Downscale minimum = phase + 1 and phase maximum = downscale - 1, which keeps the phase
        // below the downscale, the same rule the setters apply.
        bound = {300205, Field::Minimum, double(cache_.triggerInDownscalePhase + 1)};
        break;
      case RangeUpdate::TriggerInDownscalePhase:
        bound = {300206, Field::Maximum, double(cache_.triggerInDownscale - 1)};
        break;
      default: {
        // The pulse-form generators: downscale and downscale phase of 0 to 3 in turn.
        const auto index = static_cast<std::size_t>(update) -
                           static_cast<std::size_t>(RangeUpdate::PulseFormGen0Downscale);
        const std::size_t generator = index / 2;
        const std::int32_t id = 300216 + static_cast<std::int32_t>(4 * generator);
        bound = index % 2 == 0
                    ? Bound{id, Field::Minimum, double(pulse(generator).downscalePhase + 1)}
                    : Bound{id + 1, Field::Maximum, double(pulse(generator).downscale - 1)};
        break;
      }
    }
    // Only port 0's tree is updated, and a missing node leaves everything as it was.
    // recordNodeChange runs even when the kind test below then writes nothing.
    ParameterInfoNode* node = findParameterInfo(0, bound.id);
    if (node == nullptr) return;
    recordNodeChange(node);
    if (bound.field == Field::DoubleMaximum) {
      if (node->kind == kParameterInfoDouble) node->value.doubleRange.max = bound.value;
    } else if (node->kind == kParameterInfoUInt32 || node->kind == kParameterInfoInt32) {
      // Bounds for integer nodes are whole numbers computed from 32-bit values, so the conversion
      // keeps them as they are.
      const auto value = static_cast<std::uint32_t>(bound.value);
      (bound.field == Field::Minimum ? node->value.int32Range.min : node->value.int32Range.max) =
          value;
    }
  } catch (...) {
    // A bound that cannot be computed stays as it was.
  }
}

}  // namespace vexa::wrapper
