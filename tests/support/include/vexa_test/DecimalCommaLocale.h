// A locale whose decimal separator is a comma, for tests that set it as the process locale:
// de_DE.UTF-8 compiled with localedef into a temporary folder and made findable through LOCPATH
// (the machine needs no installed locales, only localedef and its locale sources).
#pragma once

#include <string>

#include "vexa_test/InstallTree.h"

namespace vexa_test {

class DecimalCommaLocale {
 public:
  static constexpr const char* kName = "de_DE.UTF-8";

  // Compiles the locale and, when that succeeds, points LOCPATH at it for the process.
  DecimalCommaLocale();

  // False when localedef or its sources are missing: tests then skip.
  bool available() const { return available_; }

 private:
  TemporaryFolder folder_{"vexa-locale"};
  bool available_ = false;
};

}  // namespace vexa_test
