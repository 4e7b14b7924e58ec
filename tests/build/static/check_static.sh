#!/usr/bin/env bash
# Static analysis of the library, the platform libraries, the tools and the C examples:
# clang-tidy with the repository's .clang-tidy over the compile commands of a build, and
# cppcheck. Any finding fails.
#   check_static.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"
cd "$source"
mapfile -t sources < <({ find src platform tools -name '*.cpp'; find examples -name '*.c'; } | sort)
[ ${#sources[@]} -gt 0 ] || { echo "no sources under $source/src, platform and tools"; exit 1; }

# The configuration is read strictly: clang-tidy would fall back to its defaults on an error.
if clang-tidy --config-file=.clang-tidy --dump-config 2>&1 >/dev/null | grep .; then
  echo "clang-tidy: .clang-tidy does not parse"
  exit 1
fi
echo "clang-tidy: ${#sources[@]} files"
# Each file's output apart, so that parallel runs do not mix their lines. Any output but the
# count of warnings in system headers is a finding, and so is a run that fails.
logs=$work/logs
# The build's commands, less the GCC-only flags clang does not know (the stack check's
# call-graph output).
db=$work/db
mkdir "$logs" "$db"
sed 's/ -fcallgraph-info=su//g' "$build/compile_commands.json" >"$db/compile_commands.json"
# bmsctl, a program of one thread (the thread command's worker only calls the library), writes
# with stdio and checks standard output once when a command ends: strerror, getenv and readdir
# are safe there, and a print's own result says nothing the stream's error flag does not. The
# battery monitor is a program of one thread too, whose lines are its output and nothing more.
tools_checks=-cert-err33-c,-concurrency-mt-unsafe
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -I '{}' sh -c \
    'log="$2/$(printf %s "$1" | tr / _).log"
     case $1 in tools/* | examples/*) checks=$3 ;; *) checks= ;; esac
     clang-tidy -p "$0" --config-file=.clang-tidy ${checks:+--checks="$checks"} --quiet "$1" \
       >"$log" 2>&1 || echo "clang-tidy failed on $1" >>"$log"' "$db" '{}' "$logs" "$tools_checks"
findings=$(cat "$logs"/*.log | grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^$' ||
           true)
if [ -n "$findings" ]; then
  echo "$findings"
  fail "clang-tidy: findings above"
fi

includes=()
for dir in include src platform/*/include tools/bmsctl tools; do
  includes+=(-I "$dir")
done
echo "cppcheck: src platform tools"
if ! cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++17 --language=c++ \
     --library=posix --enable=warning,style,performance,portability \
     --suppress=missingIncludeSystem -j "$jobs" "${includes[@]}" src platform tools; then
  fail "cppcheck: findings above"
fi
echo "cppcheck: examples (C11)"
if ! cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c11 --language=c --library=posix \
     --enable=warning,style,performance,portability --suppress=missingIncludeSystem \
     -I include -I platform/cutils/include examples; then
  fail "cppcheck: findings above"
fi
finish "static analysis: no findings"
