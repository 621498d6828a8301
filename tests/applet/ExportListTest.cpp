// The staged libGrabmono.so exports exactly Std_entry, Info and the thirty names of the
// applet's export list, and needs the hardware shim beside its installation.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "outside/AppletExports.h"
#include "vexa_test/InstallTree.h"

namespace {

// Runs the command through the shell and collects its standard output in 4096-byte chunks. It
// returns an empty text if the pipe cannot open, and the command's exit status is not checked.
std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  pclose(pipe);
  return output;
}

// Single quotes keep the space in the folder name inside one shell word.
const std::string kLibrary = "'" + vexa_test::StageDir() + "/Hardware Applets/libGrabmono.so'";

TEST(AppletLibrary, ExportsExactlyTheNamesOfTheExportList) {
  std::set<std::string> expected;
// Expands the export list macro so that each entry inserts its own name; the count of 32 pins
// Std_entry, Info and thirty more.
#define EXPECTED_NAME(result, name, parameters, arguments) expected.insert(#name);
  VEXA_APPLET_EXPORTS(EXPECTED_NAME)
#undef EXPECTED_NAME
  EXPECT_EQ(32u, expected.size());
  std::set<std::string> exported;
  // Each nm line ends with the symbol name after its last space, so that last word is collected; a
  // line with no space adds nothing.
  const std::string listing = Output("/usr/bin/nm -D --defined-only " + kLibrary);
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    const std::size_t blank = line.find_last_of(' ');
    if (blank != std::string::npos) exported.insert(line.substr(blank + 1));
    start = end + 1;
  }
  EXPECT_EQ(expected, exported);
}

TEST(AppletLibrary, NeedsTheHardwareShimFromItsInstallation) {
  // readelf -d lists the dynamic section, with the needed libraries and the run path shown as
  // quoted text.
  const std::string dynamic = Output("/usr/bin/readelf -d " + kLibrary);
  EXPECT_NE(std::string::npos, dynamic.find("Shared library: [libvexa_hw.so]"));
  EXPECT_NE(std::string::npos, dynamic.find("Library runpath: [$ORIGIN/../lib]"));
  EXPECT_EQ(std::string::npos, dynamic.find("libkelrt")) << "kelrt is bound at run time only";
  EXPECT_EQ(std::string::npos, dynamic.find("libgrabcore")) << "grabcore is bound at run time";
}

}  // namespace
