#pragma once

#include <string>

namespace vexa::templates::platform {

// Reads an environment variable: true and its value (possibly empty) in *value when it is set.
bool GetEnvironmentText(const char* name, std::string* value);

// The system's message text for an errno value (strerror_r).
std::string GetSystemErrorText(int errorNumber);

}  // namespace vexa::templates::platform
