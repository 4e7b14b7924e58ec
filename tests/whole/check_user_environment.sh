#!/usr/bin/env bash
# A user who has set BMS_PROPERTY_FILE and BMS_TELEMETRY_SPOOL to files of their own, as the
# README shows, runs the suite: CTest unsets every BMS_* before the first test
# (support/environment.cmake.in), so the C program, which sets a property and sends telemetry,
# passes and leaves both files as they were. CTest reads this build's own test files from a
# folder of this check's (test_files), so that its log is not the one the suite's run writes.
#   check_user_environment.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1
build=$2
# shellcheck source=tests/support/check.sh
. "$(dirname "$0")/../support/check.sh"

store=$work/user.prop
spool=$work/user.spool
printf 'oxr.sys.vendor=user\nro.bootmode=charger\n' >"$store"
printf 'plovex1 1-1 1/1 {"event":1,"params":[]}\n' >"$spool"
touch -d '2001-02-03 04:05:06' "$store" "$spool"
stat -c '%n %s %Y' "$store" "$spool" >"$work/before.stat"
cp "$store" "$work/store.before"
cp "$spool" "$work/spool.before"

if ! BMS_PROPERTY_FILE=$store BMS_TELEMETRY_SPOOL=$spool \
     "$ctest" --test-dir "$(test_files "$build")" --no-tests=error --output-on-failure \
       -R '^c_program$' \
     >"$work/ctest.log" 2>&1; then
  tail -n 40 "$work/ctest.log" >&2
  fail "the C program failed with the user's store and spool set"
fi
same "the user's store" "$work/store.before" "$store"
same "the user's spool" "$work/spool.before" "$spool"
stat -c '%n %s %Y' "$store" "$spool" >"$work/after.stat"
same "the user's files' sizes and times" "$work/before.stat" "$work/after.stat"
finish "the user's store and spool are untouched by the tests"
