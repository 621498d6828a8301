# Target helpers. Every library, stand-in, test, fuzz target, example and benchmark of the
# project is declared through these functions, so staging, visibility and the build modes
# (sanitizers, fuzzing) are decided in one place.

set(VEXA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VEXA_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the test suite")

# True when ordinary (non-fuzz) targets are wanted in this build mode.
set(VEXA_ORDINARY_BUILD ON)
if(VEXA_FUZZ)
  set(VEXA_ORDINARY_BUILD OFF)
endif()

# vexa_shared_library(<target> DEST lib|bin|"Hardware Applets" EXPORTS <list> SOURCES ...
#                     [OUTPUT_NAME n] [LINK ...] [INCLUDE ...] [NO_COMMON])
# vexa_shared_library(<target> TEST_ONLY SOURCES ... [LINK ...] [INCLUDE ...] [NO_COMMON])
# A shared object staged into <stage>/<DEST> and installed into <prefix>/<DEST>; with TEST_ONLY
# it is built into VEXA_TEST_LIBRARY_DIR instead and never reaches the installation tree.
# EXPORTS names the library's export list (one name a line, see WriteVersionScript.cmake; it may
# be a file the build writes, e.g. with vexa_export_list_from_header): a version script made
# from it exports exactly those names, and staged_tree_test compares the built library with the
# list. Only symbols marked with default visibility can be exported; calls between a library's
# own exports stay inside it (-Bsymbolic). Unless NO_COMMON is given, the library links its own
# private copy of the in-house foundation.
function(vexa_shared_library target)
  cmake_parse_arguments(A "NO_COMMON;TEST_ONLY" "DEST;OUTPUT_NAME;EXPORTS" "SOURCES;LINK;INCLUDE"
                        ${ARGN})
  if(A_TEST_ONLY)
    set(output_dir "${VEXA_TEST_LIBRARY_DIR}")
    # Earlier builds staged test libraries; none may stay in the tree.
    file(REMOVE "${VEXA_STAGE_DIR}/lib/lib${target}.so")
  elseif(A_DEST)
    set(output_dir "${VEXA_STAGE_DIR}/${A_DEST}")
  else()
    message(FATAL_ERROR "vexa_shared_library(${target}): DEST lib or bin, or TEST_ONLY, is required")
  endif()
  add_library(${target} SHARED ${A_SOURCES})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${output_dir}")
  if(NOT A_TEST_ONLY)
    # Installed where it is staged; it finds libraries it links beside itself.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION "${A_DEST}")
    set_property(GLOBAL APPEND PROPERTY VEXA_INSTALLED_FILES "$<TARGET_FILE:${target}>")
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  # A staged library without a list exports every default-visibility symbol; staged_tree_test
  # reports it.
  if(A_EXPORTS)
    vexa_export_exactly(${target} "${A_EXPORTS}" "${A_DEST}")
  endif()
  if(NOT VEXA_SANITIZER_FLAGS)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  if(A_INCLUDE)
    target_include_directories(${target} PUBLIC ${A_INCLUDE})
  endif()
  if(NOT A_NO_COMMON)
    target_link_libraries(${target} PRIVATE vexa_common)
  endif()
  if(A_LINK)
    target_link_libraries(${target} PRIVATE ${A_LINK})
  endif()
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endfunction()

# Links <target> with a version script made from the export list <list> and enters the library
# in the table of staged libraries and their lists that staged_exports_test reads.
function(vexa_export_exactly target list dest)
  get_filename_component(list "${list}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.version-script")
  add_custom_command(OUTPUT "${script}"
    COMMAND ${CMAKE_COMMAND} -DLIST=${list} -DSCRIPT=${script}
            -P ${VEXA_CMAKE_DIR}/WriteVersionScript.cmake
    DEPENDS "${list}" ${VEXA_CMAKE_DIR}/WriteVersionScript.cmake VERBATIM)
  add_custom_target(${target}_version_script DEPENDS "${script}")
  add_dependencies(${target} ${target}_version_script)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  if(dest)
    set_property(GLOBAL APPEND PROPERTY VEXA_EXPORT_TABLE
      "${dest}/$<TARGET_FILE_NAME:${target}>|${list}")
  endif()
endfunction()

# vexa_stage_files(<target> <folder> <file>...)
# A custom target that copies the files (data the installation carries: design profiles, board
# files) into <folder> of the staged tree, which `cmake --install` installs as it stands.
function(vexa_stage_files target folder)
  set(staged_files)
  foreach(file IN LISTS ARGN)
    get_filename_component(name ${file} NAME)
    set(staged ${folder}/${name})
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${staged}
      DEPENDS ${file} VERBATIM)
    list(APPEND staged_files ${staged})
  endforeach()
  add_custom_target(${target} DEPENDS ${staged_files})
