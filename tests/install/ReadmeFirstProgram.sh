#!/usr/bin/env bash
# The README's first program, built from an installed prefix whose path holds a blank with the
# README's own commands, run on the installed board file of the applet's board; then the same
# program on a missing and on a malformed board file, where the simulated HAL says once, with
# the file and line, why there is no board (on standard error and on the log).
#
# Environment: VEXA_BINARY_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND and APP_FLAGS (the flags the
# build's own programs carry: the installed libraries carry the build's sanitizers).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/vexa readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/tb 1200"
readme="$VEXA_SOURCE_DIR/README.md"

"$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix" >/dev/null

# The fenced block of a language in the README's section "Your first program".
readme_block() {
  awk -v language="$1" '
    /^## / { inside = ($0 == "## Your first program") }
    inside && $0 == "```" language { taking = 1; next }
    taking && $0 == "```" { exit }
    taking { print }' "$readme"
}
readme_block c >"$work/first.c"
readme_block sh >"$work/commands.sh"
[[ -s "$work/first.c" && -s "$work/commands.sh" ]] || { echo "README: no first program" >&2; exit 1; }

# The README's commands with the test's prefix for /opt/tb1200, and the build's flags for cc.
sed -i -e "s|/opt/tb1200|$prefix|g" -e 's|^eval cc |eval cc $APP_FLAGS |' "$work/commands.sh"
unset VEXA_STAGE_DIR VEXADIR5_64 VEXADIR5 VEXA_SIM_BOARDS
cd "$work"
output=$(bash -eu "$work/commands.sh")
[[ "$output" == "Width = 640" ]] || { echo "the first program printed: $output" >&2; exit 1; }

# Runs the program on a board file; its standard error goes to $work/stderr, the log to $work/log.
run_on() {
  rm -f "$work/log"
  if VEXA_SIM_BOARDS="$1" LOGRELAY_LEVELS=vexa_hal=5 LOGRELAY_OUTPUT="$work/log" ./first \
      >"$work/stdout" 2>"$work/stderr"; then
    echo "the first program ran on the board file $1" >&2
    exit 1
  fi
}
# The report: once on standard error ("vexa_hal: " and the text), once on the log, and the
# call's error as the README says (board record null, -101).
expect_report() {
  local text="$1"
  grep -c -F -x "vexa_hal: $text" "$work/stderr" | grep -q -x 1 ||
    { echo "expected once on stderr: vexa_hal: $text"; cat "$work/stderr"; exit 1; } >&2
  grep -c -F " 5 vexa_hal $text" "$work/log" | grep -q -x 1 ||
    { echo "expected once on the log: $text"; cat "$work/log"; exit 1; } >&2
  grep -q -F "board 0 cannot be opened (error -101)" "$work/stderr"
}

missing="$work/no such.boards"
run_on "$missing"
expect_report "$missing: cannot read the board description file (No such file or directory)"

printf '# the applet board, with a type in the wrong case\n[board]\ntype = TB-1200-CXP12-X1\n' \
    >"$work/wrong case.boards"
run_on "$work/wrong case.boards"
grep -q -F "vexa_hal: $work/wrong case.boards:3: unknown board type 'TB-1200-CXP12-X1' (the types are TB-1200-CXP6-x4, TB-1200-CXP6-x2, TB-1200-CXP12-x4, TB-1200-CXP12-x1," \
    "$work/stderr" || { cat "$work/stderr"; exit 1; }
expect_report "$(sed -n 's/^vexa_hal: //p' "$work/stderr")"

printf '[board]\ntype = TB-1200-CXP12-x1\ncxp.cameras 1\n' >"$work/malformed.boards"
run_on "$work/malformed.boards"
expect_report "$work/malformed.boards:3: expected [board] or key = value"
echo "the README's first program ran from $prefix and reported the broken board files"
