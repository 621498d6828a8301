#!/bin/sh
# The check that a test run leaves nothing in the places the machine shares: the system's
# temporary folder, /dev/shm and the folders of lock files (/run/lock, /var/tmp), where every
# scratch folder, scratch file and cross-process lock file of a test has a name that starts with
# the build's name prefix (vexa-test-<user>-<build>-, cmake/VexaOptions.cmake).
#
#   TestPlaces.sh record <file> <prefix>  lists what the places hold under the prefix into <file>
#   TestPlaces.sh check <file> <prefix>   names what they hold now and did not hold then,
#                                         removes it and fails; succeeds when there is none
set -eu
mode=$1
record=$2
prefix=$3
case "$prefix" in
  vexa-test-*-*-) ;;
  *)
    echo "TestPlaces.sh: '$prefix' is not a build's name prefix" >&2
    exit 2
    ;;
esac

held() {
  for folder in "${TMPDIR:-/tmp}" /dev/shm /run/lock /var/tmp; do
    find "$folder" -mindepth 1 -maxdepth 1 -name "$prefix*" 2>/dev/null || true
  done | LC_ALL=C sort
}

case "$mode" in
  record)
    held >"$record"
    ;;
  check)
    [ -f "$record" ] || : >"$record"
    left=$(held | LC_ALL=C comm -13 "$record" -)
    if [ -n "$left" ]; then
      echo "The tests left behind (now removed):"
      printf '%s\n' "$left"
      printf '%s\n' "$left" | while IFS= read -r path; do rm -rf -- "$path"; done
      exit 1
    fi
    echo "The tests left nothing in ${TMPDIR:-/tmp}, /dev/shm, /run/lock or /var/tmp."
    ;;
  *)
    echo "usage: TestPlaces.sh record|check <file> <prefix>" >&2
    exit 2
    ;;
esac
