// The registry of the applet's parameters: the SDK parameters, the design registers of direct
// register access (DRA_), the operator parameters selected for direct operator access (DFKA_),
// the DMA-to-process map and the events of the hardware image.
#include <set>
#include <string>
#include <vector>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "KelrtBinding.h"
#include "SdkParameters.h"
#include "SwitchText.h"
#include "outside/ParameterInfoNode.h"

namespace vexa::wrapper {
namespace {

constexpr const char* kRegisterPrefix = "DRA_";
constexpr const char* kOperatorPrefix = "DFKA_";
constexpr std::int32_t kEventBits = 64;

// Calls visit for every operator parameter of grabcore's tree. The tree is grabcore's: a
// category is visited once even when its links lead back to it, and a negative child count or
// a missing child array counts as no children.
template <typename Visit>
void ForEachOperatorParameter(ParameterInfoNode* root, Visit visit) {
  std::vector<ParameterInfoNode*> work{root};
  std::set<const ParameterInfoNode*> seen;
  while (!work.empty()) {
    ParameterInfoNode* node = work.back();
    work.pop_back();
    if (!IsCategory(node) || !seen.insert(node).second) continue;
    const ParameterInfoCategory& category = node->value.category;
    const std::int32_t count = category.children != nullptr ? category.childCount : 0;
    for (std::int32_t i = 0; i < count; ++i) {
      ParameterInfoNode* child = category.children[i];
      if (child == nullptr) continue;
      if (IsOperatorParameterKind(child->kind)) {
        if (child->name != nullptr) visit(child->name);
      } else if (child->kind == kParameterInfoCategory) {
        work.push_back(child);
      }
    }
    if (IsCategory(node->prevRoot)) work.push_back(node->prevRoot);
  }
}

}  // namespace

void FgFkWrapperImpl::buildParameterRegistry() {
  if (IsEnvironmentSwitchOn("VEXA_ENABLE_DFKA")) selectAllOperatorParameters();

  dmaToProcess_[0] = 0;
  for (const SdkParameter& parameter : kSdkParameters) {
    parameterIds_[parameter.name] = parameter.id;
  }
  std::int32_t index = 0;
  for (const SdkParameter& parameter : kSdkParameters) parameterNames_[index++] = parameter.name;
  if (directRegisterAccess) registerDesignRegisters(&index);
  registerSelectedOperators(&index);
  for (const SdkParameter& parameter : kSdkParameters) {
    parameterDescriptions_[parameter.name] = parameter.description;
  }
  registerEvents();
}

void FgFkWrapperImpl::selectAllOperatorParameters() {
  auto* root = reinterpret_cast<ParameterInfoNode*>(fetchGrabcoreParameterInfo());
  if (root == nullptr) return;
  ForEachOperatorParameter(
      root, [this](const char* name) { inspectSettings_.Set(appletName_ + "::" + name, "On"); });
}

void FgFkWrapperImpl::registerDesignRegisters(std::int32_t* index) {
  const KelrtFunctions* kelrt = Kelrt();
  void* image = getImageHandle();
  if (kelrt == nullptr || image == nullptr) return;
  const std::int32_t count = kelrt->registerCount(image);
  for (std::int32_t number = 1; number <= count; ++number) {
    const char* name = kelrt->registerName(image, number);
    // Register numbers keep their indices whether or not the design names them.
    const std::int32_t position = (*index)++;
    if (name == nullptr) continue;
    const std::string registerName = std::string(kRegisterPrefix) + name;
    parameterIds_[registerName] = kRegisterIdBase + kelrt->registerByName(image, name);
    parameterNames_[position] = registerName;
  }
}

void FgFkWrapperImpl::registerSelectedOperators(std::int32_t* index) {
  for (const std::string& name : inspectSettings_.KeysOfSection(appletName_)) {
    // A copy: the store's reference may not outlive another thread's Set.
    const std::string value = inspectSettings_.Get(appletName_ + "::" + name);
    if (!IsSwitchOn(value)) continue;
    const std::int32_t operatorId = resolveOperatorId(name.c_str());
    if (operatorId <= 0) continue;
    directOperatorIds_[kOperatorPrefix + name] = kOperatorIdBase + operatorId;
  }
  for (const auto& entry : directOperatorIds_) parameterNames_[(*index)++] = entry.first;
}

void FgFkWrapperImpl::registerEvents() {
  const KelrtFunctions* kelrt = Kelrt();
  void* image = getImageHandle();
  if (kelrt == nullptr || image == nullptr) return;
  for (std::int32_t bit = 0; bit < kEventBits; ++bit) {
    const KelEventRecord* event = kelrt->getEvent(image, bit);
    if (event == nullptr) break;
    if (event->kind != 1 || event->name == nullptr) continue;
    const std::uint64_t mask = std::uint64_t{1} << bit;
    eventMasks_[event->name] = mask;
    eventNames_[mask] = event->name;
  }
}

}  // namespace vexa::wrapper
