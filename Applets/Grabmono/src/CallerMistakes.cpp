// The records of a caller's mistake on the applet's parameters: a name, id or index the applet
// does not know (a DFKA_ or DRA_ name: what makes it a parameter), a type code that is not the
// parameter's, a null value, a DMA index without a process, a design register the board refuses,
// a value a setter refuses. Each is one error record of the applet's logger that names the
// parameter and says why, as the README promises for every mistake a program makes.
#include <algorithm>
#include <functional>
#include <new>
#include <string>

#include "AppletCodes.h"
#include "FgFkWrapperImpl.h"
#include "ParameterTypes.h"
#include "SdkParameters.h"
#include "outside/ParameterInfoNode.h"
#include "vexa/tools/logging/LogRecord.h"

namespace vexa::wrapper {
namespace {

using tools::logging::kLevelError;

constexpr char kDirectOperatorPrefix[] = "DFKA_";
constexpr char kDirectRegisterPrefix[] = "DRA_";

// The board's answer to an index of a design register that the running design does not have.
constexpr std::int32_t kUnknownRegister = -7110;

// Why a setter refused a value, by its code; null for a code that is no refusal of the value (a
// write of the design that failed, which its own record names).
const char* RefusalReason(std::int32_t code) {
  switch (code) {
    case kValueRefused:
      return "it is outside the parameter's range or list, or the image geometry or output "
             "formats do not allow it";
    case kNotMultipleOfEight:
      return "it is not a multiple of 8";
    case kPulseOutsidePeriod:
      return "a pulse would lie outside the trigger period";
    case kDownscaleOutsidePeriod:
      return "the downscale would put a pulse outside the trigger period";
    case kNotSoftwareMode:
      return "a software trigger needs the area trigger mode ATM_SOFTWARE";
    case kTriggerNotActive:
      return "a software trigger needs the trigger state TS_ACTIVE";
    case kSoftwareTriggerBusy:
      return "the pulse generator is busy and the trigger queue is off";
    default:
      return nullptr;
  }
}

}  // namespace

std::string FgFkWrapperImpl::parameterText(std::int32_t id) const {
  const std::string number = std::to_string(id);
  if (const SdkParameter* parameter = FindSdkParameterById(id)) {
    return std::string(parameter->name) + " (" + number + ")";
  }
  const auto named = [id](const auto& entry) { return entry.second == id; };
  const auto& names = id > kOperatorIdBase ? directOperatorIds_ : parameterIds_;
  const auto entry = std::find_if(names.begin(), names.end(), named);
  if (entry != names.end()) return entry->first + " (" + number + ")";
  if (id > kOperatorIdBase) {
    return "operator " + std::to_string(id - kOperatorIdBase) + " of the design (" + number + ")";
  }
  if (directRegisterAccess && id > kRegisterIdBase) {
    return "register " + std::to_string(id - kRegisterIdBase) + " of the design (" + number + ")";
  }
  return "parameter " + number;
}

std::string FgFkWrapperImpl::unknownNameText(const char* name) const {
  const std::string call = "Fg_getParameterIdByName: ";
  if (name == nullptr) return call + "no name given";
  const std::string given(name);
  const std::string quoted = "'" + given + "'";
  if (given.rfind(kDirectOperatorPrefix, 0) == 0) {
    // Operators of the design are not looked up by name, on purpose: their ids are grabcore's.
    const std::string where =
        "; its id (2000000 and grabcore's id of the operator) is the id of its node in the "
        "parameter tree (Fg_getParameterInfo)";
    if (directOperatorIds_.count(given) != 0) {
      return call + quoted + " is an operator of the design, whose id is not given by name" + where;
    }
    return call + quoted +
           " is no parameter: an operator of the design is a DFKA_ parameter only where "
           "VEXA_ENABLE_DFKA is set to yes, true, on or 1 when the board is opened, or the "
           "applet's section of an inspect.conf beside the applet selects it, and the design "
           "has it; its id is not given by name even then" +
           where;
  }
  if (given.rfind(kDirectRegisterPrefix, 0) == 0 && !directRegisterAccess) {
    return call + quoted +
           " is no parameter: the design's registers are DRA_ parameters only where "
           "VEXA_ENABLE_DRA is set to yes, true, on or 1 when the board is opened";
  }
  return call + "the applet has no parameter named " + quoted +
         " (names are exact; Fg_getParameterName of index 0 to Fg_getNrOfParameter less 1 "
         "gives each)";
}

std::string FgFkWrapperImpl::unknownIndexText(std::int32_t index) const {
  return "no parameter at index " + std::to_string(index) + " (the applet has indices 0 to " +
         std::to_string(static_cast<std::int64_t>(parameterNames_.size()) - 1) + ")";
}

void FgFkWrapperImpl::logCallerMistake(const std::string& message) {
  tools::logging::LogThreadRecord(getLogger(), kLevelError, message);
}

void FgFkWrapperImpl::refuseTypeCode(const char* call, std::int32_t id, std::int32_t given,
                                     const TypeCodes& takes) {
  reportCallerMistake([&] {
    return std::string(call) + ": " + parameterText(id) + " takes the type code " +
           TypeCodesText(takes) + ", not " + TypeCodeText(given) + "; nothing done";
  });
  throw kInvalidArgument;
}

std::int32_t FgFkWrapperImpl::refuseNullValue(const char* call, std::int32_t id) {
  reportCallerMistake([&] {
    return std::string(call) + ": " + parameterText(id) +
           ": no value given (a null pointer); nothing done";
  });
  return setLastError(kInvalidArgument);
}

std::int32_t FgFkWrapperImpl::processOfCallersDma(const char* call, std::int32_t id,
                                                  std::uint32_t dma) {
  try {
    return lookupProcessOfDma(dma);
  } catch (std::int32_t code) {
    reportCallerMistake([&] {
      return std::string(call) + ": " + parameterText(id) + " on DMA index " + std::to_string(dma) +
             ": the applet has DMA index 0 only; nothing done";
    });
    throw code;
  }
}

void FgFkWrapperImpl::reportRegisterFailure(const char* call, std::int32_t id,
                                            std::int32_t code) noexcept {
  reportCallerMistake([&] {
    const std::string reason = code == kUnknownRegister ? "the design has no register at that index"
                                                        : "the board refused the access";
    return std::string(call) + ": " + parameterText(id) + ": " + reason + " (" +
           std::to_string(code) + "); nothing done";
  });
}

void FgFkWrapperImpl::reportRefusedValue(std::int32_t id, const std::function<std::string()>& value,
                                         std::int32_t code) noexcept {
  const char* reason = RefusalReason(code);
  if (reason == nullptr || !getLogger()->IsEnabled(kLevelError)) return;
  try {
    std::string message = "Fg_setParameterWithType: " + parameterText(id) + " refuses the value " +
                          value() + " (" + std::to_string(code) + "): " + reason;
    if (code == kValueRefused) message += acceptedValues(id);
    logCallerMistake(message);
  } catch (const std::bad_alloc&) {
    // No record without memory; the setter's code goes back all the same.
  }
}

// The values the parameter's information node gives (its range or its entries), as the tree
// holds them now; empty where the parameter has no node of a kind with values.
std::string FgFkWrapperImpl::acceptedValues(std::int32_t id) const {
  const ParameterInfoNode* node = findParameterInfo(0, id);
  if (node == nullptr) return "";
  const auto range = [](const std::string& min, const std::string& max) {
    return "; its range is " + min + " to " + max;
  };
  switch (node->kind) {
    case kParameterInfoUInt32:
      return range(std::to_string(node->value.int32Range.min),
                   std::to_string(node->value.int32Range.max));
    case kParameterInfoInt32:
      return range(std::to_string(static_cast<std::int32_t>(node->value.int32Range.min)),
                   std::to_string(static_cast<std::int32_t>(node->value.int32Range.max)));
    case kParameterInfoUInt64:
      return range(std::to_string(node->value.int64Range.min),
                   std::to_string(node->value.int64Range.max));
    case kParameterInfoInt64:
      return range(std::to_string(static_cast<std::int64_t>(node->value.int64Range.min)),
                   std::to_string(static_cast<std::int64_t>(node->value.int64Range.max)));
    case kParameterInfoDouble:
      return range(ValueText(node->value.doubleRange.min), ValueText(node->value.doubleRange.max));
    case kParameterInfoEnumeration: {
      const ParameterInfoEnumeration& entries = node->value.enumeration;
      if (entries.count <= 0 || entries.values == nullptr) return "";
      std::string list;
      for (std::int32_t i = 0; i < entries.count; ++i) {
        const char* name = entries.names != nullptr ? entries.names[i] : nullptr;
        if (name == nullptr && entries.labels != nullptr) name = entries.labels[i];
        list += (i == 0 ? "" : ", ") + std::to_string(entries.values[i]);
        if (name != nullptr) list += std::string(" ") + name;
      }
      return "; its values are " + list;
    }
    default:
      return "";
  }
}

}  // namespace vexa::wrapper
