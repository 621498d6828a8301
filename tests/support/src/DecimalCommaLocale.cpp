/*
 * Compiles a de_DE UTF-8 locale into its folder with localedef and, on success, points LOCPATH
 * there.
 */
#include "vexa_test/DecimalCommaLocale.h"

#include <cstdlib>

namespace vexa_test {

DecimalCommaLocale::DecimalCommaLocale() {
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder_ / kName) + "' >/dev/null 2>&1";
  available_ = std::system(command.c_str()) == 0;
  if (available_) setenv("LOCPATH", folder_.Path().c_str(), 1);
}

}  // namespace vexa_test
