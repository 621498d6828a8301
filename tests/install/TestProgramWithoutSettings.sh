#!/usr/bin/env bash
# A test program started without the settings ctest gives it names every one it lacks, whether
# it has none of them or only VEXA_STAGE_DIR, VEXA_TEST_LIBRARY_DIR, VEXA_SOURCE_DIR and
# VEXA_BINARY_DIR, and with every one of them it runs. What ctest gives the program is what
# tools/test-env prints, which reads it from ctest itself.
#
#   TestProgramWithoutSettings.sh <test program> [<case>]
#
# <case> names the one case a GoogleTest program runs with every setting; a program with a main
# of its own runs whole.
#
# Environment: VEXA_BINARY_DIR, VEXA_SOURCE_DIR.
set -euo pipefail

program="$1"
case="${2:-}"
name=$(basename "$program")
build="$VEXA_BINARY_DIR"
source="$VEXA_SOURCE_DIR"
settings=$("$source/tools/test-env" "$build" "$name")
mapfile -t given < <(sed -n 's/^export \([A-Za-z_][A-Za-z0-9_]*\)=.*/\1/p' <<<"$settings")
[[ ${#given[@]} -gt 0 ]] || { echo "tools/test-env printed no settings for $name"; exit 1; }
four=(VEXA_STAGE_DIR VEXA_TEST_LIBRARY_DIR VEXA_SOURCE_DIR VEXA_BINARY_DIR)
work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa-settings-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs the program with test-env's settings, then without each variable not listed after
# "keeping" and with the assignments after "then"; its standard error goes to $work/stderr.
run_with() {
  local keep=() assignments=() status=0
  while [[ $# -gt 0 && "$1" != then ]]; do keep+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  assignments=("$@")
  (
    eval "$settings"
    for variable in "${given[@]}"; do
      [[ " ${keep[*]} " == *" $variable "* ]] || unset "$variable"
    done
    for assignment in "${assignments[@]}"; do export "${assignment?}"; done
    cd "$source"
    if [[ -n "$case" ]]; then exec "$program" --gtest_filter="$case"; else exec "$program"; fi
  ) >"$work/stdout" 2>"$work/stderr" || status=$?
  return $status
}

# The variables the program's message names, one a line, sorted ("A, B (items), C").
named() {
  sed -n "s/^$name: not set: \(.*\)\. A test program runs with .*/\1/p" "$work/stderr" |
    sed 's/, /\n/g' | sed 's/ (.*//' | sort
}

# Started with only `keep`, the program stops with status 2, naming exactly the others.
expect_named_all_but() {
  local status=0
  run_with "$@" || status=$?
  local expected
  expected=$(for variable in "${given[@]}"; do
    [[ " $* " == *" $variable "* ]] || echo "$variable"
  done | sort)
  if [[ $status -ne 2 || "$(named)" != "$expected" ]]; then
    echo "with only '$*' set, $name exited $status and named:"
    named
    echo "instead of:"
    echo "$expected"
    cat "$work/stderr"
    exit 1
  fi
}
expect_named_all_but
expect_named_all_but "${four[@]}"

# Every setting, but ASAN_OPTIONS with an option of the shell's own in place of those ctest puts
# in front of it: named with exactly the options it lacks.
everything_but_asan=()
for variable in "${given[@]}"; do [[ $variable == ASAN_OPTIONS ]] || everything_but_asan+=("$variable"); done
status=0
run_with "${everything_but_asan[@]}" then ASAN_OPTIONS=detect_leaks=0 || status=$?
lacking=$(sed -n "s/^$name: not set: ASAN_OPTIONS (\([^)]*\))\. A test program runs with .*/\1/p" \
  "$work/stderr" | tr ':' '\n' | sort -u)
ctest_options=$(eval "$settings"; tr ':' '\n' <<<"$ASAN_OPTIONS" | sed '/^$/d' | sort -u)
if [[ $status -ne 2 || -z "$lacking" || "$lacking" != "$ctest_options" ]]; then
  echo "with ASAN_OPTIONS=detect_leaks=0, $name exited $status, lacking '$lacking' of '$ctest_options':"
  cat "$work/stderr"
  exit 1
fi

# With everything test-env prints, as the README says, the program runs its case.
run_with "${given[@]}" ||
  { echo "with every setting, $name failed:"; cat "$work/stdout" "$work/stderr"; exit 1; }
if [[ -n "$case" ]]; then
  grep -q -F "[  PASSED  ] 1 test." "$work/stdout" || { cat "$work/stdout"; exit 1; }
fi

echo "$name named every setting it lacked, with none, with four and without a sanitizer option, and ran with all"
