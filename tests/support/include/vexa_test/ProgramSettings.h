// The settings ctest gives one test program. The build writes them into a source of each
// program (vexa_test in cmake/VexaTargets.cmake) from its test's ENVIRONMENT and
// ENVIRONMENT_MODIFICATION properties, which are what ctest itself applies.
#pragma once

namespace vexa_test {

// A variable that ctest sets whole (`part` null), or a part that ctest puts into a variable's
// value beside what the shell gives (the sanitizers' options; `part` is a ':'-separated list of
// items, each of which the value must hold).
struct ProgramSetting {
  const char* variable;
  const char* part;
};

struct ProgramSettings {
  const char* program;             // the test's name, which is the program's
  const char* buildFolder;         // the build the program belongs to
  const char* sourceFolder;        // the source tree (for tools/test-env)
  const ProgramSetting* settings;  // ends with a null variable
};

// Defined by the generated source of each test program.
extern const ProgramSettings kProgramSettings;

}  // namespace vexa_test
