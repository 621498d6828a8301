#!/usr/bin/env bash
# Installs the build into a temporary prefix whose path holds a blank, checks that the installed
# tree is the staged one (documents included), that every path an installed document names is in
# the prefix, that every installed header compiles in strict C99 and C++17, alone and all
# together, that the installed document of the simulated boards names every fault their installed
# headers define, builds two examples against it with pkg-config (the program to start from copied
# alone, as a user copies it), builds and runs the first acquisition of the installed document
# with its own commands (and without the simulator, for its time-out's record) and the board
# count of the document of the simulated boards, checks that each installed document that names
# rt.conf says where it is read from, and runs every installed example from the prefix with the
# README's own command lines.
#
# Environment: VEXA_BINARY_DIR, VEXA_STAGE_DIR, VEXA_SOURCE_DIR, CMAKE_COMMAND, CC, CXX and
# APP_FLAGS (the flags the build's own programs carry, e.g. its sanitizers).
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/${VEXA_TEST_LOCK_PREFIX-}vexa install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/tb 1200"

"$CMAKE_COMMAND" --install "$VEXA_BINARY_DIR" --prefix "$prefix" >/dev/null

# The same tree as the staged one, examples included; the documents the README links to are in it
# (but the one about the clone's tests, which an installation does not have).
diff <(cd "$VEXA_STAGE_DIR" && find . -print | sort) <(cd "$prefix" && find . -print | sort)
for document in $(grep -o '](docs/[a-z-]*\.md' "$VEXA_SOURCE_DIR/README.md" | cut -c3- | sort -u); do
  [[ -f "$VEXA_SOURCE_DIR/$document" && ( -f "$prefix/$document" || $document == docs/testing.md ) ]] ||
    { echo "$document is missing or not installed" >&2; exit 1; }
done

