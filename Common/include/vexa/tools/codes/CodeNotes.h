// Notes of the status codes a library answers, for the test that checks the libraries' tables of
// codes and the document written from them against what the libraries answered in the tests
// (tools/error_codes). Only the tests' builds note (Common/CMakeLists.txt), and only while the
// variable VEXA_TEST_CODE_NOTES names a folder: there each note is an empty file, named
// "<library>,answered,<code>,<call>.note" for every negative code the export <call> of the
// library answered ("<library>,answered,<code>.note" where the library names no call), and
// "<library>,received,<code>.note" for every negative code that a call into an outside library
// answered it, which the library may pass on. In every other build NoteCode does nothing.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vexa::tools::codes {

enum class CodeFlow { kAnswered, kReceived };

// The ending of a note's file name.
inline constexpr char kNoteSuffix[] = ".note";

// Notes the code once per process, library, flow and call; `call` is the name of the export that
// answered it, or null. Takes no lock; never fails.
void NoteCode(const char* library, CodeFlow flow, int64_t code,
              const char* call = nullptr) noexcept;

// Notes `result` when it is a negative signed integer, and hands it back.
template <typename Result>
Result NoteResult(const char* library, CodeFlow flow, Result result,
                  const char* call = nullptr) noexcept {
  if constexpr (std::is_integral_v<Result> && std::is_signed_v<Result>) {
    if (result < 0) NoteCode(library, flow, result, call);
  }
  return result;
}

}  // namespace vexa::tools::codes
