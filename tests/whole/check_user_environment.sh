#!/usr/bin/env bash
# The suite run by a user who has set BMS_PROPERTY_FILE and BMS_TELEMETRY_SPOOL to files of
# their own, as the README shows: the tests that use a store and a spool (bmsctl, the
# telemetry and property tests, the C program) pass, and leave both files as they were.
#   check_user_environment.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1
build=$2
# shellcheck source=../support/check.sh
. "$(dirname "$0")/../support/check.sh"

store=$work/user.prop
spool=$work/user.spool
printf 'oxr.sys.vendor=user\nro.bootmode=charger\n' >"$store"
printf 'plovex1 1-1 1/1 {"event":1,"params":[]}\n' >"$spool"
touch -d '2001-02-03 04:05:06' "$store" "$spool"
stat -c '%n %s %Y' "$store" "$spool" >"$work/before.stat"
cp "$store" "$work/store.before"
cp "$spool" "$work/spool.before"

labels='^(bmsctl_test|bmsctl_device_test|bigdata_test|plovex_test|property_test'
labels+='|cutils_property_test)$'
for selection in "-L $labels" "-R ^c_program$"; do
  # shellcheck disable=SC2086  # an option and its pattern
  if ! BMS_PROPERTY_FILE=$store BMS_TELEMETRY_SPOOL=$spool \
       "$ctest" --test-dir "$build" -j 4 --no-tests=error --output-on-failure $selection \
       >"$work/ctest.log" 2>&1; then
    tail -n 40 "$work/ctest.log" >&2
    fail "the tests $selection failed with the user's store and spool set"
  fi
done
same "the user's store" "$work/store.before" "$store"
same "the user's spool" "$work/spool.before" "$spool"
stat -c '%n %s %Y' "$store" "$spool" >"$work/after.stat"
same "the user's files' sizes and times" "$work/before.stat" "$work/after.stat"
finish "the user's store and spool are untouched by the tests"
