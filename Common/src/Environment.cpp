#include "vexa/templates/platform/Environment.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>

namespace vexa::templates::platform {

bool GetEnvironmentText(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

bool SetEnvironmentText(const char* name, const std::string& value) {
  return ::setenv(name, value.c_str(), 1) == 0;
}

bool UnsetEnvironmentText(const char* name) {
  return ::unsetenv(name) == 0;
}

std::string GetSystemErrorText(int errorNumber) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not lie in the buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace vexa::templates::platform
