#pragma once

#include <string>

namespace vexa::wrapper {

// True when the text, lower-cased, is exactly "yes", "true", "on" or "1" (nothing trimmed):
// the applet's environment switches and inspect.conf selections.
bool IsSwitchOn(const std::string& text);

// True when the environment variable exists and its value passes IsSwitchOn.
bool IsEnvironmentSwitchOn(const char* variable);

}  // namespace vexa::wrapper
