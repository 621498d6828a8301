#!/usr/bin/env bash
# The last step of `make install` (cmake/VexaInstallLockFiles.cmake), as it runs for a prefix whose
# path holds a blank and a quote, with the tmpfiles.d file that the build stages:
# - as root, in a mount namespace of its own whose /etc/tmpfiles.d and /run are new tmpfs: the
#   file is copied to /etc/tmpfiles.d and applied at once: root's lock folder, and a file of root
#   of mode 0444 per board and one of mode 0666 per camera port of each, every one that the staged
#   file names;
# - as another user: nothing is made, the step ends well and tells the commands that root runs,
#   which make the same files when run as root;
# - as root with DESTDIR (a package being built): nothing outside the prefix is made.
# Root only (it mounts, and runs a step as another user); skipped (status 77) otherwise.
#
# Environment: VEXA_STAGE_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND.
set -euo pipefail

[[ $(id -u) -eq 0 ]] || { echo "needs root"; exit 77; }
for program in /usr/bin/unshare /usr/bin/setpriv /usr/bin/systemd-tmpfiles; do
  [[ -x $program ]] || { echo "needs $program"; exit 77; }
done
[[ -d /etc/tmpfiles.d ]] || { echo "needs /etc/tmpfiles.d"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa lock files-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
prefix="$work/tb 1200's"
mkdir -p "$prefix/lib/tmpfiles.d"
cp "$VEXA_STAGE_DIR/lib/tmpfiles.d/vexa-locks.conf" "$prefix/lib/tmpfiles.d/"
step=(-DVEXA_LOCK_FILES_CONF="$prefix/lib/tmpfiles.d/vexa-locks.conf"
      -DVEXA_ROOT_LOCK_FOLDER=/run/vexa-locks -P "$VEXA_SOURCE_DIR/cmake/VexaInstallLockFiles.cmake")
boards=$(grep -c '^f /run/vexa-locks/vexa_genicam-board_[0-9]*-reg_lock 0444 root root -$' \
  "$prefix/lib/tmpfiles.d/vexa-locks.conf")
[[ $boards -ge 1 ]] || { echo "the staged tmpfiles.d file names no board's lock file"; exit 1; }
ports=$(grep -c '^f /run/vexa-locks/vexa_genicam-board_0-port_[0-9]*-lock 0666 root root -$' \
  "$prefix/lib/tmpfiles.d/vexa-locks.conf")
[[ $ports -ge 1 ]] || { echo "the staged tmpfiles.d file names no camera port's lock file"; exit 1; }

# Runs the shell commands ($1) as root in a mount namespace of their own with a new
# /etc/tmpfiles.d and /run, with $2 as their $0 and the rest as their "$@", and prints what they
# print, then what they leave there: a line "owner mode path" per file.
in_own_system() {
  local commands=$1
  shift
  unshare --mount --propagation private /bin/bash -c '
    set -euo pipefail
    mount -t tmpfs -o mode=0755 tmpfs /etc/tmpfiles.d
    mount -t tmpfs -o mode=0755 tmpfs /run
    '"$commands"'
    find /etc/tmpfiles.d /run -mindepth 1 -printf "%u %m %p\n" | sort' "$@"
}
conf="$prefix/lib/tmpfiles.d/vexa-locks.conf"
expected=$( (echo "root 644 /etc/tmpfiles.d/vexa-locks.conf"; echo "root 755 /run/vexa-locks"
  for ((board = 0; board < boards; board++)); do
    echo "root 444 /run/vexa-locks/vexa_genicam-board_$board-reg_lock"
    for ((port = 0; port < ports; port++)); do
      echo "root 666 /run/vexa-locks/vexa_genicam-board_$board-port_$port-lock"
    done
  done) | sort)
as_user='setpriv --reuid=40001 --regid=40001 --clear-groups'

# As root: the file in /etc/tmpfiles.d, the same as the prefix's, and applied.
made=$(in_own_system '"$CMAKE_COMMAND" "$@" 2>/dev/null; cmp "$0" /etc/tmpfiles.d/vexa-locks.conf' \
  "$conf" "${step[@]}")
diff <(echo "$expected") <(echo "$made")

# As another user: nothing made, and the commands for root, which make the same files as root.
told=$(in_own_system "$as_user"' "$CMAKE_COMMAND" "$@" 2>&1 >/dev/null' step "${step[@]}")
grep -q "^The boards' register lock files of root were not made: only root can make them." \
  <<<"$told" || { echo "not told: $told"; exit 1; }
if grep -q '^[a-z0-9]* [0-7]* /' <<<"$told"; then echo "made as a user: $told"; exit 1; fi
commands=$(sed -n 's/^  //p' <<<"$told")
[[ -n "$commands" ]] || { echo "no commands for root in: $told"; exit 1; }
made=$(in_own_system "$commands >/dev/null" commands)
diff <(echo "$expected") <(echo "$made")

# With DESTDIR: a package applies its file when it is installed; nothing made here.
made=$(in_own_system 'DESTDIR=/ "$CMAKE_COMMAND" "$@" 2>/dev/null' step "${step[@]}")
[[ -z "$made" ]] || { echo "made for a package: $made"; exit 1; }
echo "the install step made root's lock files of $boards boards as root, and told a user and a" \
  "package build what root does"
