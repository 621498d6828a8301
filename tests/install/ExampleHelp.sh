#!/usr/bin/env bash
# Each example answers --help with its arguments (status 0, "usage: <name> <arguments>" first),
# and they are the arguments the README's table of the examples gives it; the table names no
# example that is not built. An example refuses one argument too many, and one that takes a
# board index refuses a folder in its place, with status 2 before it opens anything.
#
# Environment: VEXA_STAGE_DIR, VEXA_SOURCE_DIR.
set -euo pipefail

readme="$VEXA_SOURCE_DIR/README.md"
# "<name>|<arguments>" of each row of the table in the README's section "Examples".
table=$(awk '
  /^## / { inside = ($0 == "## Examples") }
  inside && /^\| `[a-z_]+` \| / {
    split($0, cells, " \\| ")
    name = cells[1]; sub(/^\| /, "", name); gsub(/`/, "", name)
    arguments = cells[2]; gsub(/`/, "", arguments)
    print name "|" arguments
  }' "$readme")
[[ -n "$table" ]] || { echo "README: no table of the examples in the section Examples"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa-example-help-XXXXXX")
trap 'rm -rf "$work"' EXIT
# True when the example stops with status 2 on these arguments, pointing at --help.
refused() {
  local outcome=0
  "$program" "$@" >/dev/null 2>"$work/stderr" || outcome=$?
  [[ $outcome -eq 2 ]] && grep -q -F -- "--help" "$work/stderr"
}

examples=0
for program in "$VEXA_STAGE_DIR"/examples/*; do
  [[ -x "$program" && -f "$program" ]] || continue
  name=$(basename "$program")
  examples=$((examples + 1))
  status=0
  help=$("$program" --help) || status=$?
  usage=$(head -n 1 <<<"$help")
  if [[ $status -ne 0 || ! "$usage" =~ ^usage:\ $name( (.*))?$ ]]; then
    echo "$name --help exited $status and printed:"
    echo "$help"
    exit 1
  fi
  arguments=${BASH_REMATCH[2]:-none}
  grep -q -x -F "$name|$arguments" <<<"$table" || {
    echo "$name takes '$arguments'; the README's table says:"
    grep "^$name|" <<<"$table" || echo "nothing of $name"
    exit 1
  }

  # One argument more than its usage names (each <...> and [... is one).
  count=$( (grep -o '[<[][a-z-]*' <<<"$arguments" || true) | wc -l)
  extra=()
  for ((i = 0; i <= count; ++i)); do extra+=(0); done
  refused "${extra[@]}" || { echo "$name ${extra[*]}: not refused"; cat "$work/stderr"; exit 1; }
  if [[ "$arguments" == "[board-index"* ]]; then
    refused "$work" || { echo "$name $work: not refused as a board index"; cat "$work/stderr"; exit 1; }
  fi
done
[[ $examples -gt 0 ]] || { echo "no examples in $VEXA_STAGE_DIR/examples"; exit 1; }
while IFS='|' read -r name arguments; do
  [[ -x "$VEXA_STAGE_DIR/examples/$name" ]] || { echo "the README names $name, which is not built"; exit 1; }
done <<<"$table"
echo "$examples examples answered --help with the README's arguments and refused wrong ones"
