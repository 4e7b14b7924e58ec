#!/usr/bin/env bash
# A skipped test's reason, registered with bms_add_skipped_test and run by CTest, comes out as
# written: apostrophes, double quotes, a dollar sign and a backslash included.
#   check_skipped.sh TESTS_CMAKE CMAKE CTEST GENERATOR MAKE_PROGRAM
set -euo pipefail
tests_cmake=$1
cmake=$2
ctest=$3
generator=$4
make_program=$5
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../../support/check.sh"

reason="umockdev's library is this machine's: \"quoted\", \$HOME and a \\ stay"
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(skipped LANGUAGES NONE)
enable_testing()
include($tests_cmake)
bms_add_skipped_test(skipped [==[$reason]==])
CMAKE
"$cmake" -S "$work/project" -B "$work/build" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "the scratch project does not configure"; exit 1; }
"$ctest" --test-dir "$work/build" -V >"$work/ctest.log" 2>&1 || fail "ctest failed"
grep -qxF "1: skipped: $reason" "$work/ctest.log" || fail "the reason did not come out whole"
grep -qE 'skipped +[0-9.]+ sec|\*\*\*Skipped' "$work/ctest.log" || fail "the test was not skipped"
[ "$status" -eq 0 ] || sed 's/^/    /' "$work/ctest.log" >&2
finish "skipped: $reason"
