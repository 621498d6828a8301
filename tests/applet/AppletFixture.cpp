/*
 * Builds the "thread-id=<id>|" text from the calling thread's platform id.
 */
#include "AppletFixture.h"

#include "vexa/templates/platform/ThreadId.h"

namespace applet_test {

std::string AppletFixture::threadPrefix() {
  return "thread-id=" + std::to_string(vexa::templates::platform::CurrentThreadId()) + "|";
}

}  // namespace applet_test
