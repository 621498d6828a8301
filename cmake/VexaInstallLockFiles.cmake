# The last step of an installation (`make install`): the lock files of root of the boards' locks
# (InterProcessLock.h), made from the build's own tmpfiles.d text. Part of the build's step file
# (cmake/VexaLockFiles.cmake), after VEXA_LOCK_FILES_SCRIPT (the script that root runs, which
# holds the text: cmake/VexaLockFilesStep.sh.in) and VEXA_LOCK_FILES_SCRIPT_END (the end of the
# here-document in which the command for root gives it).
#
# As root, installing onto this machine (no DESTDIR): the script runs, by /bin/sh with an empty
# environment, so that nothing of the installing user's environment (a PATH or CMAKE_PREFIX_PATH
# of its own) chooses what runs as root. A package (DESTDIR set) makes them at each boot by the
# lib/tmpfiles.d/vexa-locks.conf it installs, and at once where its installation runs the step it
# installs (lib/vexa-lock-files.sh) as root. Any other user can make no file of root: the
# installation prints the command that root runs, which holds the script whole (the prefix's copy
# is that user's to change), and ends well. Nothing else outside the prefix is touched.
set(without_them
    "Until root makes them, each board's lock is a file that the first program to use the board "
    "makes in /run/lock (or /var/tmp), which its owner can remove while another program holds "
    "the lock (docs/simulated-boards.md, \"The board's register lock\").")
execute_process(COMMAND /usr/bin/id -u OUTPUT_VARIABLE installer OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(NOTICE "The boards' register lock files of root are made at each boot by the "
                 "package's lib/tmpfiles.d/vexa-locks.conf (lines for the boot alone), and at once "
                 "where the package's installation runs as root the step it installs: "
                 "/usr/bin/env -i /bin/sh <prefix>/lib/vexa-lock-files.sh (it makes root's folder "
                 "first, and makes nothing where another user made a folder at its name).")
elseif(NOT installer STREQUAL "0")
  message(NOTICE "The boards' register lock files of root were not made: only root can make "
                 "them. " ${without_them} " Root makes them with the command below (paste it "
                 "whole into a shell of root), which holds all it runs: it makes root's folder, "
                 "writes this build's own text to /etc/tmpfiles.d/vexa-locks.conf and applies it "
                 "once the folder is root's, with the system's own programs only. (The prefix's "
                 "lib/vexa-lock-files.sh is the same step, but lies where this user may change "
                 "it: root does not run that one.)\n"
                 "/usr/bin/env -i /bin/sh <<'${VEXA_LOCK_FILES_SCRIPT_END}'\n"
                 "${VEXA_LOCK_FILES_SCRIPT}"
                 "${VEXA_LOCK_FILES_SCRIPT_END}")
else()
  execute_process(COMMAND /usr/bin/env -i /bin/sh -c "${VEXA_LOCK_FILES_SCRIPT}"
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "The boards' lock files of root were not made (above).")
  endif()
endif()
