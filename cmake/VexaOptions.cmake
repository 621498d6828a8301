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

# Source paths in __FILE__ (trace records, exception texts) are relative to the source tree,
# so records read the same in every checkout. A compiler cache that rewrites absolute paths
# relative to the build folder (ccache's base_dir) hands the compiler "../Common/..." instead;
# the second map covers that form.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
file(RELATIVE_PATH VEXA_SOURCE_FROM_BUILD ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
if(VEXA_SOURCE_FROM_BUILD)
  add_compile_options(-fmacro-prefix-map=${VEXA_SOURCE_FROM_BUILD}/=)
endif()
