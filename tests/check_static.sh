#!/usr/bin/env bash
# Static analysis of the library and the platform libraries: clang-tidy with the repository's
# .clang-tidy over the compile commands of a build, and cppcheck. Any finding fails.
#   check_static.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
cd "$source"
mapfile -t sources < <(find src platform -name '*.cpp' | sort)
[ ${#sources[@]} -gt 0 ] || { echo "no sources under $source/src and $source/platform"; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
status=0

# The configuration is read strictly: clang-tidy would fall back to its defaults on an error.
if clang-tidy --config-file=.clang-tidy --dump-config 2>&1 >/dev/null | grep .; then
  echo "clang-tidy: .clang-tidy does not parse"
  exit 1
fi
echo "clang-tidy: ${#sources[@]} files"
# Any output but its count of warnings in system headers is a finding; a failed run fails.
output=$(printf '%s\n' "${sources[@]}" |
         xargs -P "$jobs" -n 1 clang-tidy -p "$build" --config-file=.clang-tidy --quiet 2>&1) ||
  status=1
findings=$(grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^$' <<<"$output" || true)
if [ -n "$findings" ] || [ $status -ne 0 ]; then
  echo "$findings"
  echo "clang-tidy: findings above"
  status=1
fi

includes=()
for dir in include src platform/*/include; do
  includes+=(-I "$dir")
done
echo "cppcheck: src platform"
if ! cppcheck --quiet --error-exitcode=1 --inline-suppr --std=c++17 --language=c++ \
     --library=posix --enable=warning,style,performance,portability \
     --suppress=missingIncludeSystem -j "$jobs" "${includes[@]}" src platform; then
  echo "cppcheck: findings above"
  status=1
fi
exit $status
