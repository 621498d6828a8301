#!/usr/bin/env bash
# The last step of `make install`, the boards' lock files of root (cmake/VexaLockFiles.cmake,
# cmake/VexaInstallLockFiles.cmake), each run in a mount namespace of its own whose /etc/tmpfiles.d
# and /run are new tmpfs, installing into a prefix whose path holds a blank and a quote and which
# another user (uid 40001) owns:
# - as root (umask 077), `cmake --install` of the step: /etc/tmpfiles.d holds the build's text
#   alone (the file the build stages, byte for byte, of mode 0644), applied at once: root's lock
#   folder and the files its lines name. What that user plants in the prefix's lib/tmpfiles.d before and while it runs (a link
#   at vexa-locks.conf to a file that only root may read, files of lines of its own) is neither
#   copied nor applied, and a link at /etc/tmpfiles.d/vexa-locks.conf is replaced, not written
#   through; where the name cannot be replaced (a folder there), it fails and leaves nothing;
# - as another user: nothing is made, the step ends well and tells the command that root runs,
#   which makes the same files when run as root;
# - as root with DESTDIR (a package being built): nothing outside the prefix is made;
# - a whole installation of this build (a build with tests, whose installations are the tests')
#   makes nothing outside the prefix either.
# Root only (it mounts, and runs steps as another user); skipped (status 77) otherwise.
#
# Environment: VEXA_STAGE_DIR, VEXA_BINARY_DIR, CMAKE_COMMAND.
set -euo pipefail

[[ $(id -u) -eq 0 ]] || { echo "needs root"; exit 77; }
for program in /usr/bin/unshare /usr/bin/setpriv /usr/bin/systemd-tmpfiles; do
  [[ -x $program ]] || { echo "needs $program"; exit 77; }
done
[[ -d /etc/tmpfiles.d ]] || { echo "needs /etc/tmpfiles.d"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa lock files-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
user=40001
as_user="setpriv --reuid=$user --regid=$user --clear-groups"
prefix="$work/tb 1200's"
mkdir -p "$prefix/lib/tmpfiles.d"
chown -R $user:$user "$prefix"
echo "f /run/planted-by-a-link 0666 root root -" >"$work/root-only"
chmod 0600 "$work/root-only"
staged="$VEXA_STAGE_DIR/lib/tmpfiles.d/vexa-locks.conf"
step="$VEXA_BINARY_DIR/vexa-lock-files.cmake"
install_step=("$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix"
              --component vexa-lock-files)

# What the build's text makes: a line "owner mode path" per folder (d) and file (f) it names.
lines=$(sed -n 's/^\([df]\) \([^ ]*\) 0\([0-7]*\) root root -$/root \3 \2/p' "$staged")
grep -q '^root 444 /run/vexa-locks/vexa_genicam-board_0-reg_lock$' <<<"$lines" ||
  { echo "the staged tmpfiles.d file names no board's lock file"; exit 1; }
grep -q '^root 444 /run/vexa-locks/vexa_genicam-board_0-port_0-lock$' <<<"$lines" ||
  { echo "the staged tmpfiles.d file names no camera port's lock file"; exit 1; }
expected=$( (echo "root 644 /etc/tmpfiles.d/vexa-locks.conf"; echo "$lines") | sort)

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

# As root, while the prefix's owner plants links and files of lines in its lib/tmpfiles.d, before
# and all through the installation; an earlier link of root's at the name in /etc/tmpfiles.d.
echo "link target" >"$work/link-target"
made=$(in_own_system '
  conf_folder=$1/lib/tmpfiles.d
  '"$as_user"' /bin/sh -c '\''
    cd "$0"
    echo "f /run/planted 0666 root root -" >planted.conf
    ln -s "$1/root-only" vexa-locks.conf
    while :; do
      echo "f /run/planted-in-place 0666 root root -" >lines && mv -f lines vexa-locks.conf
      ln -sfn "$1/root-only" link && mv -fT link vexa-locks.conf
    done'\'' "$conf_folder" "$2" &
  planter=$!
  ln -s "$2/link-target" /etc/tmpfiles.d/vexa-locks.conf
  shift 2
  sleep 0.2
  umask 077
  "$@" >/dev/null
  kill $planter
  cmp "$0" /etc/tmpfiles.d/vexa-locks.conf >&2' "$staged" "$prefix" "$work" "${install_step[@]}")
diff <(echo "$expected") <(echo "$made")
[[ $(cat "$work/link-target") == "link target" ]] || { echo "written through a link"; exit 1; }

# As root, where the name in /etc/tmpfiles.d cannot be replaced (a folder stands there): the step
# fails, and leaves no file of its own behind.
made=$(in_own_system 'mkdir -m 0755 /etc/tmpfiles.d/vexa-locks.conf
  if "$@" >/dev/null 2>&1; then echo "the step replaced a folder" >&2; exit 1; fi' "$work" \
  "${install_step[@]}")
[[ $made == "root 755 /etc/tmpfiles.d/vexa-locks.conf" ]] || { echo "left: $made"; exit 1; }

# As another user: nothing made, and the command for root, which makes the same files as root.
told=$(in_own_system "$as_user"' "$CMAKE_COMMAND" -P "$0" 2>&1 >/dev/null' "$step")
grep -q "^The boards' register lock files of root were not made: only root can make them." \
  <<<"$told" || { echo "not told: $told"; exit 1; }
if grep -q '^[a-z0-9]* [0-7]* /' <<<"$told"; then echo "made as a user: $told"; exit 1; fi
command=$(sed -n 's/^  //p' <<<"$told")
[[ -n "$command" ]] || { echo "no command for root in: $told"; exit 1; }
made=$(in_own_system "$command"' >/dev/null; cmp "$0" /etc/tmpfiles.d/vexa-locks.conf >&2' \
  "$staged")
diff <(echo "$expected") <(echo "$made")

# With DESTDIR: a package applies its file when it is installed; nothing made here.
made=$(in_own_system 'DESTDIR=/ "$CMAKE_COMMAND" -P "$0" 2>/dev/null' "$step")
[[ -z "$made" ]] || { echo "made for a package: $made"; exit 1; }
# A whole installation of this build: where the build is whole (as `make test` builds it), every
# rule but the lock files' runs; otherwise the installation stops before it copies anything.
made=$(in_own_system '"$CMAKE_COMMAND" --install "$0" --prefix "$1" >/dev/null 2>&1 ||
  echo "the build is not whole: its whole installation stopped before it began" >&2' \
  "$VEXA_BINARY_DIR" "$work/whole")
[[ -z "$made" ]] || { echo "made by a whole installation of a build with tests: $made"; exit 1; }
echo "the install step made root's lock files from the build's text as root, with a prefix" \
  "whose owner planted links and lines, and told a user and a package build what root does"
