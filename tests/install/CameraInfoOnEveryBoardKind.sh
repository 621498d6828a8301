#!/usr/bin/env bash
# The program to start from, camera_info, on every board of the installed all_kinds.boards (one
# board of each kind): it goes as it should and, with the logging back-end's default thresholds,
# leaves no log record, as the README says of a program that goes as it should.
#
# Environment: VEXA_STAGE_DIR.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa-camera-info-XXXXXX")
trap 'rm -rf "$work"' EXIT
boards="$VEXA_STAGE_DIR/bin/boards/all_kinds.boards"
count=$(grep -c -x '\[board\]' "$boards")
[[ $count -ge 5 ]] || { echo "$boards describes $count boards, not one of each kind" >&2; exit 1; }

unset LOGRELAY_LEVELS
export LOGRELAY_OUTPUT="$work/log" VEXA_SIM_BOARDS="$boards"
for ((board = 0; board < count; ++board)); do
  if ! "$VEXA_STAGE_DIR/examples/camera_info" "$board" >"$work/out" 2>&1; then
    echo "camera_info failed on board $board:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  grep -q '^Camera 0$' "$work/out" || { echo "no camera on board $board" >&2; cat "$work/out" >&2; exit 1; }
  if [[ -s "$work/log" ]]; then
    echo "camera_info left log records on board $board:" >&2
    cat "$work/log" >&2
    exit 1
  fi
done
echo "camera_info went as it should on the $count boards of all_kinds.boards and left no record"