endfunction()

# vexa_export_list_from_header(<output> HEADER <header> PATTERN <regex>)
# Writes an export list for EXPORTS from a header that lists the exports: every match of <regex>
# in <header> gives the name its first group captures.
function(vexa_export_list_from_header output)
  cmake_parse_arguments(A "" "HEADER;PATTERN" "" ${ARGN})
  get_filename_component(header "${A_HEADER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  file(READ "${header}" text)
  string(REGEX MATCHALL "${A_PATTERN}" matches "${text}")
  set(content "# Generated from ${header}\n")
  foreach(match IN LISTS matches)
    string(REGEX MATCH "${A_PATTERN}" found "${match}")
    string(APPEND content "${CMAKE_MATCH_1}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT "${content}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
endfunction()

# vexa_test_environment(<test>)
# Gives a test of the calling folder what every test shares (VexaOptions.cmake): the sanitizers'
# options, which ctest puts in front of the value the test's ENVIRONMENT (or the caller's shell)
# gives the same variable, so options a test sets itself add to the shared ones and win where
# both name one; the places of its own (VEXA_TEST_PLACES) and its name prefix
# (VEXA_TEST_LOCK_PREFIX), which ctest sets whatever the shell holds; the check of what the
# test run leaves (test_places_check); and its place among the setups of the test of the code
# tables (vexa_code_notes). Every test is declared through it (vexa_test,
# vexa_example and vexa_fuzz_target call it); the configuration fails when a test is not
# (vexa_check_test_environment).
function(vexa_test_environment test)
  foreach(entry IN LISTS VEXA_SANITIZER_OPTIONS)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" entry "${entry}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "${CMAKE_MATCH_1}=string_prepend:${CMAKE_MATCH_2}:")
  endforeach()
  foreach(entry IN LISTS VEXA_TEST_PLACES)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" entry "${entry}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
                 "${CMAKE_MATCH_1}=set:${CMAKE_MATCH_2}")
  endforeach()
  string(MAKE_C_IDENTIFIER "${test}" test_name)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
               "VEXA_TEST_LOCK_PREFIX=set:${VEXA_TEST_NAME_PREFIX}${test_name}-")
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED vexa_test_places)
  # Its notes of the codes the libraries answered go to the test of the code tables, which runs
  # after every test (tools/error_codes).
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_SETUP vexa_code_notes)
  set_property(GLOBAL APPEND PROPERTY VEXA_TESTS_WITH_TEST_ENVIRONMENT ${test})
endfunction()

# The command of a test whose program is not a test program of the project (an example, a
# script): it runs the program, then removes the cross-process lock files the program's
# processes made under the test's name prefix (a test program removes its own,
# tests/support/src/TestNames.cpp).
set(VEXA_RUN_AND_REMOVE_LOCKS "${CMAKE_SOURCE_DIR}/tests/support/RunAndRemoveTestLocks.sh")

# vexa_add_test_places_check()
# The check of every test run that the tests left nothing in the places the machine shares:
# test_places_setup lists what the system's temporary folder, /dev/shm and the lock folders
# (/run/lock, /var/tmp) hold under the build's name prefix (VEXA_TEST_NAME_PREFIX) before the
# first test, test_places_check after the last one names (and removes) what was not there
# before, and fails then. ctest adds both to every run, also of one test.
function(vexa_add_test_places_check)
  set(script "${CMAKE_SOURCE_DIR}/tests/support/TestPlaces.sh")
  set(record "${CMAKE_BINARY_DIR}/tests/places-before-tests.txt")
  add_test(NAME test_places_setup COMMAND ${script} record "${record}" "${VEXA_TEST_NAME_PREFIX}")
  add_test(NAME test_places_check COMMAND ${script} check "${record}" "${VEXA_TEST_NAME_PREFIX}")
  set_tests_properties(test_places_setup PROPERTIES FIXTURES_SETUP vexa_test_places)
  set_tests_properties(test_places_check PROPERTIES FIXTURES_CLEANUP vexa_test_places)
  set_property(GLOBAL APPEND PROPERTY VEXA_TESTS_WITH_TEST_ENVIRONMENT test_places_setup
                                                                         test_places_check)
endfunction()

