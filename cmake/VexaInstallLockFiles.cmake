# The last step of an installation (`make install`): the lock files of root of the boards' register
# locks (InterProcessLock.h), made from the build's own tmpfiles.d text. Run through the build's
# step file (cmake/VexaLockFiles.cmake), which sets VEXA_LOCK_FILES_TEXT (the text),
# VEXA_ROOT_LOCK_FOLDER (the folder it makes) and VEXA_LOCK_FILES_STEP (the step file itself).
#
# As root, installing onto this machine (no DESTDIR): the text is written to
# /etc/tmpfiles.d/vexa-locks.conf, so that every boot makes the lock files anew, and applied at
# once with systemd-tmpfiles. Nothing of the prefix is read: a prefix that another user can write
# (a user's own, installed as root) could hold any lines there, or a link to a file that only root
# may read. The text goes to a new file of root in /etc/tmpfiles.d (a folder that only root may
# change), which is then renamed over the name: whatever is at the name (a link) is replaced, never
# followed, and systemd-tmpfiles never reads a half-written file. A package (DESTDIR set) applies
# the lib/tmpfiles.d/vexa-locks.conf it installs, as packages do with their tmpfiles.d files. Any
# other user can make no file of root: the installation says what root runs (this step alone), and
# ends well. Nothing else outside the prefix is touched.
set(system_conf /etc/tmpfiles.d/vexa-locks.conf)
# A path for a shell command line: in single quotes, a quote inside written '\''.
function(vexa_shell_quoted path out)
  string(REPLACE "'" "'\\''" quoted "${path}")
  set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()
vexa_shell_quoted("${CMAKE_COMMAND}" quoted_cmake)
vexa_shell_quoted("${VEXA_LOCK_FILES_STEP}" quoted_step)
set(without_them
    "Until root makes them, each board's lock is a file that the first program to use the board "
    "makes in /run/lock (or /var/tmp), which its owner can remove while another program holds "
    "the lock (docs/simulated-boards.md, \"The board's register lock\").")

execute_process(COMMAND id -u OUTPUT_VARIABLE installer OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(tmpfiles_program systemd-tmpfiles PATHS /usr/bin /bin NO_CACHE)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(NOTICE "The boards' register lock files are made when the package is installed, by "
                 "systemd-tmpfiles --create with its lib/tmpfiles.d/vexa-locks.conf.")
elseif(NOT installer STREQUAL "0")
  message(NOTICE "The boards' register lock files of root were not made: only root can make "
                 "them. " ${without_them} " As root (it writes ${system_conf} from this "
                 "build's own text and applies it):\n  ${quoted_cmake} -P ${quoted_step}")
elseif(NOT tmpfiles_program)
  message(NOTICE "The boards' register lock files of root were not made: this system has no "
                 "systemd-tmpfiles, which makes them at every boot. " ${without_them})
else()
  string(RANDOM LENGTH 12 suffix)
  get_filename_component(system_folder "${system_conf}" DIRECTORY)
  set(new_conf "${system_folder}/.vexa-locks.conf.${suffix}")
  file(WRITE "${new_conf}" "${VEXA_LOCK_FILES_TEXT}")
  file(CHMOD "${new_conf}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${new_conf}" "${system_conf}" RESULT renamed)
  if(NOT renamed EQUAL 0)
    file(REMOVE "${new_conf}")
    message(FATAL_ERROR "${system_conf} cannot be replaced: ${renamed}")
  endif()
  execute_process(COMMAND "${tmpfiles_program}" --create "${system_conf}" RESULT_VARIABLE made
                  ERROR_VARIABLE why)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "systemd-tmpfiles --create ${system_conf} failed: ${why}")
  endif()
  message(NOTICE "Made the boards' register lock files of root in ${VEXA_ROOT_LOCK_FOLDER}, made "
                 "anew at every boot (${system_conf}).")
endif()
