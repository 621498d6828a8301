#!/usr/bin/env bash
# Runs the examples as `make demo | cat` does (the build's run-examples target into a pipe) and
# checks what they print: each example's lines arrive as it prints them, no log record of the
# libraries is among them, every line is text that a UTF-8 terminal and grep take, the applet's
# two double-array parameters (the power over CoaXPress of the simulated port) are printed as
# decimals, the cameras are counted apart from free ports, the events example receives its event,
# and the files the lines name are there when the demo has ended.
#
# Environment: VEXA_BINARY_DIR, CMAKE_COMMAND.
set -euo pipefail

output=$(mktemp "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa-demo-XXXXXX")
arrivals=$(mktemp "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa-demo-arrivals-XXXXXX")
trap 'rm -f "$output" "$arrivals"' EXIT
# Each line as it comes out of the pipe, with the time it came (seconds, bash's clock).
"$CMAKE_COMMAND" --build "$VEXA_BINARY_DIR" --target run-examples 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$arrivals"
status=${PIPESTATUS[0]}
cut -d ' ' -f 2- "$arrivals" >"$output"
[[ $status -eq 0 ]] || { cat "$output"; exit 1; }

# camera_tour prints a board's lines before it connects the next: the Camera Link HS boards at
# the end take seconds. Output held back until the program ends would come all at once.
tour=$(sed -n '/^[^ ]* == camera_tour$/,/^[^ ]* Boards visited: /p' "$arrivals" | cut -d ' ' -f 1)
first=$(sed -n 2p <<<"$tour")
last=$(tail -n 1 <<<"$tour")
[[ $(grep -c . <<<"$tour") -gt 2 ]] || { echo "camera_tour's lines are missing"; cat "$output"; exit 1; }
if ! awk -v first="$first" -v last="$last" 'BEGIN { exit !(last - first >= 1) }'; then
  echo "camera_tour's first line came with its last ($first s, $last s): its output was held back"
  exit 1
fi
# camera_tour announces the external PHYs' set-up (about 15 s) for the board that has them, the
# Camera Link HS board with PHYs (type 0xB241), and for no other.
if ! awk '/external PHYs/ { phys++; if (previous !~ /, type 0xB241$/) wrong++ }
          { previous = $0 } END { exit !(phys == 1 && wrong == 0) }' "$output"; then
  echo "camera_tour announced the external PHYs' set-up for a board without them, or not once:"
  grep -e '^Board ' -e 'initialising the board' "$output"
  exit 1
fi
# Its scan says that it waits for the links on the Camera Link HS boards (types 0xB240, 0xB241),
# each of them, and on no other.
if ! awk '/^Board [0-9]+, type / { type = $NF; if (type ~ /^0xB24[01]$/) clhs++ }
          /scanning the camera ports \(waits/ { waits++; if (type !~ /^0xB24[01]$/) wrong++ }
          END { exit !(clhs > 0 && waits == clhs && wrong == 0) }' "$output"; then
  echo "camera_tour's scan named its wait for the links not on each Camera Link HS board alone:"
  grep -e '^Board [0-9]*, type ' -e 'scanning the camera ports' "$output"
  exit 1
fi

# Valid UTF-8 throughout, and no control character but the tab.
iconv -f UTF-8 -t UTF-8 "$output" >/dev/null || { echo "the demo printed bytes that are not UTF-8"; exit 1; }
if LC_ALL=C grep -n -P '[\x00-\x08\x0B-\x1F\x7F]' "$output"; then
  echo "the demo printed control characters (lines above)"
  exit 1
fi

# No record at all: the logging back-end writes errors (level 5) and outside failures (6) to
# standard error by default, and a demo that goes as it should meets none (the end of a
# sequence it reads through is no error); no example lowers a threshold to show more.
if grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ [1-6] ' "$output"; then
  echo "the demo left log records (lines above)"
  exit 1
fi

# The double arrays as decimals; camera_info counts the one camera of the default board apart
# from its free ports; board_events receives the event on the monitoring thread, brings the
# camera back after its power cycle and frees its user data after the board.
for line in "  FG_SYSTEMMONITOR_CHANNEL_CURRENT = 0.6 A" "  FG_SYSTEMMONITOR_CHANNEL_VOLTAGE = 24 V" \
    "Cameras found: 1, free camera ports: 3" \
    "Event 100 (its link lost synchronisation) for the camera in slot 0, on the board's monitoring thread" \
    "Links of the camera connected again: its first register reads 0xC0A79AE5" \
    "Board freed, then the callback's user data"; do
  grep -q -x -F "$line" "$output" || {
    echo "the demo did not print: $line"
    exit 1
  }
done
# Every file of the build that an example's line names is still there (the build tool's own
# lines, "[0/1] cd ...", are not the examples').
build_folder=$(printf '%s' "$VEXA_BINARY_DIR" | sed 's/[][\\.*^$]/\\&/g')
named=$(grep -v '^\[[0-9]*/[0-9]*\] ' "$output" |
  grep -o "$build_folder/[^:]*\.\(avi\|rsd\|raw\|bmp\|tif\|xml\|mcf\)" | sort -u)
[[ $(grep -c . <<<"$named") -ge 10 ]] || { echo "the demo names fewer files than it writes:"; echo "$named"; exit 1; }
while IFS= read -r file; do
  [[ -f "$file" ]] || { echo "the demo names $file, which is gone"; exit 1; }
done <<<"$named"

echo "the demo's lines came as printed, plain text with the double arrays as decimals, the event received, naming files that are there"