# Fails the configuration, naming them, when tests of the tree lack vexa_test_environment.
function(vexa_check_test_environment)
  get_property(covered GLOBAL PROPERTY VEXA_TESTS_WITH_TEST_ENVIRONMENT)
  set(folders "${CMAKE_SOURCE_DIR}")
  set(uncovered "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(tests DIRECTORY "${folder}" PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST covered)
        list(APPEND uncovered ${test})
      endif()
    endforeach()
  endwhile()
  if(uncovered)
    message(FATAL_ERROR "Tests without the shared test settings (call vexa_test_environment "
                        "after add_test): ${uncovered}")
  endif()
endfunction()

# vexa_test(<name> SOURCES ... [LINK ...] [NEEDS targets...] [LABELS ...] [THREADED]
#           [NO_GTEST_MAIN] [TIMEOUT seconds] [ENVIRONMENT k=v ...])
# A GoogleTest executable run by ctest. NEEDS names targets that must be built first without
# being linked (stand-ins and libraries that the test loads from the staged tree). THREADED
# tests also run under ThreadSanitizer; in the ThreadSanitizer build only they exist. The
# sanitizers' options come from vexa_test_environment; ENVIRONMENT may add to them
# (ASAN_OPTIONS=detect_leaks=0). Every program checks first that it has the settings ctest
# gives it (tests/support/src/SettingsCheck.cpp): a GoogleTest program on its own, a program
# with a main of its own that is not GoogleTest's by calling vexa_test_require_settings()
# (vexa_test/SettingsCheck.h).
function(vexa_test name)
  cmake_parse_arguments(A "THREADED;NO_GTEST_MAIN" "TIMEOUT" "SOURCES;LINK;NEEDS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT VEXA_ORDINARY_BUILD)
    return()
  endif()
  if(VEXA_SANITIZE STREQUAL "thread" AND NOT A_THREADED)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  # The settings check (tests/support), with the settings of this program's test once the
  # folder has set them all.
  target_link_libraries(${name} PRIVATE vexa_test_settings_check)
  # (A deferred call reads its arguments when it runs: the name goes in as text.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vexa_write_test_settings [[${name}]])")
  if(A_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK} ${CMAKE_DL_LIBS} Threads::Threads)
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  vexa_test_environment(${name})
  set(labels ${A_LABELS})
  if(A_THREADED)
    list(APPEND labels threaded)
    set_property(GLOBAL APPEND PROPERTY VEXA_THREADED_TESTS ${name})
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VEXA_STAGE_DIR=${VEXA_STAGE_DIR};VEXA_TEST_LIBRARY_DIR=${VEXA_TEST_LIBRARY_DIR};VEXA_SOURCE_DIR=${CMAKE_SOURCE_DIR};VEXA_BINARY_DIR=${CMAKE_BINARY_DIR};${A_ENVIRONMENT}")
endfunction()

# vexa_write_test_settings(<test>)
# Writes the source that tells the settings check of test program <test> (SettingsCheck.cpp)
# what ctest gives it, from the test's ENVIRONMENT and ENVIRONMENT_MODIFICATION as ctest applies
# them, and adds it to the program. vexa_test defers the call to the end of the test's folder,
# so that settings given after vexa_test count too. A variable that ctest sets whole is
# required to be set; one that ctest adds a part to (string_prepend: and the like, the
# sanitizers' options) is required to hold the part's items, with its ENVIRONMENT value as one
# more part.
function(vexa_write_test_settings test)
  get_test_property(${test} ENVIRONMENT environment)
  get_test_property(${test} ENVIRONMENT_MODIFICATION modifications)
  if(NOT environment)
    set(environment "")
  endif()
  if(NOT modifications)
    set(modifications "")
  endif()
  # (A failed MATCHES clears CMAKE_MATCH_<n>: each match is kept in variables at once.)
  set(whole "")
  set(parts "")            # "<variable>=<part>" entries
  set(part_variables "")
  foreach(entry IN LISTS modifications)
    if(NOT entry MATCHES "^([^=]+)=([a-z_]+):(.*)$")
      message(FATAL_ERROR "${test}: unreadable ENVIRONMENT_MODIFICATION entry '${entry}'")
    endif()
    set(variable "${CMAKE_MATCH_1}")
    set(operation "${CMAKE_MATCH_2}")
    set(argument "${CMAKE_MATCH_3}")
    if(operation STREQUAL "set")
      list(APPEND whole "${variable}")
    elseif(NOT operation MATCHES "^(unset|reset)$")
      list(APPEND parts "${variable}=${argument}")
      list(APPEND part_variables "${variable}")
    endif()
  endforeach()
  set(rows "")
  foreach(entry IN LISTS environment)
    if(NOT entry MATCHES "^([^=]+)=(.*)$")
      continue()
    endif()
    set(variable "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(variable IN_LIST part_variables)
      string(APPEND rows "    {\"${variable}\", R\"vexa(${value})vexa\"},\n")
    else()
      string(APPEND rows "    {\"${variable}\", nullptr},\n")
    endif()
  endforeach()
  foreach(variable IN LISTS whole)
    string(APPEND rows "    {\"${variable}\", nullptr},\n")
  endforeach()
  foreach(entry IN LISTS parts)
    string(REGEX MATCH "^([^=]+)=(.*)$" entry "${entry}")
    string(APPEND rows "    {\"${CMAKE_MATCH_1}\", R\"vexa(${CMAKE_MATCH_2})vexa\"},\n")
  endforeach()
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${test}.settings.cpp")
  file(GENERATE OUTPUT "${source}" CONTENT "\
// Written by the build (vexa_write_test_settings): the settings ctest gives ${test}.
#include \"vexa_test/ProgramSettings.h\"

namespace {
const vexa_test::ProgramSetting kSettings[] = {
${rows}    {nullptr, nullptr}};
}  // namespace

const vexa_test::ProgramSettings vexa_test::kProgramSettings = {
    \"${test}\", R\"vexa(${CMAKE_BINARY_DIR})vexa\", R\"vexa(${CMAKE_SOURCE_DIR})vexa\", kSettings};
")
  set_source_files_properties("${source}" PROPERTIES GENERATED TRUE)
  target_sources(${test} PRIVATE "${source}")
endfunction()

# vexa_fuzz_target(<name> SOURCES ... CORPUS <dir> [LINK ...])
# The sources define LLVMFuzzerTestOneInput. In the fuzz build it is a libFuzzer target run
# for VEXA_FUZZ_SECONDS from its seed corpus; in the other builds it is an ordinary test that
# replays every seed of the corpus, so the seeds also run under the sanitizers of that build.
function(vexa_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LINK" ${ARGN})
  if(VEXA_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  if(VEXA_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(workdir "${CMAKE_BINARY_DIR}/fuzz/${name}.corpus")
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${VEXA_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=0 ${workdir} ${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    file(MAKE_DIRECTORY ${workdir})
    set_property(GLOBAL APPEND PROPERTY VEXA_FUZZ_TARGETS ${name})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    add_test(NAME ${name} COMMAND ${name} ${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz-replay TIMEOUT 600)
  endif()
  vexa_test_environment(${name})
endfunction()

# vexa_example(<name> SOURCES ... [LINK ...] [NEEDS ...] [ARGS ...] [ENVIRONMENT k=v ...])
# A program for users, run by `make demo` against the staged tree in declaration order, and
# installed into <prefix>/examples, where it finds the libraries of the prefix. Its standard
# output reaches the terminal (or pipe) of `make demo` line by line as the program prints it.
function(vexa_example name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;NEEDS;ARGS;ENVIRONMENT" ${ARGN})
  if(NOT VEXA_ORDINARY_BUILD OR VEXA_SANITIZE STREQUAL "thread")
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VEXA_STAGE_DIR}/examples"
    INSTALL_RPATH "\$ORIGIN/../lib:\$ORIGIN/../bin")
  install(TARGETS ${name} RUNTIME DESTINATION examples)
  set_property(GLOBAL APPEND PROPERTY VEXA_INSTALLED_FILES "$<TARGET_FILE:${name}>")
  target_link_libraries(${name} PRIVATE ${A_LINK} ${CMAKE_DL_LIBS} Threads::Threads)
  # What the C examples share (example_support.h), found as a copy beside them is.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples/common)
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VEXA_EXAMPLES ${name})
  set_property(GLOBAL APPEND PROPERTY VEXA_EXAMPLE_COMMANDS
    COMMAND ${CMAKE_COMMAND} -E echo "== ${name}"
    COMMAND ${CMAKE_COMMAND} -E env "VEXA_STAGE_DIR=${VEXA_STAGE_DIR}" ${A_ENVIRONMENT}
            $<TARGET_FILE:${name}> ${A_ARGS})
  # Examples also run in the test suite, so they cannot rot. They write their files where
  # `make demo` leaves them, so no two runs of examples overlap (demo_output runs them all).
  add_test(NAME example.${name} COMMAND ${VEXA_RUN_AND_REMOVE_LOCKS} $<TARGET_FILE:${name}> ${A_ARGS})
  vexa_test_environment(example.${name})
  set_tests_properties(example.${name} PROPERTIES LABELS example TIMEOUT 300
    RESOURCE_LOCK vexa_example_files ENVIRONMENT "VEXA_STAGE_DIR=${VEXA_STAGE_DIR};${A_ENVIRONMENT}")
endfunction()

# vexa_benchmark(<name> SOURCES ... [LINK ...] [NEEDS ...])
# A Google Benchmark program, built only with VEXA_BENCHMARKS (release build, `make bench`). Its
# main calls vexa_bench::RunInterleaved (tests/bench_support), which measures each case beside
# its reference in shuffled rounds and prints their ratios.
function(vexa_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;NEEDS" ${ARGN})
  if(NOT VEXA_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES} ${PROJECT_SOURCE_DIR}/tests/bench_support/InterleavedRun.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/bench_support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${A_LINK} benchmark::benchmark ${CMAKE_DL_LIBS} Threads::Threads)
  if(A_NEEDS)
    add_dependencies(${name} ${A_NEEDS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VEXA_BENCHMARKS_LIST ${name})
  set_property(GLOBAL APPEND PROPERTY VEXA_BENCHMARK_COMMANDS
    COMMAND ${CMAKE_COMMAND} -E echo "== ${name}"
    COMMAND ${CMAKE_COMMAND} -E env "VEXA_STAGE_DIR=${VEXA_STAGE_DIR}" $<TARGET_FILE:${name}>)
endfunction()

# The script that `cmake --install` runs before it installs anything (VEXA_INSTALL_CHECK_SCRIPT,
# included by the top-level CMakeLists.txt ahead of every other install rule): it stops, naming
# them, when programs and libraries to install have not been built, as in the build of
# `make demo`, which builds only what the examples need.
set(VEXA_INSTALL_CHECK_SCRIPT ${CMAKE_BINARY_DIR}/VexaInstallCheck.cmake)
function(vexa_write_install_check)
  get_property(files GLOBAL PROPERTY VEXA_INSTALLED_FILES)
  set(quoted "")
  foreach(file IN LISTS files)
    string(APPEND quoted "\n  [==[${file}]==]")
  endforeach()
  file(GENERATE OUTPUT "${VEXA_INSTALL_CHECK_SCRIPT}" CONTENT "\
set(build_folder [==[${CMAKE_BINARY_DIR}]==])
set(missing \"\")
foreach(file IN ITEMS${quoted})
  if(NOT EXISTS \"\${file}\")
    get_filename_component(name \"\${file}\" NAME)
    list(APPEND missing \"\${name}\")
  endif()
endforeach()
if(missing)
  list(JOIN missing \", \" missing)
  message(FATAL_ERROR \"This build cannot be installed: it has not built \${missing}. \"
    \"A build of `make demo` builds only what the examples need. Install with \"
    \"`make install PREFIX=<folder>`, or build this folder whole first \"
    \"(cmake --build \\\"\${build_folder}\\\").\")
endif()
")
endfunction()

# Aggregate targets used by the Makefile: threaded_tests (ThreadSanitizer build), fuzz_targets
# (fuzz build), run-examples (`make demo`) and run-benchmarks (`make bench`).
function(vexa_finish_aggregate_targets)
  vexa_write_install_check()
  get_property(export_table GLOBAL PROPERTY VEXA_EXPORT_TABLE)
  list(JOIN export_table "\n" export_rows)
  file(GENERATE OUTPUT "${VEXA_EXPORT_TABLE_FILE}" CONTENT "${export_rows}\n")
  get_property(threaded GLOBAL PROPERTY VEXA_THREADED_TESTS)
  add_custom_target(threaded_tests)
  if(threaded)
    add_dependencies(threaded_tests ${threaded})
  endif()
  get_property(fuzz GLOBAL PROPERTY VEXA_FUZZ_TARGETS)
  add_custom_target(fuzz_targets)
  if(fuzz)
    add_dependencies(fuzz_targets ${fuzz})
  endif()
  get_property(examples GLOBAL PROPERTY VEXA_EXAMPLES)
  get_property(example_commands GLOBAL PROPERTY VEXA_EXAMPLE_COMMANDS)
  if(examples)
    add_custom_target(run-examples ${example_commands} DEPENDS ${examples} USES_TERMINAL VERBATIM)
  else()
    add_custom_target(run-examples COMMAND ${CMAKE_COMMAND} -E echo "no examples yet")
  endif()
  get_property(benches GLOBAL PROPERTY VEXA_BENCHMARKS_LIST)
  get_property(bench_commands GLOBAL PROPERTY VEXA_BENCHMARK_COMMANDS)
  if(benches)
    add_custom_target(run-benchmarks ${bench_commands} DEPENDS ${benches} USES_TERMINAL VERBATIM)
  else()
    add_custom_target(run-benchmarks COMMAND ${CMAKE_COMMAND} -E echo "no benchmarks yet")
  endif()
endfunction()
