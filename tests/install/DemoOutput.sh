#!/usr/bin/env bash
# Runs the examples as `make demo` does (the build's run-examples target) and checks what they
# print: every line text that a UTF-8 terminal and grep take, and the applet's two double-array
# parameters (the power over CoaXPress of the simulated port) printed as decimals.
#
# Environment: VEXA_BINARY_DIR, CMAKE_COMMAND.
set -euo pipefail

output=$(mktemp "${TMPDIR:-/tmp}/vexa-demo-XXXXXX")
trap 'rm -f "$output"' EXIT
"$CMAKE_COMMAND" --build "$VEXA_BINARY_DIR" --target run-examples >"$output" 2>&1 ||
  { cat "$output"; exit 1; }

# Valid UTF-8 throughout, and no control character but the tab.
iconv -f UTF-8 -t UTF-8 "$output" >/dev/null || { echo "the demo printed bytes that are not UTF-8"; exit 1; }
if LC_ALL=C grep -n -P '[\x00-\x08\x0B-\x1F\x7F]' "$output"; then
  echo "the demo printed control characters (lines above)"
  exit 1
fi

for line in "  FG_SYSTEMMONITOR_CHANNEL_CURRENT = 0.6 A" "  FG_SYSTEMMONITOR_CHANNEL_VOLTAGE = 24 V"; do
  grep -q -x -F "$line" "$output" || {
    echo "the demo did not print: $line"
    grep -F FG_SYSTEMMONITOR_CHANNEL "$output"
    exit 1
  }
done
echo "the demo's output is plain text with the double arrays as decimals"
