#!/usr/bin/env bash
# The last step of `make install`, the boards' lock files of root (cmake/VexaLockFiles.cmake,
# cmake/VexaInstallLockFiles.cmake, cmake/VexaLockFilesStep.sh.in), each run in a mount namespace
# of its own whose /etc/tmpfiles.d, /run, /var/tmp and /dev/shm are new tmpfs (with a /run/lock of
# mode 1777, as on Debian), installing into a prefix whose path holds a blank and a quote and which another user
# (uid 40001) owns:
# - as root (umask 077), `cmake --install` of the step: /etc/tmpfiles.d holds the build's text
#   alone (the file the build stages, byte for byte, of mode 0644), applied at once: root's lock
#   folder and the files its lines name, of their owner and mode. What that user plants in the
#   prefix's lib/tmpfiles.d before and while it runs (a link at vexa-locks.conf to a file that only
#   root may read, files of lines of its own) is neither copied nor applied, and a link at
#   /etc/tmpfiles.d/vexa-locks.conf is replaced, not written through; where the name cannot be
#   replaced (a folder there), it fails and leaves nothing but root's folder, empty;
# - as root under umask 000, 20 times, while that user tries to open every file of
#   /etc/tmpfiles.d for writing: it never can;
# - as root with that user's CMAKE_PREFIX_PATH and PATH (sudo -E, su), whose folders hold programs
#   of the names the step could run: none of them runs;
# - as root where that user made a folder, or a link, at root's lock folder's name first, holding
#   a hard link to a file of a third user (uid 40002), or made the folder just before the step's
#   mkdir: the step takes it for no folder of root's, changes nothing of it, says it made nothing
#   and what root removes, and leaves no text that makes it root's: a systemd-tmpfiles --create of
#   every file of /etc/tmpfiles.d afterwards leaves the folder and the third user's file as they
#   were (owner, mode). An earlier installation's text there (of a build whose lines any
#   systemd-tmpfiles --create applied) gives way to the build's, which a boot alone applies, and a
#   boot (a new /run) makes root's files by it;
# - root's folder removed under a running program (the staged camera_info) and made anew by that
#   user, holding a hard link to the third user's file: the command that the program's record
#   names, the installation's own step, run as root, adopts nothing, refuses the folder and says
#   what root removes, and a plain systemd-tmpfiles --create of the text the step left before
#   makes nothing root's either;
# - as root where systemd-tmpfiles makes nothing: the step says it made nothing;
# - as another user: nothing is made, the step ends well and prints the command that root runs,
#   which makes the same files when run as root, and runs nothing of the build or source folder
#   (lines that user added there do not run);
# - as root with DESTDIR (a package being built): nothing outside the prefix is made;
# - a whole installation of this build (a build with tests, whose installations are the tests')
#   makes nothing outside the prefix either.
# Root only (it mounts, and runs steps as another user); skipped (status 77) otherwise.
#
# Environment: VEXA_STAGE_DIR, VEXA_BINARY_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND.
set -euo pipefail

[[ $(id -u) -eq 0 ]] || { echo "needs root"; exit 77; }
for program in /usr/bin/unshare /usr/bin/setpriv /usr/bin/systemd-tmpfiles /usr/bin/python3; do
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
folder=/run/lock/vexa-locks

# The build's text has no folder or file line that a systemd-tmpfiles --create without --boot
# applies: each is for the boot alone ("d!", "f!").
if grep -q '^[df] ' "$staged"; then
  echo "the staged tmpfiles.d file has lines that any systemd-tmpfiles --create applies:"
  grep '^[df] ' "$staged"
  exit 1
fi
# What the build's text makes: a line "owner mode path" per folder (d!) and file (f!) it names.
lines=$(sed -n 's/^\([df]\)! \([^ ]*\) 0\([0-7]*\) root root -$/root \3 \2/p' "$staged")
for line in "root 755 $folder" "root 444 $folder/vexa_genicam-board_0-reg_lock" \
            "root 444 $folder/vexa_genicam-board_0-port_0-lock" \
            "root 666 $folder/vexa_genicam-board_0-port_0-lock.value" \
            "root 444 $folder/vexa_genicam-board_0-port_0-lock.users" \
            "root 444 $folder/vexa_genicam-board_0-port_0-lock.resets" \
            "root 444 $folder/vexa_genicam-board_0-port_0-lock.linkwork" \
            "root 444 $folder/vexa_genicam-board_0-port_0-lock.setup" \
            "root 666 $folder/vexa_genicam-board_0-port_0-lock.setup.value"; do
  grep -qx "$line" <<<"$lines" ||
    { echo "the staged tmpfiles.d file has no line of: $line"; exit 1; }
