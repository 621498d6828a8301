#!/usr/bin/env bash
# The README's first program, built from an installed prefix whose path holds a blank with the
# README's own commands, run on the installed board file of the applet's board; then the same
# program on board files with mistakes, where the simulated HAL names each once, with the file
# and line (on standard error and on the log): a missing, a malformed and an empty file and one
# with a misspelt key without a module prefix leave no board, a misspelt module key leaves the
# board as it would be without the key. Last, the codes a program meets on the applet's calls,
# each looked up in the README's table of them.
#
# Environment: VEXA_BINARY_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND and APP_FLAGS (the flags the
# build's own programs carry: the installed libraries carry the build's sanitizers).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa readme-XXXXXX")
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

# Runs the program on a board file; its output goes to $work/stdout and $work/stderr, the log to
# $work/log. With "works" the program must succeed, else fail.
run_on() {
  rm -f "$work/log"
  local outcome=0
  VEXA_SIM_BOARDS="$1" LOGRELAY_LEVELS=vexa_hal=5 LOGRELAY_OUTPUT="$work/log" ./first \
      >"$work/stdout" 2>"$work/stderr" || outcome=$?
  if [[ "${2:-fails}" == works && $outcome -ne 0 ]] || [[ "${2:-fails}" == fails && $outcome -eq 0 ]]; then
    echo "the first program exited $outcome on the board file $1" >&2
    cat "$work/stdout" "$work/stderr" >&2
    exit 1
  fi
}
# The report: once on standard error ("vexa_hal: " and the text), once on the log.
expect_said() {
  local text="$1"
  grep -c -F -x "vexa_hal: $text" "$work/stderr" | grep -q -x 1 ||
    { echo "expected once on stderr: vexa_hal: $text"; cat "$work/stderr"; exit 1; } >&2
  grep -c -F " 5 vexa_hal $text" "$work/log" | grep -q -x 1 ||
    { echo "expected once on the log: $text"; cat "$work/log"; exit 1; } >&2
}
# The report, and the call's error as the README says (board record null, -101).
expect_report() {
  expect_said "$1"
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

# A misspelt key without a module prefix fails the whole file.
printf '[board]\ntpye = TB-1200-CXP12-x1\n' >"$work/tpye.boards"
run_on "$work/tpye.boards"
expect_report "$work/tpye.boards:2: unknown key 'tpye'"

printf '# nothing yet\n' >"$work/empty.boards"
run_on "$work/empty.boards"
expect_report "$work/empty.boards:1: no [board] in the file: it describes no board"

# A misspelt key is taken for none: the board keeps its camera, and the key is named.
printf '[board]\ntype = TB-1200-CXP12-x1\ncxp.camras = 0\n' >"$work/misspelt.boards"
run_on "$work/misspelt.boards" works
[[ "$(cat "$work/stdout")" == "Width = 640" ]] || { cat "$work/stdout"; exit 1; }
expect_said "$work/misspelt.boards:3: unknown key 'cxp.camras' (no module of board 0, a TB-1200-CXP12-x1, reads it)"

# The applet's codes: what its calls answer is in the README's table of the applet's codes.
cat >"$work/codes.c" <<'PROGRAM'
#include <stdio.h>
#include "grabcore.h"
int main(void) {
  Fg_Struct* grabber = Fg_Init("Grabmono", 0);
  if (grabber == NULL) return 1;
  uint32_t width = 641;
  const int32_t widthId = Fg_getParameterIdByName(grabber, "FG_WIDTH");
  printf("%d\n", Fg_setParameterWithType(grabber, widthId, &width, 0, 2));
  printf("%d\n", Fg_setParameterWithType(grabber, 12345, &width, 0, 2));
  printf("%d\n", Shad_GetAccess(grabber, NULL));
  return Fg_FreeGrabber(grabber) == 0 ? 0 : 1;
}
PROGRAM
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
eval cc $APP_FLAGS -o codes codes.c $(pkg-config --cflags --libs vexa-genicam)
codes=$(VEXA_SIM_BOARDS="$prefix/bin/boards/grabmono.boards" ./codes)
[[ "$(echo $codes)" == "-7080 -2070 -2130" ]] || { echo "the applet answered: $codes" >&2; exit 1; }
table=$(awk '
  /^## / { inside = ($0 == "## Your first program") }
  inside && /^The applet Grabmono.s codes/ { taking = 1 }
  taking && /^\| -[0-9]+ \|/ { print }
  taking && /^$/ && rows++ > 0 { exit }' "$readme")
for code in $codes; do
  grep -q -E "^\| $code \| [^|]*[a-z][^|]* \|$" <<<"$table" ||
    { echo "the README's table of the applet's codes has no meaning for $code" >&2; exit 1; }
done
echo "the README's first program ran from $prefix, the board files' mistakes were named, and the applet's codes are in the README"
