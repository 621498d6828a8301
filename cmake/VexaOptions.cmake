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

# The folder of root where an installation as root makes the lock files of the boards' register
# locks (InterProcessLock.h): one file of root per board index below VEXA_BOARD_LOCKS, and per
# camera port below VEXA_CAMERA_PORT_LOCKS of each (the ports a board of any kind may have) its
# lock file and the file of its state, which every user may write, made by the installation's
# tmpfiles.d file (Runtime/vexa_genicam/CMakeLists.txt). A folder of /run/lock, where lock files
# belong: no file that every user may write lies in /run itself, which a user could then fill. A
# process that sees its own /run/lock (a container) sees root's folder where it is bound there.
set(VEXA_ROOT_LOCK_FOLDER /run/lock/vexa-locks)
# The installation's step that makes them (cmake/VexaLockFiles.cmake), in the installation tree.
set(VEXA_LOCK_FILES_STEP lib/vexa-lock-files.sh)
set(VEXA_BOARD_LOCKS 16)
set(VEXA_CAMERA_PORT_LOCKS 4)

# Places of the machine that other programs share, which every test gets of its own, one
# "<VARIABLE>=<value>" entry each; vexa_test_environment sets them. What other programs left
# there, or hold there, never changes a test:
# - APPDATA names a settings folder of the build in place of the user's own, whose rt.conf
#   would take precedence over the settings the tests give through the environment.
# - VEXA_TEST_CODE_NOTES names the folder where the libraries note the codes they answer
#   (vexa/tools/codes/CodeNotes.h), which the test of the code tables reads (tests/error_codes).
# Beside them each test gets a name prefix of its own (vexa_test_environment), which holds the
# user, a digest of the build folder's path and the test's name: VEXA_TEST_NAME_PREFIX and the
# test. In VEXA_TEST_LOCK_PREFIX it goes in front of the name of every cross-process lock that
# the test's processes open (InterProcessLock.h; only the libraries of a build with tests read
# it), so a simulated board's register lock of a test is not the lock of the board of that index
# that any other program, user, build or test opens (its file in the lock folder, /run/lock or
# /var/tmp, has the prefix in front of its name); the test helpers put it in front of the
# scratch folders and files they make in the system's temporary folder and in /dev/shm. Each
# test removes what it made there, and test_places_check (VexaTargets.cmake) tells what a test
# run left.
string(SHA256 VEXA_BUILD_DIGEST "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${VEXA_BUILD_DIGEST}" 0 16 VEXA_BUILD_DIGEST)
execute_process(COMMAND id -u OUTPUT_VARIABLE VEXA_BUILD_USER OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(VEXA_TEST_NAME_PREFIX "vexa-test-${VEXA_BUILD_USER}-${VEXA_BUILD_DIGEST}-")
set(VEXA_TEST_APPDATA "${CMAKE_BINARY_DIR}/tests/appdata")
set(VEXA_TEST_CODE_NOTES "${CMAKE_BINARY_DIR}/tests/code-notes")
file(MAKE_DIRECTORY "${VEXA_TEST_APPDATA}" "${VEXA_TEST_CODE_NOTES}")
set(VEXA_TEST_PLACES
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
