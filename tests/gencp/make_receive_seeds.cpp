// Writes the seed corpus of the receive fuzz target, one file per seed, into the folder named
// on the command line (tests/gencp/fuzz_corpus is its output, committed).
#include <cstdio>
#include <fstream>

#include "ReceiveSeeds.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  for (const auto& seed : gencp_test::ReceiveSeeds()) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
      return 1;
    }
  }
  return 0;
}