# Every path an installed document names is in the prefix: a document's link to a file beside it,
# a path in backticks (relative, with no placeholder or pattern in it) and, in a header, a file
# path; each must be the end of a path of the prefix.
installed=$(cd "$prefix" && find . -print | sed 's|^\.||')
in_prefix() {
  awk -v wanted="/${1%/}" 'substr($0, length($0) - length(wanted) + 1) == wanted { found = 1; exit }
    END { exit !found }' <<<"$installed"
}
unreached=""
while IFS= read -r document; do
  if [[ "$document" == *.md ]]; then
    while IFS= read -r target; do
      [[ -z "$target" || "$target" == *://* || -e "$(dirname "$document")/$target" ]] ||
        unreached+="${document#"$prefix"/}: ($target)"$'\n'
    done < <(grep -oE '\]\([^)#]+' "$document" | cut -c3-)
    named=$(grep -oE '`[^` ]*/[^` ]*`' "$document" | tr -d '`' | grep -vE '^/|[<>*$=~:]' || true)
  else
    named=$(grep -ohE '[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)+\.[a-z]+\b' "$document" || true)
  fi
  while IFS= read -r path; do
    [[ -z "$path" ]] || in_prefix "$path" || unreached+="${document#"$prefix"/}: $path"$'\n'
  done <<<"$named"
done < <(find "$prefix/docs" "$prefix/include" -type f \( -name '*.md' -o -name '*.h' \) | sort)
[[ -z "$unreached" ]] ||
  { printf 'the installed documents name what the prefix does not hold:\n%s' "$unreached" >&2; exit 1; }

# Every installed header, on its own and all in one program, in strict C99 and in C++17: each
# needs no other include and no extension of the language.
headers=$(cd "$prefix/include" && find . -name '*.h' | sed 's|^\./||' | sort)
[[ -n "$headers" ]] || { echo "no header is installed" >&2; exit 1; }
# Among them those an application of the simulated boards' faults and the applet includes.
for header in grabmono_parameters.h pixfile/pixfilert.h vexa_hal/vexa_sim_control.h \
    vexa_hal/vexa_sim_cxp_control.h vexa_hal/vexa_sim_cxp_scenario.h \
    vexa_hal/vexa_sim_cl_control.h vexa_hal/vexa_sim_clhs_control.h; do
  grep -qx "$header" <<<"$headers" || { echo "$header is not installed" >&2; exit 1; }
done
all="$work/all_headers.c"
while IFS= read -r header; do
  printf '#include "%s"\n' "$header" >>"$all"
  printf '#include "%s"\nint main(void) { return 0; }\n' "$header" >"$work/one_header.c"
  for language in "$CC -x c -std=c99" "$CXX -x c++ -std=c++17"; do
    # shellcheck disable=SC2086
    $language -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" \
      "$work/one_header.c" || { echo "$header does not compile alone: $language" >&2; exit 1; }
  done
done <<<"$headers"
printf 'int main(void) { return 0; }\n' >>"$all"
for language in "$CC -x c -std=c99" "$CXX -x c++ -std=c++17"; do
  # shellcheck disable=SC2086
  $language -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -I "$prefix/include" "$all" ||
    { echo "the installed headers do not compile together: $language" >&2; exit 1; }
done

# Every fault of the simulated cameras that the installed headers define is in the installed
# document's table: by its whole name, or by its ending in a row that names a fault of its kind.
document="$prefix/docs/simulated-boards.md"
faults=$(cat "$prefix"/include/vexa_hal/*.h | grep -o -E '\bVEXA_SIM_(CXP|CLHS|CL)_[A-Z_]+' |
  grep -v -E '_H$' | sort -u)
[[ -n "$faults" ]] || { echo "no fault in the installed headers" >&2; exit 1; }
while IFS= read -r fault; do
  kind=$(sed -E 's/^VEXA_SIM_(CXP|CLHS|CL)_.*/\1/' <<<"$fault")
  ending="_${fault#VEXA_SIM_"${kind}"_}"
  grep -q -F "\`$fault\`" "$document" ||
    grep -F "\`VEXA_SIM_${kind}_" "$document" | grep -q -F "\`$ending\`" ||
    { echo "docs/simulated-boards.md does not name the fault $fault" >&2; exit 1; }
done <<<"$faults"

# The README's lines, with the compiler of the build and its flags; the program to start from
# copied alone into a folder of its own, as a user copies it.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
mkdir "$work/copied"
cp "$VEXA_SOURCE_DIR/examples/camera_info/camera_info.c" "$work/copied/"
# shellcheck disable=SC2046,SC2086
eval "$CC" $APP_FLAGS -o '"$work/camera_info"' '"$work/copied/camera_info.c"' \
    $(pkg-config --cflags --libs vexa-genicam)
# shellcheck disable=SC2046,SC2086
eval "$CXX" $APP_FLAGS -std=c++17 -o '"$work/pixfile_formats"' \
    '"$VEXA_SOURCE_DIR/examples/pixfile/PixfileFormats.cpp"' $(pkg-config --cflags --libs vexa-pixfile)

# The README's recipe for an example that shares example_support.h (the second block of its
# section "Examples"), as written, from a folder that holds the clone's examples.
recipe=$(awk '
  /^## / { inside = ($0 == "## Examples") }
  inside && $0 == "```sh" { block++; if (block == 2) { taking = 1; next } }
  taking && $0 == "```" { exit }
  taking { print }' "$VEXA_SOURCE_DIR/README.md" |
  sed -e "s|/opt/tb1200|$prefix|g" -e 's/^eval \(cc\|c++\) /eval \1 $APP_FLAGS /')
[[ -n "$recipe" ]] || { echo "README: no recipe for a copied example" >&2; exit 1; }
mkdir "$work/clone"
ln -s "$VEXA_SOURCE_DIR/examples" "$work/clone/examples"
(cd "$work/clone" && env -u VEXA_STAGE_DIR -u VEXADIR5_64 -u VEXADIR5 -u VEXA_SIM_BOARDS \
  LOGRELAY_OUTPUT=/dev/null bash -eu -c "$recipe" >/dev/null) ||
  { echo "the README's recipe for a copied example failed:" >&2; echo "$recipe" >&2; exit 1; }

# Nothing of the build may be needed any more: the programs find everything in the prefix.
unset VEXA_STAGE_DIR VEXADIR5_64 VEXADIR5 VEXA_SIM_BOARDS

# A newcomer's first acquisition, from the installed document alone: its program and its commands,
# which must print what the document says it prints; then the program without the line that
# switches the camera simulator on, which must wait in vain and leave the one record the document
# shows (with the logging back-end's defaults: on standard error).
acquisition="$prefix/docs/acquisition.md"
document_block() {  # the first fenced block of a language in the document's section of a title
  awk -v title="$1" -v language="$2" '/^#+ / { inside = (title == "" || substr($0, 4) == title) }
    inside && $0 == "```" language { taking = 1; next }
    taking && $0 == "```" { exit } taking { print }' "$acquisition"
}
document_lines() {  # the indented lines that follow the line ending so, unindented
  awk -v end="$1" 'substr($0, length($0) - length(end) + 1) == end { taking = 1; next }
    taking && /^    / { print substr($0, 5); next } taking && NF { exit }' "$acquisition"
}
mkdir "$work/acquisition" "$work/acquisition without the simulator"
document_block "A complete program" c >"$work/acquisition/first_acquisition.c"
# The document's own lines; the program and its variant must build without a warning.
document_block "" sh | sed -e "s|/opt/tb1200|$prefix|g" \
  -e 's/^eval cc /eval cc $APP_FLAGS -Wall -Wextra -Werror /' >"$work/acquisition.sh"
expected=$(document_lines "It prints:")
record=$(document_lines "With the start-up settings it reads:")
for text in "$(cat "$work/acquisition/first_acquisition.c")" "$(cat "$work/acquisition.sh")" \
    "$expected" "$record"; do
  [[ -n "$text" ]] || { echo "docs/acquisition.md: a block of the test is missing" >&2; exit 1; }
done
# The variant the document describes: the program without the statement that switches the
# simulator on (from its line that names FG_CAMERASIMULATOR_ENABLE to the ";" that ends it).
enable='Fg_setParameterWithType(grabber, FG_CAMERASIMULATOR_ENABLE'
[[ $(grep -c -F "$enable" "$work/acquisition/first_acquisition.c") == 1 ]] ||
  { echo "docs/acquisition.md: no one statement switches the simulator on" >&2; exit 1; }
awk -v text="$enable" 'index($0, text) { dropping = 1 }
  dropping { if ($0 ~ /;[[:space:]]*$/) dropping = 0; next } { print }' \
  "$work/acquisition/first_acquisition.c" >"$work/acquisition without the simulator/first_acquisition.c"
if grep -q FG_CAMERASIMULATOR_ENABLE "$work/acquisition without the simulator/first_acquisition.c"; then
  echo "docs/acquisition.md: the statement that switches the simulator on does not end" >&2
  exit 1
fi
output=$(cd "$work/acquisition" && LOGRELAY_LEVELS= LOGRELAY_OUTPUT= bash -eu "$work/acquisition.sh")
[[ "$output" == "$expected" ]] ||
  { printf 'the first acquisition printed:\n%s\nnot:\n%s\n' "$output" "$expected" >&2; exit 1; }
outcome=0
(cd "$work/acquisition without the simulator" && LOGRELAY_LEVELS= LOGRELAY_OUTPUT= \
  bash -eu "$work/acquisition.sh" >"$work/stdout" 2>"$work/stderr") || outcome=$?
records=$(grep -c -E '^[0-9-]+ [0-9:.]+ [0-9] ' "$work/stderr" || true)
if [[ $outcome -ne 1 || "$(head -1 <<<"$expected")" != "$(cat "$work/stdout")" || "$records" != 1 ]] ||
    ! grep -q -F " 5 $record" "$work/stderr" ||
    ! grep -q -x -F "failed: No picture within the time-out (-2120)" "$work/stderr"; then
  echo "without the simulator the first acquisition exited $outcome and wrote:" >&2
  cat "$work/stdout" "$work/stderr" >&2
  exit 1
fi

# The board count of the installed document of the simulated boards: its program and lines, with
# the board file they name and without one.
boards_document="$prefix/docs/simulated-boards.md"
boards_block() {  # the first fenced block of a language in the section "Counting the boards"
  awk -v language="$1" '/^#+ / { inside = ($0 == "## Counting the boards") }
    inside && $0 == "```" language { taking = 1; next }
    taking && $0 == "```" { exit } taking { print }' "$boards_document"
}
mkdir "$work/board count"
boards_block c >"$work/board count/board_count.c"
boards_block sh | sed -e "s|/opt/tb1200|$prefix|g" \
  -e 's/^eval cc /eval cc $APP_FLAGS -Wall -Wextra -Werror /' >"$work/board_count.sh"
[[ -s "$work/board count/board_count.c" && -s "$work/board_count.sh" ]] ||
  { echo "docs/simulated-boards.md: no program or lines count the boards" >&2; exit 1; }
said=$(grep -o -E 'prints `boards: [0-9]+` \(without `VEXA_SIM_BOARDS`: `boards: [0-9]+`\)' \
  "$boards_document" | grep -o -E '[0-9]+' | tr '\n' ' ')
counted=$(cd "$work/board count" && LOGRELAY_OUTPUT=/dev/null bash -eu "$work/board_count.sh" |
  grep -o -E '[0-9]+')
alone=$(cd "$work/board count" && LOGRELAY_OUTPUT=/dev/null ./board_count | grep -o -E '[0-9]+')
[[ "$said" == "$counted $alone " ]] ||
  { echo "the board count printed $counted and $alone, the document says $said" >&2; exit 1; }

# An installed document that names rt.conf says where it is read from: the user's and the
# installation's files.
while IFS= read -r document; do
  grep -q -F '$APPDATA/vexa/rt.conf' "$document" && grep -q -F '/opt/tb1200/rt.conf' "$document" ||
    { echo "${document#"$prefix"/} names rt.conf but not where it is read from" >&2; exit 1; }
done < <(grep -l -F 'rt.conf' "$prefix"/docs/*.md)

export LOGRELAY_OUTPUT=/dev/null
# The whole output is read first: a grep that stops at its first match would end the pipe while
# the program, which prints line by line, still writes.
info=$("$work/camera_info")
grep -q "^Camera 0" <<<"$info"
(cd "$work" && "$work/pixfile_formats" >/dev/null)

# Every installed example, from the prefix, in a working folder of its own, with the README's
# own command lines (section "Examples"); the README names every installed example.
commands=$(awk '
  /^## / { inside = ($0 == "## Examples") }
  inside && $0 == "```sh" { taking = 1; next }
  taking && $0 == "```" { exit }
  taking { print }' "$VEXA_SOURCE_DIR/README.md" | sed "s|/opt/tb1200|$prefix|g")
[[ -n "$commands" ]] || { echo "README: no command lines of the examples" >&2; exit 1; }
for example in "$prefix/examples"/*; do
  grep -q -F "\"$example\"" <<<"$commands" ||
    { echo "the README runs no $(basename "$example"): add it" >&2; exit 1; }
done
mkdir "$work/run"
cd "$work/run"
while IFS= read -r line; do
  bash -euc "$line" >/dev/null || { echo "the README's line failed: $line" >&2; exit 1; }
done <<<"$commands"
echo "installed, built and ran against $prefix"
