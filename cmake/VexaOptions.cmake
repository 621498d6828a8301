# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)
if(VEXA_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives inside libstdc++ (std::regex, std::function) when the
  # sanitizers are on; the warning finds nothing real in this code base.
  add_compile_options(-Wno-maybe-uninitialized)
endif()

if(VEXA_SANITIZE STREQUAL "address")
  set(VEXA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VEXA_SANITIZE STREQUAL "thread")
  set(VEXA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VEXA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VEXA_SANITIZE must be empty, address or thread")
endif()

if(VEXA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VEXA_FUZZ needs clang++")
  endif()
  # Everything in a fuzz build is instrumented for coverage and checked by ASan/UBSan.
  set(VEXA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                           -fno-omit-frame-pointer)
endif()

if(VEXA_SANITIZER_FLAGS)
  add_compile_options(${VEXA_SANITIZER_FLAGS})
  add_link_options(${VEXA_SANITIZER_FLAGS})
endif()

# The sanitizers' run-time options of every test, one "<VARIABLE>=<options>" entry per
# sanitizer. vexa_test_environment (VexaTargets.cmake) puts them in front of whatever the
# test sets itself, so a test's own options (ASAN_OPTIONS=detect_leaks=0) add to these and win
# where both name one option.
#
# intercept_tls_get_addr=0: the ASan run-time of GCC 12 (and of clang 14) records each
# thread's dynamic TLS blocks for LeakSanitizer, and guesses a block's extent from its address:
# one that starts 16 bytes past a 4 KiB boundary is taken for a block of an old glibc with a
# header in front, and that "header" is read. Debian's glibc takes these blocks from malloc, so
# whether one lands there is a matter of heap layout, which moves with the length of every path
# the process handles (clone folder, working folder). When it does, LeakSanitizer scans a
# made-up range at exit and dies ("Tracer caught signal 11") after every test passed. Without
# the interception nothing is recorded; the blocks stay heap memory that LeakSanitizer checks
# like any other.
set(VEXA_SANITIZER_OPTIONS
    "ASAN_OPTIONS=intercept_tls_get_addr=0"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")

# Places of the machine that other programs share, which every test gets of its own, one
# "<VARIABLE>=<value>" entry each; vexa_test_environment sets them. What other programs left
# there, or hold there, never changes a test:
# - VEXA_TEST_LOCK_PREFIX goes in front of the names of the cross-process locks
#   (InterProcessLock.h): a simulated board's register lock of a test is not the lock of the
#   board of that index that any other program opens, and one build's tests never share one
#   with another build's (the prefix holds a digest of the build folder's path).
# - APPDATA names a settings folder of the build in place of the user's own, whose rt.conf
#   would take precedence over the settings the tests give through the environment.
# - VEXA_TEST_CODE_NOTES names the folder where the libraries note the codes they answer
#   (vexa/tools/codes/CodeNotes.h), which the test of the code tables reads (tests/error_codes).
string(SHA256 VEXA_BUILD_DIGEST "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${VEXA_BUILD_DIGEST}" 0 16 VEXA_BUILD_DIGEST)
set(VEXA_TEST_APPDATA "${CMAKE_BINARY_DIR}/tests/appdata")
set(VEXA_TEST_CODE_NOTES "${CMAKE_BINARY_DIR}/tests/code-notes")
file(MAKE_DIRECTORY "${VEXA_TEST_APPDATA}" "${VEXA_TEST_CODE_NOTES}")
set(VEXA_TEST_PLACES
    "VEXA_TEST_LOCK_PREFIX=vexa-test-${VEXA_BUILD_DIGEST}-"
    "APPDATA=${VEXA_TEST_APPDATA}"
    "VEXA_TEST_CODE_NOTES=${VEXA_TEST_CODE_NOTES}")

# Source paths in __FILE__ (trace records, exception texts) are relative to the source tree,
# so records read the same in every checkout. A compiler cache that rewrites absolute paths
# relative to the build folder (ccache's base_dir) hands the compiler "../Common/..." instead;
# the second map covers that form.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH VEXA_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
# CMake gives ".." with a trailing slash ("../"); the map adds its own.
string(REGEX REPLACE "/$" "" VEXA_SOURCE_FROM_BUILD "${VEXA_SOURCE_FROM_BUILD}")
if(VEXA_SOURCE_FROM_BUILD)
  add_compile_options(-ffile-prefix-map=${VEXA_SOURCE_FROM_BUILD}/=)
endif()
