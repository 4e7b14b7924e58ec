#!/usr/bin/env bash
# The device-toolchain build's flags against the tables of docs/device-build.md: the library's
# and bmsctl's compile commands use exactly the flags the compile table lists for them; every
# file of the build has the rows for every file (and for its language); no command has a flag
# of the table of flags that cannot apply here; the library's and bmsctl's links have every flag
# of the link table. In the tables, SOURCE and BUILD stand for the checkout and the build folder,
# and a row's files or links "on 64-bit Arm" (or "on x86_64") are those of that build alone.
#   check_device_flags.sh DOC BUILD_DIR SOURCE_DIR MAKE_PROGRAM LIBRARY BMSCTL PROCESSOR
set -euo pipefail
doc=$1
build=$2
source=$3
make_program=$4
library=$5
bmsctl=$6
case $7 in
  aarch64) here='on 64-bit Arm' ;;
  *) here="on $7" ;;
esac
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# words COMMAND: the words the shell makes of a compile command, one a line, nothing run or
# expanded but its quotes and escapes (-DNAME="\"a;b\"" is one word, as sh gives it to the
# compiler).
words() {
  local -a list
  set -f
  eval "list=($1)"
  set +f
  printf '%s\n' "${list[@]}"
}

# "table<TAB>files<TAB>flag" for each backticked flag of each row of the section's tables.
awk -F'|' '
  /^## / { on = /^## The device.s toolchain/ }
  on && /^### / { table = $0; sub(/^### /, "", table) }
  on && /^\| *`-/ {
    flags = $2; files = $4; gsub(/^ +| +$/, "", files)
    while (match(flags, /`[^`]+`/)) {
      print table "\t" files "\t" substr(flags, RSTART + 1, RLENGTH - 2)
      flags = substr(flags, RSTART + RLENGTH)
    }
  }' "$doc" >"$work/rows"
rows() {  # rows TABLE FILES_REGEX: the flags of that table's rows whose files match
  awk -F'\t' -v t="$1" -v f="$2" '$1 == t && $2 ~ f {print $3}' "$work/rows" | sort -u
}
for table in 'Compile flags' 'Link flags' 'Flags that cannot apply here'; do
  grep -q "^$table	" "$work/rows" || { fail "no flag under '### $table' in $doc"; exit 1; }
done

# Each compile command as "output<TAB>flag" lines, without the compiler, the source, the
# output and the include directories.
jq -j '.[] | .command + "\u0000"' "$build/compile_commands.json" |
  while IFS= read -r -d '' command; do
    words "$command" | awk -v b="$build" -v s="$source" '
      NR == 1 { next }
      skip { skip = 0; if (prev == "-o") out = $0; next }
      $0 == "-o" || $0 == "-c" || $0 == "-isystem" { skip = 1; prev = $0; next }
      /^-I/ { next }
      { gsub(b, "BUILD"); gsub(s, "SOURCE"); flags[++n] = $0 }
      END { for (i = 1; i <= n; i++) print out "\t" flags[i] }'
  done >"$work/commands"
if [ ! -s "$work/commands" ]; then
  fail "no compile command in $build/compile_commands.json"
  exit 1
fi

# The rows whose files name every file or the project's C++ files, and each target's own.
common="every file|every file $here|(the project.s )?C\\+\\+ files"
for target in library bmsctl; do
  case $target in
    library)
      dir='^src/CMakeFiles/bms_platform\.dir/'
      files="^($common|the library.*)$"
      ;;
    bmsctl)
      dir='^tools/bmsctl/CMakeFiles/bmsctl\.dir/'
      files="^($common|bmsctl|the library and bmsctl)$"
      ;;
  esac
  awk -F'\t' -v d="$dir" '$1 ~ d {print $2}' "$work/commands" | sort -u >"$work/used"
  rows 'Compile flags' "$files" >"$work/listed"
  if ! cmp -s "$work/used" "$work/listed"; then
    fail "$target's compile flags differ from the compile table (< used only, > listed only):"
    diff "$work/used" "$work/listed" | grep '^[<>]' >&2 || true
  fi
done

# Per file: the rows for every file and for its language (GoogleTest's own CMake file turns the
# language's extensions off, so the project's standard is not its; the battery monitor sets its
# own).
rows 'Compile flags' "^every file( $here)?\$" >"$work/every"
rows 'Compile flags' '^C\+\+ files$' >"$work/cxx"
rows 'Compile flags' '^the project.s C\+\+ files$' >"$work/project_cxx"
rows 'Compile flags' '^C files$' >"$work/c"
rows 'Compile flags' '^the battery monitor$' >"$work/monitor"
rows 'Flags that cannot apply here' '' >"$work/never"
cut -f1 "$work/commands" | sort -u >"$work/outputs"
while IFS= read -r out; do
  awk -F'\t' -v o="$out" '$1 == o {print $2}' "$work/commands" | sort -u >"$work/file"
  case $out in
    examples/battery-monitor/*.c.o) language=("$work/monitor") ;;
    *.c.o) language=("$work/c") ;;
    googletest/*) language=("$work/cxx") ;;
    *) language=("$work/cxx" "$work/project_cxx") ;;
  esac
  missing=$(sort -u "$work/every" "${language[@]}" | comm -23 - "$work/file" | paste -sd ' ')
  [ -z "$missing" ] || fail "$out lacks: $missing"
  present=$(comm -12 "$work/never" "$work/file" | paste -sd ' ')
  [ -z "$present" ] || fail "$out has flags that cannot apply here: $present"
done <"$work/outputs"

rows 'Link flags' "^every link( $here)?\$" >"$work/link"
for file in "$library" "$bmsctl"; do
  link=$("$make_program" -C "$build" -t commands "${file#"$build"/}" | grep -- ' -o ' | tail -1)
  xargs printf '%s\n' <<<"$link" | sort -u >"$work/linked"
  missing=$(comm -23 "$work/link" "$work/linked" | paste -sd ' ')
  [ -z "$missing" ] || fail "the link of $file lacks: $missing"
done
finish "$(wc -l <"$work/outputs") compile commands: the library's and bmsctl's flags are the" \
  "listed ones, every file has the platform's;" \
  "both links have the $(wc -l <"$work/link") link flags"
