// Writes the linker version script of libGrabmono.so from the one list of the applet's
// exports: those names are global, everything else is local.
//
//   WriteExportScript <output file>
#include <fstream>
#include <iostream>

#include "outside/AppletExports.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: WriteExportScript <output>\n";
    return 2;
  }
  std::ofstream script(argv[1], std::ios::trunc);
  script << "{\n  global:\n";
#define GRABMONO_EXPORT_NAME(result, name, parameters, arguments) script << "    " #name ";\n";
  VEXA_APPLET_EXPORTS(GRABMONO_EXPORT_NAME)
#undef GRABMONO_EXPORT_NAME
  script << "  local: *;\n};\n";
  return script ? 0 : 1;
}
