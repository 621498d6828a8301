# The last step of an installation (`make install`): the lock files of root of the boards'
# register locks (InterProcessLock.h). VEXA_LOCK_FILES_CONF names the installed tmpfiles.d file
# (lib/tmpfiles.d/vexa-locks.conf of the prefix), VEXA_ROOT_LOCK_FOLDER the folder it makes.
#
# As root, installing onto this machine (no DESTDIR): the file is copied to /etc/tmpfiles.d
# (unless the prefix's lib/tmpfiles.d is one that systemd reads, as /usr's and /usr/local's are),
# so that every boot makes the lock files anew, and applied at once with systemd-tmpfiles. A
# package (DESTDIR set) applies it when it is installed, as packages do with their tmpfiles.d
# files. Any other user can make no file of root: the installation says what root does, and ends
# well. Nothing else outside the prefix is touched.
get_filename_component(conf "$ENV{DESTDIR}${VEXA_LOCK_FILES_CONF}" ABSOLUTE)
get_filename_component(conf_folder "${conf}" DIRECTORY)
set(system_conf /etc/tmpfiles.d/vexa-locks.conf)
if(conf_folder STREQUAL "/usr/lib/tmpfiles.d" OR conf_folder STREQUAL "/usr/local/lib/tmpfiles.d")
  set(system_conf "${conf}")
endif()
# The path for a shell command line: in single quotes, a quote inside written '\''.
string(REPLACE "'" "'\\''" quoted_conf "${conf}")
set(root_steps "systemd-tmpfiles --create ${system_conf}")
if(NOT system_conf STREQUAL conf)
  set(root_steps "install -m 0644 '${quoted_conf}' ${system_conf} && ${root_steps}")
endif()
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
                 "them. " ${without_them} " As root:\n  ${root_steps}")
elseif(NOT tmpfiles_program)
  message(NOTICE "The boards' register lock files of root were not made: this system has no "
                 "systemd-tmpfiles, which makes them at every boot. " ${without_them})
else()
  if(NOT system_conf STREQUAL conf)
    file(COPY_FILE "${conf}" "${system_conf}")
    file(CHMOD "${system_conf}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND "${tmpfiles_program}" --create "${system_conf}" RESULT_VARIABLE made
                  ERROR_VARIABLE why)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "systemd-tmpfiles --create ${system_conf} failed: ${why}")
  endif()
  message(NOTICE "Made the boards' register lock files of root in ${VEXA_ROOT_LOCK_FOLDER}, made "
                 "anew at every boot (${system_conf}).")
endif()
