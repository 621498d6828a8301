#!/usr/bin/env bash
# The README's quick start from an installed prefix whose path holds a blank: its first program,
# built with the README's own commands and run on the installed board file of the applet's board,
# and its pkg-config lines for each library and for two, building programs of each; then the same
# program on board files with mistakes, where the simulated HAL names each once, with the file
# and line (on standard error and on the log): a missing, a malformed and an empty file and one
# with a misspelt key without a module prefix leave no board, a misspelt module key leaves the
# board as it would be without the key. Last, the codes a program meets on the applet's calls,
# each looked up in the installed code document the README links to.
#
# Environment: VEXA_BINARY_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND and APP_FLAGS (the flags the
# build's own programs carry: the installed libraries carry the build's sanitizers).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa readme-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/tb 1200"
readme="$VEXA_SOURCE_DIR/README.md"

"$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix" >/dev/null

# The first fenced block of a language in the README's section of that title (any level).
readme_block() {
  awk -v title="$1" -v language="$2" '
    /^#+ / { heading = $0; sub(/^#+ /, "", heading); inside = (heading == title) }
    inside && $0 == "```" language { taking = 1; next }
    taking && $0 == "```" { exit }
    taking { print }' "$readme"
}
# A block of the README's commands with the test's prefix for /opt/tb1200, and the build's flags
# for the compilers.
readme_commands() {
  readme_block "$1" sh | sed -e "s|/opt/tb1200|$prefix|g" -e 's/^eval \(cc\|c++\) /eval \1 $APP_FLAGS /'
}
readme_block "Your first program" c >"$work/first.c"
readme_commands "Your first program" >"$work/commands.sh"
readme_commands "Building with pkg-config" >"$work/pkg-config.sh"
for file in first.c commands.sh pkg-config.sh; do
  [[ -s "$work/$file" ]] || { echo "README: no $file in the quick start" >&2; exit 1; }
done

unset VEXA_STAGE_DIR VEXADIR5_64 VEXADIR5 VEXA_SIM_BOARDS
cd "$work"
output=$(bash -eu "$work/commands.sh")
[[ "$output" == "Width = 640" ]] || { echo "the first program printed: $output" >&2; exit 1; }

# The pkg-config lines build a program of each library, one of two and one that counts the
# boards, which then run.
cat >app.c <<'PROGRAM'
#include "grabcore.h"
#include "vexa_genicam.h"
int main(void) {
  Fg_Struct* grabber = Fg_Init(NULL, 0);
  VgcBoardHandle* board = NULL;
  const int status = grabber != NULL ? Vgc_initBoard(grabber, 0, &board) : -1;
  Vgc_freeBoard(board);
  if (grabber != NULL) Fg_FreeGrabber(grabber);
  return status == 0 ? 0 : 1;
}
PROGRAM
cat >images.cpp <<'PROGRAM'
#include <cstdint>
#include "pixfile/pixfilert.h"
int main() {
  const std::uint8_t pixels[4] = {1, 2, 3, 4};
  return IoWriteRaw("image.raw", pixels, 2, 2, 8) == 0 ? 0 : 1;
}
PROGRAM
cat >both.cpp <<'PROGRAM'
#include <cstdint>
#include "grabcore.h"
#include "pixfile/pixfilert.h"
#include "vexa_genicam.h"
int main() {
  const std::uint8_t pixels[4] = {1, 2, 3, 4};
  if (IoWriteRaw("both.raw", pixels, 2, 2, 8) != 0) return 1;
  Fg_Struct* grabber = Fg_Init(nullptr, 0);
  VgcBoardHandle* board = nullptr;
  const int status = grabber != nullptr ? Vgc_initBoard(grabber, 0, &board) : -1;
  Vgc_freeBoard(board);
  if (grabber != nullptr) Fg_FreeGrabber(grabber);
  return status == 0 ? 0 : 1;
}
PROGRAM
# A program that counts the boards: the control interface's library comes from vexa-hal alone.
cat >boards.c <<'PROGRAM'
#include <stdio.h>
#include "vexa_hal/vexa_sim_control.h"
int main(void) {
  const int32_t count = VexaSimBoardCount();
  printf("%d\n", (int)count);
  return count > 0 ? 0 : 1;
}
PROGRAM
bash -eu "$work/pkg-config.sh"
for program in app images both boards; do
  "./$program" || { echo "$program, built with the README's pkg-config line, failed" >&2; exit 1; }
done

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

# The applet's codes: what its calls answer is in the applet's table of the installed code
# document that the README links to.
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
  /^## / { inside = ($0 ~ /^## Acquisition applet Grabmono$/) }
  inside && /^\| -[0-9]+ \|/ { print }' "$prefix/docs/error-codes.md")
for code in $codes; do
  grep -q -E "^\| $code \| \"[^\"]+\" \| [^|]*[a-z][^|]* \|" <<<"$table" ||
    { echo "the code document's table of the applet's codes has no text or meaning for $code" >&2; exit 1; }
done
echo "the README's first program and pkg-config lines ran from $prefix, the board files' mistakes were named, and the applet's codes are in the installed code document"
