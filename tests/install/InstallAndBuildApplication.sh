#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that the installed tree is the staged one,
# builds the example applications against it with pkg-config alone and runs them on the
# simulated board.
#
# Environment: VEXA_BINARY_DIR, VEXA_STAGE_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND, CC, CXX and
# APP_FLAGS (the flags the build's own programs carry, e.g. its sanitizers).
set -euo pipefail

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vexa-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT

"$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix" >/dev/null

# The same tree as the staged one, examples apart (they stay in the build).
diff <(cd "$VEXA_STAGE_DIR" && find . -path ./examples -prune -o -print | sort) \
     <(cd "$prefix" && find . -print | sort)

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$CC" $APP_FLAGS -o "$prefix/camera_info" "$VEXA_SOURCE_DIR/examples/camera_info/camera_info.c" \
    $(pkg-config --cflags --libs vexa-genicam)
# shellcheck disable=SC2046,SC2086
"$CXX" $APP_FLAGS -o "$prefix/pixfile_formats" \
    "$VEXA_SOURCE_DIR/examples/pixfile/PixfileFormats.cpp" $(pkg-config --cflags --libs vexa-pixfile)

# Nothing of the build may be needed any more: the programs find everything in the prefix.
env -u VEXA_STAGE_DIR -u VEXADIR5_64 -u VEXADIR5 LOGRELAY_OUTPUT=/dev/null \
    "$prefix/camera_info" | grep -q "^Camera 0"
(cd "$prefix" && env -u VEXA_STAGE_DIR LOGRELAY_OUTPUT=/dev/null "$prefix/pixfile_formats" >/dev/null)
echo "installed, built and ran against $prefix"
