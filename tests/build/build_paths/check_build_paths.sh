#!/usr/bin/env bash
# Checks that built files name neither the checkout nor the build folder, so that what a build
# makes does not depend on where it was made: not in their bytes (strings, run paths) and not in
# their debug info, read decompressed. With ASan or UBSan the sanitizer's own record of each
# checked place keeps the path the compiler was given, which no file prefix map reaches: for
# such files (--instrumented) the debug info and the dynamic section are read, not the bytes.
#   check_build_paths.sh [--instrumented] SOURCE_DIR BUILD_DIR FILE...
set -euo pipefail
instrumented=
if [ "${1:-}" = --instrumented ]; then
  instrumented=1
  shift
fi
source_dir=$1
build_dir=$2
shift 2
if [ -z "$source_dir" ] || [ -z "$build_dir" ] || [ $# -eq 0 ]; then
  echo "usage: $0 [--instrumented] SOURCE_DIR BUILD_DIR FILE..."
  exit 2
fi
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

for file in "$@"; do
  # The build folder first: it often lies inside the checkout.
  for dir in "$build_dir" "$source_dir"; do
    what=checkout
    [ "$dir" = "$build_dir" ] && what="build folder"
    where=
    if readelf --debug-dump=info,line "$file" 2>/dev/null | grep -qF "$dir"; then
      where="its debug info"
    elif readelf --dynamic "$file" 2>/dev/null | grep -qF "$dir"; then
      where="its dynamic section"
    elif [ -z "$instrumented" ] && grep -qaF "$dir" "$file"; then
      where="its bytes"
    fi
    if [ -n "$where" ]; then
      fail "$file names the $what $dir in $where"
      break
    fi
  done
done
finish "no file names $source_dir or $build_dir:" "$@"