done
expected=$( (echo "root 644 /etc/tmpfiles.d/vexa-locks.conf"; echo "root 1777 /run/lock"
             echo "$lines") | sort)

# Runs the shell commands ($1) as root in a mount namespace of their own with a new
# /etc/tmpfiles.d, /run, /var/tmp and /dev/shm (but the one that holds the test's own folder), with
# $2 as their $0 and the rest as their "$@", and prints what they print, then what they leave in
# /etc/tmpfiles.d and /run: a line "owner mode path" per file (but mount's own notes in
# /run/mount).
in_own_system() {
  local commands=$1
  shift
  WORK=$work unshare --mount --propagation private /bin/bash -c '
    set -euo pipefail
    mount -t tmpfs -o mode=0755 tmpfs /etc/tmpfiles.d
    mount -t tmpfs -o mode=0755 tmpfs /run
    mkdir -m 1777 /run/lock
    for shared in /var/tmp /dev/shm; do
      case $WORK/ in "$shared"/*) ;; *) mount -t tmpfs -o mode=1777 tmpfs "$shared" ;; esac
    done
    '"$commands"'
    find /etc/tmpfiles.d /run -mindepth 1 -not -path "/run/mount*" -printf "%u %m %p\n" | sort' "$@"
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
  trap "kill $planter" EXIT
  ln -s "$2/link-target" /etc/tmpfiles.d/vexa-locks.conf
  shift 2
  sleep 0.2
  umask 077
  "$@" >/dev/null
  cmp "$0" /etc/tmpfiles.d/vexa-locks.conf >&2' "$staged" "$prefix" "$work" "${install_step[@]}")
diff <(echo "$expected") <(echo "$made")
[[ $(cat "$work/link-target") == "link target" ]] || { echo "written through a link"; exit 1; }

# As root where the name in /etc/tmpfiles.d cannot be replaced (a folder stands there): the step
# fails, and leaves no file of its own behind; root's folder, which it made first, stays, empty.
made=$(in_own_system 'mkdir -m 0755 /etc/tmpfiles.d/vexa-locks.conf
  if "$@" >/dev/null 2>&1; then echo "the step replaced a folder" >&2; exit 1; fi' "$work" \
  "${install_step[@]}")
[[ $made == "root 1777 /run/lock
root 755 /etc/tmpfiles.d/vexa-locks.conf
root 755 $folder" ]] || { echo "left: $made"; exit 1; }

# As root under umask 000, 20 times, while the other user opens for writing whatever it finds in
# /etc/tmpfiles.d, as fast as it can, and adds a line of its own to what it opened.
: >"$work/opened"
chmod 0666 "$work/opened"
cat >"$work/racer.py" <<'EOF'
import os, sys
folder, opened = sys.argv[1], sys.argv[2]
while True:
    for name in os.listdir(folder):
        try:
            fd = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_APPEND | os.O_NONBLOCK)
        except OSError:
            continue
        os.write(fd, b"f /run/planted-by-a-race 0666 root root -\n")
        os.close(fd)
        with open(opened, "a") as record:
            record.write(name + "\n")
EOF
made=$(in_own_system '
  '"$as_user"' /usr/bin/python3 "$1/racer.py" /etc/tmpfiles.d "$1/opened" &
  racer=$!
  trap "kill $racer" EXIT
  shift
  sleep 0.2
  umask 000
  for install in $(seq 20); do
    rm -f /etc/tmpfiles.d/vexa-locks.conf
    "$@" >/dev/null
    cmp "$0" /etc/tmpfiles.d/vexa-locks.conf >&2
  done' "$staged" "$work" "${install_step[@]}")
[[ ! -s $work/opened ]] ||
  { echo "the other user opened for writing:"; cat "$work/opened"; exit 1; }
diff <(echo "$expected") <(echo "$made")

# As root with the other user's CMAKE_PREFIX_PATH and PATH in front, whose bin folder holds a
# program of each name the step might look for: none runs.
mkdir -p "$work/own/bin"
for name in systemd-tmpfiles id mktemp cat sed chmod mv mkdir stat sh env; do
  printf '#!/bin/sh\n: >"/run/planted-by-%s"\nexit 0\n' "$name" >"$work/own/bin/$name"
  chmod 0755 "$work/own/bin/$name"
done
chown -R $user:$user "$work/own"
made=$(in_own_system 'export CMAKE_PREFIX_PATH=$0 PATH=$0/bin:$PATH; "$@" >/dev/null' \
  "$work/own" "${install_step[@]}")
diff <(echo "$expected") <(echo "$made")

# As root where the other user made root's folder's name first: a folder of its own with a file
# at a lock's name and, at a state file's name, a hard link to a file that a third user made open
# to every user (as a users' state file is); or a link to a folder of its own that holds the hard
# link; or the folder made just before the step's mkdir (in place of the system's mkdir, a program
# that lets the user make it first). Each with /etc/tmpfiles.d empty, and with an earlier
# installation's text there. The step makes nothing, says so and what root removes, and leaves
# what the users made as it was, also through a systemd-tmpfiles --create of every file of
# /etc/tmpfiles.d after it: none where there was none; an earlier installation's text makes root's
# files at a boot (a new /run) alone. Once root removed what the user made, the step makes the
# files.
third=40002
cat >"$work/plant-folder" <<'EOF'
#!/bin/sh
umask 022
mkdir -m 0755 "$1" && : >"$1/vexa_genicam-board_0-reg_lock" &&
  ln /run/lock/third "$1/vexa_genicam-board_0-port_0-lock.value"
EOF
cat >"$work/plant-link" <<'EOF'
#!/bin/sh
mkdir -m 0755 /run/lock/own &&
  ln /run/lock/third /run/lock/own/vexa_genicam-board_0-port_0-lock.value &&
  ln -s /run/lock/own "$1"
EOF
mkdir "$work/system"
cp /usr/bin/mkdir "$work/system/mkdir"
# The step's mkdir: the user makes its folder first.
printf '#!/bin/sh\nPATH=%q/system:/usr/bin %s %q/plant-folder %q\nexec %q/system/mkdir "$@"\n' \
  "$work" "$as_user" "$work" "$folder" "$work" >"$work/mkdir-after-the-user"
chmod 0755 "$work/plant-folder" "$work/plant-link" "$work/mkdir-after-the-user"
planted_folder="40001 644 $folder/vexa_genicam-board_0-reg_lock
40001 755 $folder
40002 666 $folder/vexa_genicam-board_0-port_0-lock.value
40002 666 /run/lock/third"
planted_link="40001 755 /run/lock/own
40001 777 $folder
40002 666 /run/lock/own/vexa_genicam-board_0-port_0-lock.value
40002 666 /run/lock/third"
booted=$(grep -v "^root 644 /etc/tmpfiles.d/" <<<"$expected")
# Rows: the text in /etc/tmpfiles.d before the step (none, or an earlier installation's), when the
# user makes its folder or link, the plant, what the users then have in /run/lock.
for row in "none|before|plant-folder|$planted_folder" \
           "installation|before|plant-folder|$planted_folder" \
           "none|before|plant-link|$planted_link" \
           "installation|at its mkdir|plant-folder|$planted_folder"; do
  IFS='|' read -r earlier when plant _ <<<"$row"
  made=$(in_own_system '
    work=$1 folder=$2 earlier=$3 when=$4 plant=$5 planted=$(sort <<<"$6") booted=$7
    shift 7
    setpriv --reuid='"$third"' --regid='"$third"' --clear-groups /bin/sh -c \
      "echo third >/run/lock/third && chmod 0666 /run/lock/third"
    # The text of an earlier installation, of a build whose lines any systemd-tmpfiles --create
    # applied.
    [ "$earlier" = none ] || sed "s/^\([df]\)! /\1 /" "$0" >/etc/tmpfiles.d/vexa-locks.conf
    if [ "$when" = before ]; then
      '"$as_user"' "$work/$plant" "$folder"
    else
      mount --bind "$work/mkdir-after-the-user" /usr/bin/mkdir
    fi
    if "$@" >/dev/null 2>"/run/told"; then echo "the step took a folder of a user" >&2; exit 1; fi
    [ "$when" = before ] || umount /usr/bin/mkdir
    not_roots="(.* (uid 40001), mode [0-7]*) is not a folder of root that only root may change"
    remove="Remove it while no program uses a board (rm -rf $folder), then run this again"
    grep -q "^The boards'\'' lock files of root were not made: $folder $not_roots.*$remove" \
      /run/told || { cat /run/told >&2; exit 1; }
    ! grep -q "^Made" /run/told || { echo "it said made" >&2; exit 1; }
    rm /run/told
    users() { find /run/lock -mindepth 1 -printf "%u %m %p\n" | sort; }
    [ "$(users)" = "$planted" ] || { echo "changed by the step: $(users)" >&2; exit 1; }
    texts=$(find /etc/tmpfiles.d -mindepth 1)
    if [ "$earlier" = none ] && [ -n "$texts" ]; then echo "written: $texts" >&2; exit 1; fi
    if [ -n "$texts" ]; then systemd-tmpfiles --create $texts; fi
    [ "$(users)" = "$planted" ] || { echo "changed by systemd-tmpfiles: $(users)" >&2; exit 1; }
    rm -rf /run/lock/*
    if [ "$earlier" != none ]; then
      systemd-tmpfiles --create --boot $texts
      now=$(find /run -mindepth 1 -not -path "/run/mount*" -printf "%u %m %p\n" | sort)
      [ "$now" = "$booted" ] || { echo "the boot made: $now" >&2; exit 1; }
    fi
    "$@" >/dev/null' "$staged" "$work" "$folder" "$earlier" "$when" "$plant" "${row#*|*|*|}" \
    "$booted" "${install_step[@]}") ||
    { echo "with $earlier text before, a user's $plant made $when the step"; exit 1; }
  diff <(echo "$expected") <(echo "$made")
done

# Root's folder removed under a running program, and made anew by the other user, holding a hard
# link to a file of the third user: the program's record tells root what to run, the
# installation's own step, which, run as root, adopts nothing (owners and modes stay), refuses the
# folder and says what root removes; no plain systemd-tmpfiles --create of the text that the
# successful step before left (the command an earlier record named), before it or after, makes the
# folder or the third user's file root's. The program is the staged camera_info, from a copy of the
# staged tree in a folder that only root may change (the records name the step only there: from a
# copy in a folder that the other user owns, the record names none of its files).
cp -a "$VEXA_STAGE_DIR" "$work/stage"
mkdir "$work/users"
cp -a "$VEXA_STAGE_DIR" "$work/users/stage"
chown $user "$work/users"
told=$(in_own_system '
  work=$1 folder=$2
  shift 2
  "$@" >/dev/null
  setpriv --reuid='"$third"' --regid='"$third"' --clear-groups /bin/sh -c \
    "echo third >/run/lock/third && chmod 0666 /run/lock/third"
  rm -rf "$folder"
  '"$as_user"' "$work/plant-folder" "$folder"
  unset VEXA_TEST_LOCK_PREFIX
  # A tree run from where it lies (the staged programs name the tree of the build otherwise).
  run_tree() {
    LD_LIBRARY_PATH="$1/lib:$1/bin" LOGRELAY_LEVELS="vexa.genicam.*=4" LOGRELAY_OUTPUT=/run/log \
      "$1/examples/camera_info" 0 >/dev/null 2>&1
  }
  run_tree "$work/stage" || { echo "camera_info failed" >&2; exit 1; }
  users() { find /run/lock -mindepth 1 -printf "%u %m %p\n" | sort; }
  planted=$(users)
  systemd-tmpfiles --create /etc/tmpfiles.d/vexa-locks.conf
  [ "$(users)" = "$planted" ] ||
    { echo "changed by systemd-tmpfiles --create of the text the step left: $(users)" >&2; exit 1; }
  record=$(grep -m1 "At the name of root.s folder $folder is a folder of uid 40001" /run/log) ||
    { echo "no record of the folder:" >&2; cat /run/log >&2; exit 1; }
  command=$(sed -n "s/.* the installation.s own step, which makes root.s lock folder first and makes nothing where another user made a folder or a link at its name: run as root \(.*\)\$/\1/p" <<<"$record")
  [ -n "$command" ] || { echo "the record names no command: $record" >&2; exit 1; }
  echo "command: $command"
  if /bin/sh -c "$command" >/dev/null 2>/run/refused; then echo "the command ran through" >&2; exit 1; fi
  cat /run/refused
  [ "$(users)" = "$planted" ] || { echo "changed by the command: $(users)" >&2; exit 1; }
  systemd-tmpfiles --create /etc/tmpfiles.d/vexa-locks.conf
  [ "$(users)" = "$planted" ] || { echo "changed by systemd-tmpfiles --create: $(users)" >&2; exit 1; }
  # From an installation in a folder that the other user owns, the record names no step of it.
  rm /run/log
  run_tree "$work/users/stage" || { echo "camera_info of the other tree failed" >&2; exit 1; }
  grep -q "At the name of root.s folder $folder .*: install as root, or run as root the command that the installation printed" /run/log ||
    { echo "the record of a tree that another user can change:" >&2; cat /run/log >&2; exit 1; }
  rm -rf /run/log /run/refused' "$staged" "$work" "$folder" "${install_step[@]}") ||
  { echo "the command a record names, after another user made root's folder anew: $told"; exit 1; }
grep -q "^command: /usr/bin/env -i /bin/sh '$work/stage/lib/vexa-lock-files.sh'\$" <<<"$told" ||
  { echo "the record names another command: $told"; exit 1; }
grep -q "^The boards' lock files of root were not made: $folder (.* (uid 40001), mode 755) is not a \
folder of root that only root may change: another user may have made it, and its files could be \
theirs. Remove it while no program uses a board (rm -rf $folder), then run this again." <<<"$told" ||
  { echo "the command did not say what root removes: $told"; exit 1; }

# As root where systemd-tmpfiles makes nothing (the system's own, which ends well all the same):
# the step says it made nothing.
told=$(in_own_system 'mount --bind /bin/true /usr/bin/systemd-tmpfiles
  if "$@" 2>&1; then echo "the step ended well" >&2; exit 1; fi' "$work" "${install_step[@]}")
grep -q "^The boards' lock files of root were not made: systemd-tmpfiles did not make them as " \
  <<<"$told" || { echo "not told: $told"; exit 1; }
if grep -q '^Made' <<<"$told"; then echo "it said made: $told"; exit 1; fi

# As another user: nothing made, and the command for root, which makes the same files as root,
# where lines that user added to the build's step and to the source's files would make files of
# their own.
told=$(in_own_system "$as_user"' "$CMAKE_COMMAND" -P "$0" 2>&1 >/dev/null' "$step")
grep -q "^The boards' register lock files of root were not made: only root can make them." \
  <<<"$told" || { echo "not told: $told"; exit 1; }
if grep -q '^[a-z0-9]* [0-7]* \(/etc/tmpfiles.d/\|/run/lock/\)' <<<"$told"; then
  echo "made as a user: $told"
  exit 1
fi
first="^\/usr\/bin\/env -i \/bin\/sh <<'VEXA_LOCK_FILES_STEP'\$"
command=$(sed -n "/$first/,/^VEXA_LOCK_FILES_STEP\$/p" <<<"$told")
[[ $(wc -l <<<"$command") -gt 20 ]] || { echo "no command for root in: $told"; exit 1; }
added=()
for file in "$step" "$VEXA_BINARY_DIR/cmake_install.cmake" \
            "$VEXA_SOURCE_DIR/cmake/VexaInstallLockFiles.cmake" \
            "$VEXA_SOURCE_DIR/cmake/VexaLockFiles.cmake"; do
  added+=("$file")
  cp "$file" "$work/added-$(basename "$file")"
  echo 'file(WRITE /run/planted-by-an-added-line "")' >>"$work/added-$(basename "$file")"
done
added+=("$VEXA_SOURCE_DIR/cmake/VexaLockFilesStep.sh.in")
{ cat "$VEXA_SOURCE_DIR/cmake/VexaLockFilesStep.sh.in"; echo ': >/run/planted-by-an-added-line'; } \
  >"$work/added-VexaLockFilesStep.sh.in"
export ROOTS_COMMAND=$command STAGED=$staged
made=$(in_own_system 'for file in "$@"; do
    mount --bind "$0/added-$(basename "$file")" "$file"
  done
  /bin/bash -c "$ROOTS_COMMAND" >/dev/null
  cmp "$STAGED" /etc/tmpfiles.d/vexa-locks.conf >&2' "$work" "${added[@]}")
diff <(echo "$expected") <(echo "$made")

# With DESTDIR: a package applies its file when it is installed; nothing made here.
made=$(in_own_system 'DESTDIR=/ "$CMAKE_COMMAND" -P "$0" 2>/dev/null' "$step")
[[ $made == "root 1777 /run/lock" ]] || { echo "made for a package: $made"; exit 1; }
# A whole installation of this build: where the build is whole (as `make test` builds it), every
# rule but the lock files' runs; otherwise the installation stops before it copies anything.
made=$(in_own_system '"$CMAKE_COMMAND" --install "$0" --prefix "$1" >/dev/null 2>&1 ||
  echo "the build is not whole: its whole installation stopped before it began" >&2' \
  "$VEXA_BINARY_DIR" "$work/whole")
[[ $made == "root 1777 /run/lock" ]] ||
  { echo "made by a whole installation of a build with tests: $made"; exit 1; }
echo "the install step made root's lock files from the build's text as root, under any umask" \
  "and environment, with a prefix whose owner planted links and lines, took no folder another" \
  "user made, told a user and a package build what root does, and printed a command for root" \
  "that holds all it runs"
