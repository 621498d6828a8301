#pragma once

#include <string>

namespace vexa::templates::platform {

// Reads an environment variable: true and its value (possibly empty) in *value when it is set.
bool GetEnvironmentText(const char* name, std::string* value);

// Sets an environment variable of this process, replacing any value it had. False when the
// name is not a valid variable name (empty or holding '=') or memory runs out.
bool SetEnvironmentText(const char* name, const std::string& value);

// Removes an environment variable of this process; removing one that is not set succeeds.
// False when the name is not a valid variable name.
bool UnsetEnvironmentText(const char* name);

// The system's message text for an errno value (strerror_r).
std::string GetSystemErrorText(int errorNumber);

}  // namespace vexa::templates::platform
