# The lock files of root of the cross-process locks (InterProcessLock.h), which an installation as
# root makes: the text of their tmpfiles.d file, made once at configure time, and all that uses it.
#
# vexa_lock_files(<template>) configures the template with the variables of the caller (root's
# lock folder, and the lines of the lock files that the caller makes) into that text, whose folder
# and file lines are all for the boot alone ("d!", "f!": a systemd-tmpfiles --create without
# --boot, as a package's installation or root by hand runs it, makes nothing through them, so it
# never makes root's a folder or a file that another user made at their names), and:
# - stages it as lib/tmpfiles.d/vexa-locks.conf, which the tree installs (for a package, whose
#   files a boot makes by it);
# - makes the step that root runs, a shell script that holds the text
#   (cmake/VexaLockFilesStep.sh.in): it makes root's lock folder, writes the text to
#   /etc/tmpfiles.d and applies it as a boot does once that folder is root's, running only the
#   system's own programs, with an empty environment; staged and installed as
#   lib/vexa-lock-files.sh, the command that the libraries' records name to root to make the files
#   anew (interprocess/LockFile.cpp), where only root can change it;
# - writes the build's install step, vexa-lock-files.cmake in the build folder, which runs that
#   script as root (cmake/VexaInstallLockFiles.cmake), and, installed by another user, prints it for
#   root: a command that holds all it runs, so nothing that another user can write (the build or
#   source folder, a program found on a search path) runs as root. An installation of a build
#   without tests runs the step last; a build with tests runs it only when it is asked for by name
#   (`cmake --install <build> --component vexa-lock-files`), as the tests of the installation do in
#   a mount namespace of their own.
# Nothing reads the text back from a file: what root writes is what the build decided, whatever
# the prefix, which another user may be able to change, holds.
function(vexa_lock_files template)
  file(READ "${template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${template}"
               "${PROJECT_SOURCE_DIR}/cmake/VexaLockFilesStep.sh.in"
               "${PROJECT_SOURCE_DIR}/cmake/VexaInstallLockFiles.cmake")
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  if(text MATCHES "(^|\n)[df] ")
    message(FATAL_ERROR "${template}: a folder or file line that is not for the boot alone (d!, f!)")
  endif()
  file(CONFIGURE OUTPUT "${VEXA_STAGE_DIR}/lib/tmpfiles.d/vexa-locks.conf" CONTENT "@text@" @ONLY)

  # The script, with the text as a here-document of its own (its last line break is the
  # document's).
  set(VEXA_LOCK_FILES_TEXT_END "VEXA_LOCK_FILES_TEXT")
  string(REGEX REPLACE "\n$" "" VEXA_LOCK_FILES_TEXT "${text}")
  file(READ "${PROJECT_SOURCE_DIR}/cmake/VexaLockFilesStep.sh.in" script)
  string(CONFIGURE "${script}" script @ONLY)
  set(step_end "VEXA_LOCK_FILES_STEP")
  foreach(end IN ITEMS "${VEXA_LOCK_FILES_TEXT_END}" "${step_end}" "]==]")
    string(FIND "${text}" "${end}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${template}: the lock files' text may not hold ${end}")
    endif()
  endforeach()

  file(CONFIGURE OUTPUT "${VEXA_STAGE_DIR}/${VEXA_LOCK_FILES_STEP}" CONTENT "@script@" @ONLY)

  set(step "${CMAKE_BINARY_DIR}/vexa-lock-files.cmake")
  file(READ "${PROJECT_SOURCE_DIR}/cmake/VexaInstallLockFiles.cmake" driver)
  file(CONFIGURE OUTPUT "${step}" CONTENT [===[
# The boards' lock files of root with this build's tmpfiles.d text: the last step of an
# installation of this build (cmake/VexaLockFiles.cmake).
set(VEXA_LOCK_FILES_SCRIPT [==[@script@]==])
set(VEXA_LOCK_FILES_SCRIPT_END [==[@step_end@]==])
@driver@]===] @ONLY)
  set(whole_installation "")
  if(VEXA_TESTS)
    set(whole_installation EXCLUDE_FROM_ALL)
  endif()
  install(CODE "include([==[${step}]==])" COMPONENT vexa-lock-files ${whole_installation})
endfunction()
