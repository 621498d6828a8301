#!/bin/sh
# Runs a test's command (an example, a script), then removes the cross-process lock files its
# processes made: the files of the lock folders (/run/lock, /var/tmp) whose names start with the
# test's name prefix (VEXA_TEST_LOCK_PREFIX; the libraries of a build with tests name every lock
# so). Answers the command's exit status. A test program of the project removes its own lock
# files.
#
#   RunAndRemoveTestLocks.sh <program> [<argument>...]
"$@"
status=$?
# Only a prefix that ctest gives (vexa-test-<user>-<build>-<test>-) ever names what is removed.
case "${VEXA_TEST_LOCK_PREFIX-}" in
  vexa-test-*-*-?*-)
    for folder in /run/lock /var/tmp; do
      [ -d "$folder" ] &&
        find "$folder" -mindepth 1 -maxdepth 1 -type f -name "${VEXA_TEST_LOCK_PREFIX}*" -delete
    done
    ;;
esac
exit "$status"
