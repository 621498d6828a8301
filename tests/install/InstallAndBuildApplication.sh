#!/usr/bin/env bash
# Installs the build into a temporary prefix whose path holds a blank, checks that the installed
# tree is the staged one, builds applications against it with the README's pkg-config lines and
# runs every installed example from the prefix, as the README says to run them.
#
# Environment: VEXA_BINARY_DIR, VEXA_STAGE_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND, CC, CXX and
# APP_FLAGS (the flags the build's own programs carry, e.g. its sanitizers).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/tb 1200"

"$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix" >/dev/null

# The same tree as the staged one, examples included.
diff <(cd "$VEXA_STAGE_DIR" && find . -print | sort) <(cd "$prefix" && find . -print | sort)

# The README's lines, with the compiler of the build and its flags.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
eval "$CC" $APP_FLAGS -o '"$work/camera_info"' '"$VEXA_SOURCE_DIR/examples/camera_info/camera_info.c"' \
    $(pkg-config --cflags --libs vexa-genicam)
# shellcheck disable=SC2046,SC2086
eval "$CXX" $APP_FLAGS -std=c++17 -o '"$work/pixfile_formats"' \
    '"$VEXA_SOURCE_DIR/examples/pixfile/PixfileFormats.cpp"' $(pkg-config --cflags --libs vexa-pixfile)

# Nothing of the build may be needed any more: the programs find everything in the prefix.
unset VEXA_STAGE_DIR VEXADIR5_64 VEXADIR5 VEXA_SIM_BOARDS
export LOGRELAY_OUTPUT=/dev/null
# The whole output is read first: a grep that stops at its first match would end the pipe while
# the program, which prints line by line, still writes.
info=$("$work/camera_info")
grep -q "^Camera 0" <<<"$info"
(cd "$work" && "$work/pixfile_formats" >/dev/null)

# Every installed example, from the prefix, in a working folder of its own.
examples="$prefix/examples"
mkdir "$work/run"
cd "$work/run"
for example in "$examples"/*; do
  name=$(basename "$example")
  case "$name" in
    camera_info | pixfile_formats | pixfile_recording) "$example" >/dev/null ;;
    applet_tour) VEXA_SIM_BOARDS="$prefix/bin/boards/grabmono.boards" "$example" >/dev/null ;;
    camera_tour) "$example" "$prefix/bin/boards/all_kinds.boards" >/dev/null ;;
    foundation_demo) VEXADIR5_64="$prefix" "$example" >/dev/null ;;
    *)
      echo "the installed example $name is not run here: add it (and to the README)" >&2
      exit 1
      ;;
  esac
done
echo "installed, built and ran against $prefix"
