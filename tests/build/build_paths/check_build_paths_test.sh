#!/usr/bin/env bash
# The build-path check itself, on an object built with the file prefix maps undone: found in
# compressed debug info, found in the bytes, and the bytes left alone for an instrumented file.
#   check_build_paths_test.sh CHECK SOURCE_DIR BUILD_DIR DEBUG_FIXTURE BYTES_FIXTURE
set -euo pipefail
check=$1
source_dir=$2
build_dir=$3
debug_fixture=$4
bytes_fixture=$5
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

# Only the decompressing read can find the path in this one.
if grep -qaF "$source_dir" "$debug_fixture"; then
  fail "$debug_fixture names $source_dir outside compressed debug info"
fi
expect fail "names the (checkout|build folder) .* in its debug info" \
  "$check" --instrumented "$source_dir" "$build_dir" "$debug_fixture"
expect fail "names the checkout $source_dir in its bytes" \
  "$check" "$source_dir" "$build_dir" "$bytes_fixture"
expect pass "^no file names" "$check" --instrumented "$source_dir" "$build_dir" "$bytes_fixture"
finish "the check finds a path in compressed debug info and in the bytes"
