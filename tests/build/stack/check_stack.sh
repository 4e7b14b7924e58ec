#!/usr/bin/env bash
# Checks the library's own stack: for every exported function, the deepest chain of the
# library's frames it can run through (the calls the library makes to itself, from the call
# graphs GCC writes with -fcallgraph-info=su: each function's -fstack-usage figure and its
# calls) must stay under LIMIT bytes. Frames of the platform libraries and the C library are
# not counted. A frame of unbounded size or a recursion fails the check: no bound can be given.
#   check_stack.sh LIMIT OBJECT...   (the .ci file of each object is read: x.cpp.o -> x.cpp.ci)
set -euo pipefail
limit=$1
shift
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
graphs=()
for object in "$@"; do
  graph=${object%.o}.ci
  if [ ! -f "$graph" ]; then
    fail "no call graph $graph: build the library with -fcallgraph-info=su"
    exit 1
  fi
  graphs+=("$graph")
done

awk -v limit="$limit" '
function quoted(line, key,    start, rest) {
  start = index(line, key ": \"")
  if (start == 0) return ""
  rest = substr(line, start + length(key) + 3)
  return substr(rest, 1, index(rest, "\"") - 1)
}
# The library function an edge of `file` reaches: one of that file (an internal one), else the
# one of that name anywhere; "" for a function outside the library.
function resolve(file, name) {
  if ((file SUBSEP name) in bytes) return file SUBSEP name
  if (name in defined) return defined[name]
  return ""
}
# The deepest chain from `key`, in bytes; its path in path[key].
function deepest(key,    i, best, best_next, total, next_key) {
  if (key in memo) return memo[key]
  if (key in visiting) {
    problems[++problem_count] = "recursion through " name_of[key] ": no bound"
    return 0
  }
  visiting[key] = 1
  best = 0
  best_next = ""
  for (i = 1; i <= calls[key]; ++i) {
    next_key = resolve(file_of[key], callee[key, i])
    if (next_key == "") continue
    total = deepest(next_key)
    if (total > best) { best = total; best_next = next_key }
  }
  delete visiting[key]
  memo[key] = bytes[key] + best
  path[key] = name_of[key] " " bytes[key] (best_next == "" ? "" : " > " path[best_next])
  return memo[key]
}
/^node: / {
  title = quoted($0, "title")
  if (match($0, /[0-9]+ bytes \([a-z,]+\)/)) {
    split(substr($0, RSTART, RLENGTH), parts, " ")
    key = FILENAME SUBSEP title
    bytes[key] = parts[1] + 0
    file_of[key] = FILENAME
    name_of[key] = title
    defined[title] = key
    if (parts[3] ~ /dynamic/ && parts[3] !~ /bounded/) {
      problems[++problem_count] = title ": a frame of unbounded size"
    }
  }
}
/^edge: / {
  key = FILENAME SUBSEP quoted($0, "sourcename")
  calls[key]++
  callee[key, calls[key]] = quoted($0, "targetname")
}
END {
  exported = 0
  failed = 0
  for (key in bytes) {
    if (name_of[key] !~ /^Bms/) continue
    ++exported
    total = deepest(key)
    printf "%6d bytes  %s\n", total, path[key]
    if (total >= limit) failed = 1
  }
  for (i = 1; i <= problem_count; ++i) print "problem: " problems[i]
  if (exported == 0) { print "no exported function found in the call graphs"; exit 1 }
  if (failed) {
    printf "the deepest chain of an exported function reaches %d bytes or more\n", limit
    exit 1
  }
  if (problem_count > 0) exit 1
  printf "every exported function stays under %d bytes of the library'"'"'s own stack\n", limit
}
' "${graphs[@]}" | sort -rn | c++filt || status=$?
exit "$status"
