# The lock files of root of the cross-process locks (InterProcessLock.h), which an installation as
# root makes: the text of their tmpfiles.d file, made once at configure time, and all that uses it.
#
# vexa_lock_files(<template>) configures the template with the variables of the caller (root's
# lock folder, and the lines of the lock files that the caller makes) into that text, and:
# - stages it as lib/tmpfiles.d/vexa-locks.conf, which the tree installs (for a package, which
#   applies its tmpfiles.d files when it is installed);
# - writes the build's install step, vexa-lock-files.cmake in the build folder: the text itself,
#   with cmake/VexaInstallLockFiles.cmake, which writes it to /etc/tmpfiles.d and applies it. An
#   installation of a build without tests runs it last; a build with tests runs it only when it
#   is asked for by name (`cmake --install <build> --component vexa-lock-files`), as the tests of
#   the installation do in a mount namespace of their own. Root may also run it alone
#   (`cmake -P <build>/vexa-lock-files.cmake`), which is what an installation that was not run by
#   root tells root to do.
# Nothing reads the text back from a file: what root writes is what the build decided, whatever
# the prefix, which another user may be able to change, holds.
function(vexa_lock_files template)
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${template}")
  if(text MATCHES "]==]")
    message(FATAL_ERROR "${template}: the lock files' text may not hold ]==]")
  endif()
  file(CONFIGURE OUTPUT "${VEXA_STAGE_DIR}/lib/tmpfiles.d/vexa-locks.conf" CONTENT "@text@" @ONLY)

  set(step "${CMAKE_BINARY_DIR}/vexa-lock-files.cmake")
  file(CONFIGURE OUTPUT "${step}" CONTENT [===[
# The boards' lock files of root with this build's tmpfiles.d text: the last step of an
# installation of this build (cmake/VexaLockFiles.cmake). As root, alone: cmake -P <this file>
set(VEXA_LOCK_FILES_TEXT [==[@text@]==])
set(VEXA_ROOT_LOCK_FOLDER [==[@VEXA_ROOT_LOCK_FOLDER@]==])
set(VEXA_LOCK_FILES_STEP [==[@step@]==])
include([==[@PROJECT_SOURCE_DIR@/cmake/VexaInstallLockFiles.cmake]==])
]===] @ONLY)
  set(whole_installation "")
  if(VEXA_TESTS)
    set(whole_installation EXCLUDE_FROM_ALL)
  endif()
  install(CODE "include([==[${step}]==])" COMPONENT vexa-lock-files ${whole_installation})
endfunction()
