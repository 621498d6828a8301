/*
 * Decides whether a switch is on from plain text or from an environment variable's value.
 */
#include "SwitchText.h"

#include <algorithm>
#include <cctype>

#include "vexa/templates/platform/Environment.h"

namespace vexa::wrapper {

bool IsSwitchOn(const std::string& text) {
  std::string lower = text;
  // Each byte passes through unsigned char because std::tolower on a negative char value is
  // undefined.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "yes" || lower == "true" || lower == "on" || lower == "1";
}

bool IsEnvironmentSwitchOn(const char* variable) {
  std::string value;
  // A variable that is not set counts as off, and its value is never tested.
  return templates::platform::GetEnvironmentText(variable, &value) && IsSwitchOn(value);
}

}  // namespace vexa::wrapper
