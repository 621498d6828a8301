// Writes the document of codes into the file named by its one argument (the build's target
// error-codes-doc then copies it into docs/ of the source tree).
#include <cstdio>
#include <fstream>

#include "CodeTables.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
  output << vexa::error_codes::ErrorCodesDocument();
  output.close();
  if (!output) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
