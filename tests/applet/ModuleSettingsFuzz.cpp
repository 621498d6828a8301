// Fuzz target of the inspect.conf reader: any bytes as a file, read with and without sections
// and letter case, then every section's keys listed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ModuleSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char path[] = "/tmp/inspect-fuzz-XXXXXX";
  const int descriptor = mkstemp(path);
  if (descriptor < 0) return 0;
  const bool written = write(descriptor, data, size) == static_cast<ssize_t>(size);
  close(descriptor);
  if (written) {
    for (const bool keepCase : {true, false}) {
      vexa::wrapper::InspectSettings settings(true, keepCase);
      settings.Load(path, false, keepCase);
      settings.Get("Grabmono::Device1_Process0_X");
      settings.KeysOfSection("Grabmono");
      settings.setSections(false);
      settings.Load(path, true, true);
    }
  }
  unlink(path);
  return 0;
}
