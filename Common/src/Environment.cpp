#include "vexa/templates/platform/Environment.h"

#include <cstdlib>
#include <cstring>

namespace vexa::templates::platform {

bool GetEnvironmentText(const char* name, std::string* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = text;
  return true;
}

std::string GetSystemErrorText(int errorNumber) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not lie in the buffer.
  return strerror_r(errorNumber, buffer, sizeof buffer);
}

}  // namespace vexa::templates::platform
