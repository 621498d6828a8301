// Notes of the status codes a library answers, for the test that checks that every code a library
// answers of its own has a row in its table (tests/error_codes). Only the tests' builds note
// (Common/CMakeLists.txt), and only while the variable VEXA_TEST_CODE_NOTES names a folder: there
// each process appends "<library> answered <code>" once for every negative code an export of the
// library answered, and "<library> received <code>" for every negative code that a call into an
// outside library answered it, which the library may pass on. In every other build NoteCode does
// nothing.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vexa::tools::codes {

enum class CodeFlow { kAnswered, kReceived };

// Notes the code once per process, library and flow. Takes no lock; never fails.
void NoteCode(const char* library, CodeFlow flow, int64_t code) noexcept;

// Notes `result` when it is a negative signed integer, and hands it back.
template <typename Result>
Result NoteResult(const char* library, CodeFlow flow, Result result) noexcept {
  if constexpr (std::is_integral_v<Result> && std::is_signed_v<Result>) {
    if (result < 0) NoteCode(library, flow, result);
  }
  return result;
}

}  // namespace vexa::tools::codes
